#include "platform/registry/durable_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace pqtal::registry {
namespace {

int64_t Nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void FillVersion(const struct stat& st, FileVersion* version) {
  version->exists = true;
  version->device = st.st_dev;
  version->inode = st.st_ino;
  version->size = st.st_size;
  version->modified_ns = Nanoseconds(st.st_mtim);
  version->changed_ns = Nanoseconds(st.st_ctim);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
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

LONG SyncDirectory(const std::string& directory) {
  UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return ErrorFromErrno(errno, ERROR_CANTWRITE);
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return ErrorFromErrno(errno, ERROR_CANTWRITE);
  return ERROR_SUCCESS;
}

}  // namespace

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool FileVersion::operator==(const FileVersion& other) const {
  if (exists != other.exists || generation != other.generation) return false;
  if (!exists) return true;
  return device == other.device && inode == other.inode && size == other.size &&
         modified_ns == other.modified_ns && changed_ns == other.changed_ns;
}

LONG ErrorFromErrno(int error, LONG fallback) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case ENOMEM:
      return ERROR_OUTOFMEMORY;
    default:
      return fallback;
  }
}

LONG MakeDirectories(const std::string& directory) {
  if (directory.empty()) return ERROR_INVALID_PARAMETER;
  struct stat st;
  if (::stat(directory.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? ERROR_SUCCESS : ERROR_CANTWRITE;
  }
  const std::string parent = DirectoryOf(directory);
  if (parent != directory) {
    if (::stat(parent.c_str(), &st) != 0) {
      const LONG rc = MakeDirectories(parent);
      if (rc != ERROR_SUCCESS) return rc;
      // Parents are ordinary directories; only the store's own is private.
      ::chmod(parent.c_str(), 0755);
    }
  }
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    return ErrorFromErrno(errno, ERROR_CANTWRITE);
  }
  return ERROR_SUCCESS;
}

DurableFile::DurableFile(Options options) : options_(std::move(options)) {}

DurableFile::ExclusiveLock::~ExclusiveLock() {
  if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

LONG DurableFile::OpenLockFile(bool for_writing) {
  if (lock_fd_.valid() && (lock_fd_writable_ || !for_writing)) return ERROR_SUCCESS;
  if (for_writing) {
    const LONG rc = MakeDirectories(DirectoryOf(options_.lock_path));
    if (rc != ERROR_SUCCESS) return rc;
    UniqueFd fd(::open(options_.lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.valid()) return ErrorFromErrno(errno, ERROR_CANTWRITE);
    lock_fd_ = std::move(fd);
    lock_fd_writable_ = true;
    generation_.reset();
    MapGeneration();
    return ERROR_SUCCESS;
  }
  // A reader that may not write the store still sees changes through the
  // file's identity; the generation only sharpens the check.
  UniqueFd fd(::open(options_.lock_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return ErrorFromErrno(errno, ERROR_CANTREAD);
  lock_fd_ = std::move(fd);
  MapGeneration();
  return ERROR_SUCCESS;
}

void DurableFile::Unmapper::operator()(uint64_t* page) const {
  ::munmap(page, sizeof *page);
}

void DurableFile::MapGeneration() {
  if (generation_) return;
  struct stat st;
  if (::fstat(lock_fd_.get(), &st) != 0) return;
  if (st.st_size < static_cast<off_t>(sizeof(uint64_t))) {
    // A new lock file: only a writer (holding it open read-write) may give
    // it room for the number; zero bytes read as generation 0.
    if (!lock_fd_writable_ || ::ftruncate(lock_fd_.get(), sizeof(uint64_t)) != 0) return;
  }
  const int protection = lock_fd_writable_ ? PROT_READ | PROT_WRITE : PROT_READ;
  void* page = ::mmap(nullptr, sizeof(uint64_t), protection, MAP_SHARED, lock_fd_.get(), 0);
  if (page == MAP_FAILED) return;
  generation_.reset(static_cast<uint64_t*>(page));
  generation_writable_ = lock_fd_writable_;
}

uint64_t DurableFile::ReadGeneration() {
  if (!lock_fd_.valid() && OpenLockFile(false) != ERROR_SUCCESS) return 0;
  if (!generation_) MapGeneration();
  if (!generation_) return 0;
  return __atomic_load_n(generation_.get(), __ATOMIC_ACQUIRE);
}

void DurableFile::WriteGeneration(uint64_t generation) {
  if (!generation_ || !generation_writable_) {
    // Opened read-only earlier: map again for writing.
    generation_.reset();
    MapGeneration();
  }
  if (generation_ && generation_writable_) {
    __atomic_store_n(generation_.get(), generation, __ATOMIC_RELEASE);
  }
}

LONG DurableFile::CurrentVersion(FileVersion* version) {
  *version = FileVersion();
  struct stat st;
  if (::stat(options_.path.c_str(), &st) == 0) {
    FillVersion(st, version);
  } else if (errno != ENOENT && errno != ENOTDIR) {
    return ErrorFromErrno(errno, ERROR_CANTREAD);
  }
  if (!lock_fd_.valid() && lock_file_missing_) {
    FileVersion identity = *version;
    identity.generation = identity_at_lock_miss_.generation;
    if (identity == identity_at_lock_miss_) return ERROR_SUCCESS;  // generation 0
  }
  version->generation = ReadGeneration();
  lock_file_missing_ = !lock_fd_.valid();
  if (lock_file_missing_) identity_at_lock_miss_ = *version;
  return ERROR_SUCCESS;
}

LONG DurableFile::Read(std::string* contents, FileVersion* version) {
  contents->clear();
  *version = FileVersion();
  // The generation first: a replacement that lands after this read still
  // shows as a new identity, and one before it as a new generation.
  version->generation = ReadGeneration();
  UniqueFd fd(::open(options_.path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT || errno == ENOTDIR) return ERROR_SUCCESS;
    return ErrorFromErrno(errno, ERROR_CANTREAD);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return ErrorFromErrno(errno, ERROR_CANTREAD);
  if (!S_ISREG(st.st_mode)) return ERROR_CANTREAD;
  FillVersion(st, version);
  contents->reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return ErrorFromErrno(errno, ERROR_CANTREAD);
    }
    if (got == 0) break;
    contents->append(buffer, static_cast<size_t>(got));
  }
  return ERROR_SUCCESS;
}

LONG DurableFile::Lock(ExclusiveLock* lock) {
  const LONG rc = OpenLockFile(true);
  if (rc != ERROR_SUCCESS) return rc;
  while (::flock(lock_fd_.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return ErrorFromErrno(errno, ERROR_CANTWRITE);
  }
  lock->fd_ = lock_fd_.get();
  return ERROR_SUCCESS;
}

LONG DurableFile::Replace(std::string_view contents, const std::string& keep_damaged_as,
                          FileVersion* new_version, bool owner_only) {
  std::string target = options_.path;
  if (options_.follow_symlink) {
    char resolved[PATH_MAX];
    if (::realpath(options_.path.c_str(), resolved) != nullptr) target = resolved;
  }
  const std::string directory = DirectoryOf(target);
  const std::string temporary = target + ".tmp";

  struct stat existing;
  const bool target_exists = ::stat(target.c_str(), &existing) == 0;
  mode_t mode = target_exists ? (existing.st_mode & 07777) : options_.new_file_mode;
  if (owner_only) mode &= ~static_cast<mode_t>(077);

  {
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!fd.valid()) return ErrorFromErrno(errno, ERROR_CANTWRITE);
    // Keep the file's mode (past the umask) and, where permitted, its
    // owner, so an administrator's choice survives our rewrite.
    ::fchmod(fd.get(), mode);
    if (target_exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())) {
      if (::fchown(fd.get(), existing.st_uid, existing.st_gid) != 0) {
        // Not permitted: the file becomes ours; its mode still applies.
      }
    }
    if (!WriteAll(fd.get(), contents) || ::fsync(fd.get()) != 0) {
      const LONG rc = ErrorFromErrno(errno, ERROR_CANTWRITE);
      ::unlink(temporary.c_str());
      return rc == ERROR_FILE_NOT_FOUND ? ERROR_CANTWRITE : rc;
    }
  }

  if (target_exists) {
    // The version being replaced lives on as the backup or the damaged
    // copy; it may hold the same secret.
    if (owner_only) ::chmod(target.c_str(), existing.st_mode & 07777 & ~static_cast<mode_t>(077));
    if (!keep_damaged_as.empty()) {
      if (::link(target.c_str(), keep_damaged_as.c_str()) != 0) {
        // Without its copy aside the damaged file must not be replaced.
        const LONG rc = ErrorFromErrno(errno, ERROR_CANTWRITE);
        ::unlink(temporary.c_str());
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_CANTWRITE : rc;
      }
    } else if (options_.keep_backup) {
      const std::string backup = target + ".bak";
      const std::string backup_temporary = backup + ".tmp";
      ::unlink(backup_temporary.c_str());
      if (::link(target.c_str(), backup_temporary.c_str()) == 0) {
        ::rename(backup_temporary.c_str(), backup.c_str());
      }
    }
  }

  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const LONG rc = ErrorFromErrno(errno, ERROR_CANTWRITE);
    ::unlink(temporary.c_str());
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_CANTWRITE : rc;
  }
  const LONG sync_rc = SyncDirectory(directory);

  WriteGeneration(ReadGeneration() + 1);
  const LONG version_rc = CurrentVersion(new_version);
  if (sync_rc != ERROR_SUCCESS) return sync_rc;
  return version_rc;
}

}  // namespace pqtal::registry
