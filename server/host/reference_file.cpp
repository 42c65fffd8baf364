#include "server/host/reference_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/registry/durable_file.h"

using pqtal::registry::UniqueFd;

namespace {

std::string describe(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace

bool writeReferenceFile(const std::string& path, const std::string& reference,
                        std::string& error) {
  const std::filesystem::path target(path);
  const std::filesystem::path directory =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::error_code code;
  if (std::filesystem::create_directories(directory, code); code) {
    error = "cannot create " + directory.string() + ": " + code.message();
    return false;
  }
  const std::string temporary = path + ".tmp";
  {
    UniqueFd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) {
      error = describe("cannot create", temporary);
      return false;
    }
    // The mode does not depend on the process's umask.
    if (fchmod(fd.get(), 0644) != 0 || !writeAll(fd.get(), reference + "\n") ||
        fsync(fd.get()) != 0) {
      error = describe("cannot write", temporary);
      unlink(temporary.c_str());
      return false;
    }
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    error = describe("cannot rename to", path);
    unlink(temporary.c_str());
    return false;
  }
  UniqueFd dir(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) fsync(dir.get());
  return true;
}
