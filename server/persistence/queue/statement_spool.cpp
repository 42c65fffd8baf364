#include "server/persistence/queue/statement_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

constexpr char kHeader[] = "PQTalSvr statement spool 2\n";
constexpr char kHeaderWithoutMarks[] = "PQTalSvr statement spool 1\n";

// Reads the decimal number in data[begin, end); false unless it is only
// digits and fits.
bool parseNumber(const std::string& data, size_t begin, size_t end, uint64_t& value) {
  if (begin == end || end - begin > 19) return false;
  value = 0;
  for (size_t i = begin; i < end; ++i) {
    if (data[i] < '0' || data[i] > '9') return false;
    value = value * 10 + static_cast<uint64_t>(data[i] - '0');
  }
  return true;
}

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

bool writeStatementSpool(const std::string& path, const std::deque<QueuedStatement>& statements,
                         std::string& error) {
  const std::string dir = directoryOf(path);
  if (!makeDirectories(dir)) {
    error = systemError("cannot create", dir);
    return false;
  }
  std::string data = kHeader;
  for (const QueuedStatement& statement : statements) {
    const std::string utf8 = statement.text.empty() ? std::string() : statement.text.ToUTF8();
    data += std::to_string(utf8.size());
    if (statement.attempt != 0) {
      data += ' ';
      data += std::to_string(statement.attempt);
    }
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
                                   std::deque<QueuedStatement>& statements) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? SpoolReadResult::kMissing : SpoolReadResult::kUnreadable;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return SpoolReadResult::kUnreadable;
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return SpoolReadResult::kUnreadable;

  const size_t header_length = sizeof(kHeader) - 1;
  static_assert(sizeof(kHeader) == sizeof(kHeaderWithoutMarks), "headers differ in length only");
  const bool with_marks = data.compare(0, header_length, kHeader) == 0;
  if (!with_marks && data.compare(0, header_length, kHeaderWithoutMarks) != 0) {
    return SpoolReadResult::kDamaged;
  }
  size_t pos = header_length;
  while (pos < data.size()) {
    const size_t line_end = data.find('\n', pos);
    if (line_end == std::string::npos) return SpoolReadResult::kDamaged;
    const size_t space = with_marks ? data.find(' ', pos) : std::string::npos;
    const size_t length_end = space < line_end ? space : line_end;
    uint64_t length = 0;
    uint64_t attempt = 0;
    if (!parseNumber(data, pos, length_end, length) ||
        (length_end != line_end && (!parseNumber(data, length_end + 1, line_end, attempt) || attempt == 0))) {
      return SpoolReadResult::kDamaged;
    }
    const size_t text = line_end + 1;
    if (length > data.size() - text || data.size() - text - length < 1 ||
        data[text + length] != '\n') {
      return SpoolReadResult::kDamaged;
    }
    BvkStd::BWString statement(data.substr(text, length), BvkStd::BWString::kUtf8);
    if (length > 0 && statement.empty()) return SpoolReadResult::kDamaged;  // not UTF-8
    statements.emplace_back(std::move(statement), attempt);
    pos = text + length + 1;
  }
  return SpoolReadResult::kComplete;
}
