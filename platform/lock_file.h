// A lock between processes that is a file: whoever creates the file
// exclusively holds the lock until it removes the file again. Unlike flock,
// it works on any file system, and a holder that died leaves a file whose
// age tells that it is stale.

#ifndef PQTAL_PLATFORM_LOCK_FILE_H_
#define PQTAL_PLATFORM_LOCK_FILE_H_

#include <chrono>
#include <string>

namespace pqtal::platform {

class LockFile {
 public:
  enum class Result { kHeld, kBusy, kUnavailable };

  // `stale_age`: a lock file older than this was left by a holder that
  // died and may be taken over.
  LockFile(std::string path, std::chrono::seconds stale_age);
  // Removes the file when the lock is held.
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Tries to create the lock file, waiting up to `wait` for a busy one
  // (sleeping 1, 2, 4, ... ms between attempts) and removing a stale one.
  // A lock that is released meanwhile is tried for again at once.
  // kUnavailable when the lock file cannot be created at all (no
  // directory, no permission): waiting would not help.
  Result Acquire(std::chrono::milliseconds wait);

  bool held() const { return held_; }

 private:
  bool RemoveIfGoneOrStale() const;

  std::string path_;
  std::chrono::seconds stale_age_;
  bool held_ = false;
};

}  // namespace pqtal::platform

#endif  // PQTAL_PLATFORM_LOCK_FILE_H_
