#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace pqtal::platform {
namespace {

int64_t Nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void FillStatus(const struct stat& st, FileStatus* status) {
  status->exists = true;
  status->is_directory = S_ISDIR(st.st_mode);
  status->is_regular = S_ISREG(st.st_mode);
  status->is_symlink = S_ISLNK(st.st_mode);
  status->mode = st.st_mode & 07777;
  status->owner = st.st_uid;
  status->group = st.st_gid;
  status->size = static_cast<uint64_t>(st.st_size);
  status->inode = static_cast<uint64_t>(st.st_ino);
  status->device = static_cast<uint64_t>(st.st_dev);
  status->modified_ns = Nanoseconds(st.st_mtim);
  status->changed_ns = Nanoseconds(st.st_ctim);
}

}  // namespace

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool UniqueFd::Close() {
  const int fd = Release();
  return fd < 0 || ::close(fd) == 0;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool ReadAll(int fd, std::string* contents) {
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    contents->append(buffer, static_cast<size_t>(got));
  }
}

long ReadSome(int fd, char* buffer, size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

int WaitReadable(int first, int second) {
  pollfd watched[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
  if (::poll(watched, 2, -1) < 0) return 0;
  return (watched[0].revents != 0 ? 1 : 0) | (watched[1].revents != 0 ? 2 : 0);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // Trailing or repeated slashes before the name belong to the directory.
  size_t end = slash;
  while (end > 0 && path[end - 1] == '/') --end;
  return end == 0 ? "/" : path.substr(0, end);
}

bool SyncDirectory(const std::string& directory) {
  UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return false;
  return ::fsync(fd.get()) == 0 || errno == EINVAL;
}

bool RenameAndSync(const std::string& from, const std::string& to, int* sync_error) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  const int saved = errno;
  const bool synced = SyncDirectory(DirectoryOf(to));
  if (sync_error != nullptr) *sync_error = synced ? 0 : errno;
  errno = saved;
  return true;
}

bool MakeDirectories(const std::string& directory, mode_t mode, mode_t parent_mode,
                     bool exact_parent_mode) {
  if (directory.empty()) {
    errno = ENOENT;
    return false;
  }
  struct stat st;
  if (::stat(directory.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  const std::string parent = DirectoryOf(directory);
  if (parent != directory && ::stat(parent.c_str(), &st) != 0) {
    if (!MakeDirectories(parent, parent_mode, parent_mode, exact_parent_mode)) return false;
    if (exact_parent_mode) ::chmod(parent.c_str(), parent_mode);
  }
  // Another process may create the same directory between the test and here.
  if (::mkdir(directory.c_str(), mode) == 0) return true;
  if (errno != EEXIST) return false;
  if (::stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool GetFileStatus(const std::string& path, FileStatus* status) {
  *status = FileStatus();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  FillStatus(st, status);
  return true;
}

bool GetLinkStatus(const std::string& path, FileStatus* status) {
  *status = FileStatus();
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  FillStatus(st, status);
  return true;
}

bool GetFileStatus(int fd, FileStatus* status) {
  *status = FileStatus();
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  FillStatus(st, status);
  return true;
}

std::string ResolvedPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

std::string TemporaryDirectory() {
  const char* directory = std::getenv("TMPDIR");
  return directory != nullptr && *directory != '\0' ? directory : "/tmp";
}

bool CreateTemporaryFile(const std::string& directory, const std::string& prefix,
                         std::string* path) {
  std::string name = directory + "/" + prefix + "XXXXXX";
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd.valid()) return false;
  *path = std::move(name);
  return true;
}

mode_t CurrentUmask() {
  constexpr mode_t kUsualUmask = 022;
  UniqueFile status(std::fopen("/proc/self/status", "re"));
  if (!status) return kUsualUmask;
  char line[256];
  while (std::fgets(line, sizeof line, status.get()) != nullptr) {
    unsigned int mask = 0;
    if (std::sscanf(line, "Umask: %o", &mask) == 1) return static_cast<mode_t>(mask & 0777);
  }
  return kUsualUmask;
}

UniqueFile OpenFileForReading(const std::string& path, int* error) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    *error = errno;
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    *error = errno;
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    *error = EISDIR;
    return nullptr;
  }
  UniqueFile file(::fdopen(fd.get(), "r"));
  if (!file) {
    *error = errno;
    return nullptr;
  }
  fd.Release();
  return file;
}

bool CopyFileContents(const std::string& source, const std::string& target) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return false;
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!out.valid()) return false;
  char block[65536];
  for (;;) {
    const ssize_t count = ::read(in.get(), block, sizeof block);
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (count == 0) break;
    if (!WriteAll(out.get(), std::string_view(block, static_cast<size_t>(count)))) return false;
  }
  return ::fsync(out.get()) == 0 && out.Close();
}

bool OverwriteFile(const std::string& path, std::string_view contents, mode_t mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode));
  if (!fd.valid()) return false;
  const bool written =
      ::pwrite(fd.get(), contents.data(), contents.size(), 0) ==
          static_cast<ssize_t>(contents.size()) &&
      ::ftruncate(fd.get(), static_cast<off_t>(contents.size())) == 0;
  return fd.Close() && written;
}

bool CreateNewFile(const std::string& path, std::string_view contents, mode_t mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd.valid()) return false;
  if (WriteAll(fd.get(), contents) && ::fsync(fd.get()) == 0 && fd.Close()) return true;
  const int error = errno;
  fd.Reset();
  ::unlink(path.c_str());
  errno = error;
  return false;
}

UniqueFd OpenForAppend(const std::string& path, mode_t mode) {
  return UniqueFd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode));
}

UniqueFd OpenForWriting(const std::string& path, mode_t mode, WriteMode write_mode) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  if (write_mode == WriteMode::kDataSync) flags |= O_DSYNC;
  if (write_mode == WriteMode::kDirect) flags |= O_DIRECT | O_DSYNC;
  return UniqueFd(::open(path.c_str(), flags, mode));
}

bool WriteAllAt(int fd, std::string_view data, uint64_t offset) {
  while (!data.empty()) {
    const ssize_t written = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(written));
    offset += static_cast<uint64_t>(written);
  }
  return true;
}

bool AllocateFile(int fd, uint64_t size) {
  // posix_fallocate returns the error instead of setting errno.
  const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
  if (error == 0) return true;
  errno = error;
  return false;
}

UniqueFd OpenForReading(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

bool SyncFileData(int fd) { return ::fdatasync(fd) == 0; }

bool TruncateFile(int fd, uint64_t size) {
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool ListDirectory(const std::string& directory, std::vector<std::string>* names) {
  names->clear();
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
  if (!dir) return false;
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
    errno = 0;
  }
  return errno == 0;
}

RemoveResult RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return RemoveResult::kRemoved;
  switch (errno) {
    case EACCES:
    case EPERM:
    case EBUSY:
      return RemoveResult::kAccessDenied;
    case ENOENT:
    case ENOTDIR:
      return RemoveResult::kNotFound;
    default:
      return RemoveResult::kFailed;
  }
}

// ---------------------------------------------------------------------------
// FileReplacement

FileReplacement::FileReplacement(std::string target, Options options)
    : target_(std::move(target)), options_(std::move(options)) {}

FileReplacement::~FileReplacement() {
  if (!committed_ && !temporary_.empty()) {
    fd_.Reset();
    const int saved = errno;
    ::unlink(temporary_.c_str());
    errno = saved;
  }
}

bool FileReplacement::Fail(Step step) {
  failed_step_ = step;
  error_ = errno;
  if (!temporary_.empty()) failed_temporary_ = temporary_;
  if (failed_temporary_.empty()) failed_temporary_ = target_ + ".tmp";
  if (!temporary_.empty()) {
    fd_.Reset();
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
  errno = error_;
  return false;
}

bool FileReplacement::Open() {
  if (options_.follow_symlink) {
    FileStatus link;
    if (GetLinkStatus(target_, &link) && link.is_symlink) target_ = ResolvedPath(target_);
  }
  GetFileStatus(target_, &target_status_);

  mode_t mode = options_.new_file_mode;
  if (options_.new_file_mode_follows_umask) mode &= ~CurrentUmask();
  if (target_status_.exists && options_.keep_mode_and_owner) mode = target_status_.mode;
  if (options_.owner_only) mode &= ~static_cast<mode_t>(077);

  if (options_.unique_temporary_prefix.empty()) {
    temporary_ = target_ + ".tmp";
    fd_.Reset(::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!fd_.valid()) {
      const int error = errno;
      failed_temporary_ = temporary_;
      temporary_.clear();  // not ours to remove
      errno = error;
      return Fail(Step::kCreate);
    }
  } else {
    // Beside the target, so that the rename stays within one file system.
    std::string pattern = DirectoryOf(target_) + "/" + options_.unique_temporary_prefix + "XXXXXX";
    fd_.Reset(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd_.valid()) return Fail(Step::kCreate);
    temporary_ = std::move(pattern);
  }
  // The mode past the umask, and the owner where permitted, so that an
  // administrator's choice survives our rewrite.
  if (::fchmod(fd_.get(), mode) != 0) {
    // A file system without modes (vfat) keeps what open gave the file.
  }
  if (target_status_.exists && options_.keep_mode_and_owner &&
      (target_status_.owner != ::geteuid() || target_status_.group != ::getegid())) {
    if (::fchown(fd_.get(), target_status_.owner, target_status_.group) != 0) {
      // Only a privileged process may give the file away; otherwise the new
      // version stays with the writer, as any file it creates would.
    }
  }
  return true;
}

bool FileReplacement::Write(std::string_view data) {
  if (!fd_.valid()) {
    errno = EBADF;
    return Fail(Step::kWrite);
  }
  return WriteAll(fd_.get(), data) || Fail(Step::kWrite);
}

bool FileReplacement::Finish() {
  if (finished_) return true;
  if (!fd_.valid()) {
    errno = EBADF;
    return Fail(Step::kWrite);
  }
  if (::fsync(fd_.get()) != 0 || !fd_.Close()) return Fail(Step::kWrite);
  finished_ = true;
  return true;
}

bool FileReplacement::Commit() {
  if (!Finish()) return false;
  if (!RenameAndSync(temporary_, target_, &sync_error_)) return Fail(Step::kRename);
  committed_ = true;
  return true;
}

std::string FileReplacement::ReleaseTemporary() {
  committed_ = true;
  return std::move(temporary_);
}

std::string FileReplacement::ErrorText() const {
  switch (failed_step_) {
    case Step::kNone:
      return std::string();
    case Step::kCreate:
      return "cannot create " + failed_temporary_ + ": " + std::strerror(error_);
    case Step::kWrite:
      return "cannot write " + failed_temporary_ + ": " + std::strerror(error_);
    case Step::kRename:
      break;
  }
  return "cannot rename to " + target_ + ": " + std::strerror(error_);
}

bool ReplaceFile(const std::string& target, std::string_view contents,
                 const FileReplacement::Options& options, std::string* error) {
  FileReplacement replacement(target, options);
  if (replacement.Open() && replacement.Write(contents) && replacement.Commit()) return true;
  if (error != nullptr) *error = replacement.ErrorText();
  errno = replacement.error();
  return false;
}

}  // namespace pqtal::platform
