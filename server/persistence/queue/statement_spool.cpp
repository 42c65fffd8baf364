#include "server/persistence/queue/statement_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

constexpr char kHeader[] = "PQTalSvr statement spool 1\n";

std::string directoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates the directory and its missing parents.
bool makeDirectories(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::string parent = directoryOf(dir);
  if (parent != dir && !makeDirectories(parent)) return false;
  return ::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

// Closes the descriptor on every path.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the result (a late write error shows here).
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string systemError(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

bool writeStatementSpool(const std::string& path, const std::deque<BvkStd::BWString>& statements,
                         std::string& error) {
  const std::string dir = directoryOf(path);
  if (!makeDirectories(dir)) {
    error = systemError("cannot create", dir);
    return false;
  }
  std::string data = kHeader;
  for (const BvkStd::BWString& statement : statements) {
    const std::string utf8 = statement.empty() ? std::string() : statement.ToUTF8();
    data += std::to_string(utf8.size());
    data += '\n';
    data += utf8;
    data += '\n';
  }
  const std::string temporary = path + ".tmp";
  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (file.get() < 0) {
    error = systemError("cannot create", temporary);
    return false;
  }
  if (!writeAll(file.get(), data) || ::fsync(file.get()) != 0 || !file.close()) {
    error = systemError("cannot write", temporary);
    ::unlink(temporary.c_str());
    return false;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    error = systemError("cannot rename to", path);
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself must survive a crash too.
  FileDescriptor directory(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) ::fsync(directory.get());
  return true;
}

SpoolReadResult readStatementSpool(const std::string& path,
                                   std::deque<BvkStd::BWString>& statements) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? SpoolReadResult::kMissing : SpoolReadResult::kUnreadable;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return SpoolReadResult::kUnreadable;
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return SpoolReadResult::kUnreadable;

  const size_t header_length = sizeof(kHeader) - 1;
  if (data.compare(0, header_length, kHeader) != 0) return SpoolReadResult::kDamaged;
  size_t pos = header_length;
  while (pos < data.size()) {
    const size_t line_end = data.find('\n', pos);
    if (line_end == std::string::npos || line_end == pos || line_end - pos > 12) {
      return SpoolReadResult::kDamaged;
    }
    size_t length = 0;
    for (size_t i = pos; i < line_end; ++i) {
      if (data[i] < '0' || data[i] > '9') return SpoolReadResult::kDamaged;
      length = length * 10 + static_cast<size_t>(data[i] - '0');
    }
    const size_t text = line_end + 1;
    if (length > data.size() - text || data.size() - text - length < 1 ||
        data[text + length] != '\n') {
      return SpoolReadResult::kDamaged;
    }
    BvkStd::BWString statement(data.substr(text, length), BvkStd::BWString::kUtf8);
    if (length > 0 && statement.empty()) return SpoolReadResult::kDamaged;  // not UTF-8
    statements.push_back(std::move(statement));
    pos = text + length + 1;
  }
  return SpoolReadResult::kComplete;
}
