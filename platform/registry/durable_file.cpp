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

using platform::DirectoryOf;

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




}  // namespace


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
  // Parents are ordinary directories; only the store's own is private.
  if (platform::MakeDirectories(directory, 0700, 0755, /*exact_parent_mode=*/true)) {
    return ERROR_SUCCESS;
  }
  return errno == ENOTDIR ? ERROR_CANTWRITE : ErrorFromErrno(errno, ERROR_CANTWRITE);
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
  if (!platform::ReadAll(fd.get(), contents)) return ErrorFromErrno(errno, ERROR_CANTREAD);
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
  platform::FileReplacement::Options replace_options;
  replace_options.new_file_mode = options_.new_file_mode;
  replace_options.keep_mode_and_owner = true;
  replace_options.owner_only = owner_only;
  replace_options.follow_symlink = options_.follow_symlink;
  platform::FileReplacement replacement(options_.path, replace_options);
  auto failed = [&replacement] {
    const LONG rc = ErrorFromErrno(replacement.error(), ERROR_CANTWRITE);
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_CANTWRITE : rc;
  };
  if (!replacement.Open() || !replacement.Write(contents) || !replacement.Finish()) {
    return replacement.failed_step() == platform::FileReplacement::Step::kCreate
               ? ErrorFromErrno(replacement.error(), ERROR_CANTWRITE)
               : failed();
  }

  const std::string& target = replacement.target();
  if (replacement.target_existed()) {
    // The version being replaced lives on as the backup or the damaged
    // copy; it may hold the same secret.
    if (owner_only) {
      ::chmod(target.c_str(), replacement.target_status().mode & ~static_cast<mode_t>(077));
    }
    if (!keep_damaged_as.empty()) {
      if (::link(target.c_str(), keep_damaged_as.c_str()) != 0) {
        // Without its copy aside the damaged file must not be replaced.
        const LONG rc = ErrorFromErrno(errno, ERROR_CANTWRITE);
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

  if (!replacement.Commit()) return failed();
  const LONG sync_rc =
      replacement.sync_error() == 0 ? ERROR_SUCCESS : ErrorFromErrno(replacement.sync_error(), ERROR_CANTWRITE);

  WriteGeneration(ReadGeneration() + 1);
  const LONG version_rc = CurrentVersion(new_version);
  if (sync_rc != ERROR_SUCCESS) return sync_rc;
  return version_rc;
}

}  // namespace pqtal::registry
