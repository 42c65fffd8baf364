#include "platform/contained_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace pqtal::platform {

namespace {

// realpath(3) into a string; false with errno.
bool Canonical(const std::string& path, std::string* out) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return false;
  *out = resolved.get();
  return true;
}

}  // namespace

ContainedOpenResult OpenContainedFile(const std::string& directory, const std::string& path,
                                      UniqueFd* fd, uint64_t* size) {
  if (directory.empty() || path.empty() || path.find('\0') != std::string::npos) {
    return ContainedOpenResult::kNotFound;
  }
  std::string root;
  if (!Canonical(directory, &root)) {
    return errno == ENOENT || errno == ENOTDIR ? ContainedOpenResult::kNotFound
                                               : ContainedOpenResult::kFailed;
  }
  const std::string joined = path.front() == '/' ? path : directory + "/" + path;
  std::string target;
  if (!Canonical(joined, &target)) {
    return errno == ENOENT || errno == ENOTDIR ? ContainedOpenResult::kNotFound
                                               : ContainedOpenResult::kFailed;
  }
  const std::string prefix = root == "/" ? root : root + "/";
  if (target.size() <= prefix.size() || target.compare(0, prefix.size(), prefix) != 0) {
    return ContainedOpenResult::kOutside;
  }
  // The canonical path has no links left; O_NOFOLLOW refuses one that
  // appeared since, and the identity check below a file swapped in between.
  UniqueFd opened(open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!opened.valid()) {
    if (errno == ENOENT || errno == ENOTDIR) return ContainedOpenResult::kNotFound;
    if (errno == ELOOP) return ContainedOpenResult::kOutside;
    return ContainedOpenResult::kFailed;
  }
  struct stat opened_status {};
  if (fstat(opened.get(), &opened_status) != 0) return ContainedOpenResult::kFailed;
  if (!S_ISREG(opened_status.st_mode)) return ContainedOpenResult::kNotRegular;
  std::string again;
  if (!Canonical(target, &again) || again != target) return ContainedOpenResult::kOutside;
  struct stat checked {};
  if (lstat(target.c_str(), &checked) != 0 || checked.st_ino != opened_status.st_ino ||
      checked.st_dev != opened_status.st_dev) {
    return ContainedOpenResult::kOutside;
  }
  *size = static_cast<uint64_t>(opened_status.st_size);
  *fd = std::move(opened);
  return ContainedOpenResult::kOpened;
}

long ReadAt(int fd, char* buffer, size_t size, uint64_t offset) {
  for (;;) {
    const ssize_t got = pread(fd, buffer, size, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

}  // namespace pqtal::platform
