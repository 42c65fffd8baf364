#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <thread>

namespace pqtal::platform {

LockFile::LockFile(std::string path, std::chrono::seconds stale_age)
    : path_(std::move(path)), stale_age_(stale_age) {}

LockFile::~LockFile() {
  if (held_) ::unlink(path_.c_str());
}

LockFile::Result LockFile::Acquire(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::chrono::milliseconds delay{1};
  for (;;) {
    const int fd = ::open(path_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      held_ = true;
      return Result::kHeld;
    }
    if (errno != EEXIST) return Result::kUnavailable;
    const bool free_now = RemoveIfGoneOrStale();
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Result::kBusy;
    if (free_now) continue;
    const std::chrono::steady_clock::duration left = deadline - now;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(delay, left));
    delay *= 2;
  }
}

// For a lock file that exists: true when it has gone meanwhile, or was
// stale and has been removed, so creating it may now succeed.
//
// A stale lock is first renamed to a name of our own and removed only if
// it is still the file we judged stale. Unlinking by name could otherwise
// remove a fresh lock that another process created after removing the
// same stale one, and two holders would run at once.
bool LockFile::RemoveIfGoneOrStale() const {
  struct stat seen;
  if (::stat(path_.c_str(), &seen) != 0) return errno == ENOENT;
  const auto age = std::chrono::seconds(std::time(nullptr) - seen.st_mtime);
  if (age <= stale_age_) return false;

  const std::string aside = path_ + ".stale." + std::to_string(::getpid()) + "." +
                            std::to_string(static_cast<long>(::gettid()));
  if (::rename(path_.c_str(), aside.c_str()) != 0) return errno == ENOENT;
  struct stat moved;
  const bool same_file = ::stat(aside.c_str(), &moved) == 0 && moved.st_ino == seen.st_ino &&
                         moved.st_dev == seen.st_dev;
  if (!same_file) {
    // A live lock took the stale one's place before our rename: put it
    // back (link fails rather than replace a newer lock).
    ::link(aside.c_str(), path_.c_str());
  }
  ::unlink(aside.c_str());
  return same_file;
}

}  // namespace pqtal::platform
