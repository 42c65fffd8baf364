// DurableFile: a file that is replaced whole, crash-safely, by cooperating
// processes, and whose version can be checked cheaply.
//
// Writers take an exclusive flock on a separate lock file (the data file
// itself is replaced by rename, so it cannot carry the lock), write a
// temporary file beside the target, fsync it, rename it over the target and
// fsync the directory: a crash leaves the old or the new file, never a mix.
// Readers take no lock: they always see one whole version.
//
// The lock file also holds a generation number that each replacement
// raises. A version is the data file's identity (device, inode, size,
// modification and change times) plus that number, so a reader notices a
// change with one stat and one 8-byte read, even when the file system's
// timestamps are too coarse to tell two quick writes apart. The number is
// read through a shared mapping of the lock file, so the check costs one
// system call (the stat).
//
// Not thread-safe; the owning store serialises use.

#ifndef PQTAL_PLATFORM_REGISTRY_DURABLE_FILE_H_
#define PQTAL_PLATFORM_REGISTRY_DURABLE_FILE_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/registry/registry.h"

namespace pqtal::registry {

using platform::UniqueFd;

struct FileVersion {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  uint64_t generation = 0;

  bool operator==(const FileVersion& other) const;
  bool operator!=(const FileVersion& other) const { return !(*this == other); }
};

// Maps an errno value to the registry's error code.
LONG ErrorFromErrno(int error, LONG fallback);

class DurableFile {
 public:
  struct Options {
    std::string path;       // the data file
    std::string lock_path;  // the lock file (created on first write)
    // Keep the replaced version as path + ".bak" (a hard link, no copy).
    bool keep_backup = false;
    // Follow a symbolic link at `path` and replace the file it names.
    bool follow_symlink = false;
    // Mode of a file created anew; a replaced file keeps its own.
    mode_t new_file_mode = 0600;
  };

  explicit DurableFile(Options options);
  DurableFile(const DurableFile&) = delete;
  DurableFile& operator=(const DurableFile&) = delete;

  const std::string& path() const { return options_.path; }
  std::string backup_path() const { return options_.path + ".bak"; }

  // The current version (a missing file has exists == false).
  LONG CurrentVersion(FileVersion* version);

  // Reads the whole file and the version of what was read. A missing file
  // gives empty contents and exists == false.
  LONG Read(std::string* contents, FileVersion* version);

  // Holds the exclusive lock while it lives.
  class ExclusiveLock {
   public:
    ExclusiveLock() = default;
    ~ExclusiveLock();
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

   private:
    friend class DurableFile;
    int fd_ = -1;  // borrowed from the DurableFile
  };

  // Creates the lock file's directory when missing and waits for the lock.
  LONG Lock(ExclusiveLock* lock);

  // Replaces the file with `contents`; needs the lock. When
  // `keep_damaged_as` is not empty, the current file is kept under that
  // name (a hard link) instead of becoming the backup. With
  // `owner_only`, the new file (and a backup of it) loses every group and
  // other permission bit, for contents that hold a secret. On success
  // *new_version is the version now in place.
  LONG Replace(std::string_view contents, const std::string& keep_damaged_as,
               FileVersion* new_version, bool owner_only = false);

 private:
  LONG OpenLockFile(bool for_writing);
  void MapGeneration();
  uint64_t ReadGeneration();
  void WriteGeneration(uint64_t generation);

  Options options_;
  UniqueFd lock_fd_;
  bool lock_fd_writable_ = false;
  // The generation's 8 bytes at the start of the lock file, mapped shared;
  // null until the lock file exists with room for them.
  struct Unmapper {
    void operator()(uint64_t* page) const;
  };
  std::unique_ptr<uint64_t, Unmapper> generation_;
  bool generation_writable_ = false;
  // Identity of the data file when the lock file was last found missing.
  // Writers create the lock file before they replace the data file, so
  // while that identity holds there is no need to look again.
  bool lock_file_missing_ = false;
  FileVersion identity_at_lock_miss_;
};

// Creates `directory` and its missing parents (the last with mode 0700).
LONG MakeDirectories(const std::string& directory);

}  // namespace pqtal::registry

#endif  // PQTAL_PLATFORM_REGISTRY_DURABLE_FILE_H_
