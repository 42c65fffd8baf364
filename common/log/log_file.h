// BLogFile: one log kept as a numbered ring of files.
//
// For a configured path dir/PQTalSvr.log the object appends to
// dir/PQTalSvr0001.log, dir/PQTalSvr0002.log, ... and, when the current file
// has reached the size limit, moves on to the next number, wrapping after
// the number of files back to 1 and emptying the file it moves to. The
// number of the current file is kept in the index file dir/PQTalSvr_log.idx:
//
//   BvkLog - DO NOT EDIT
//   IndexOfLastLog=<n>
//
// so a restarted process carries on in the same file. Several processes
// (and several objects of one process) may share one ring. A rotation takes
// the lock file dir/__slockPQTalSvr_log.idx (created exclusively, removed
// at once), reads the index and either advances it (nobody else has moved
// on since this object last looked) or follows it to the file another
// writer has already started; an index file that is missing or unreadable
// at that point starts a new ring at 1. A lock file older than 120 seconds
// is the remains of a rotation that died and is removed. A writer that
// cannot get the lock within 63 ms keeps writing to its current file and
// tries again at a later write, at most once a second.
//
// Every line goes to the end of the file in one write() of an O_APPEND
// descriptor, so lines of several writers never tear. The size that decides
// rotation is what this object has written since it last read the file's
// size, and that reading is renewed at least every millisecond: a system
// call per line would halve the rate of lines. Lines of other processes
// sharing the file are thus counted within a millisecond, and as other
// writers only add to a file, the known size never exceeds the real one: a
// file is never left before it is full. Lines are written as given: "\n" stays LF.
//
// The path must have an extension; the file names are built from the text
// before and after its last '.'. All operations are thread-safe.

#ifndef PQTAL_COMMON_LOG_LOG_FILE_H_
#define PQTAL_COMMON_LOG_LOG_FILE_H_

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

#include "common/string/bpath.h"
#include "common/string/bwstring.h"

namespace BvkStd {

class BLogFile {
 public:
  static constexpr int32_t kMinFileCount = 2;
  static constexpr int32_t kMaxFileCount = 1000;
  // A lock file older than this belongs to a rotation that died.
  static constexpr std::chrono::seconds kStaleLockAge{120};
  // How long a rotation waits for a busy lock file in all.
  static constexpr std::chrono::milliseconds kLockWait{63};
  // After giving up on a busy lock, writes go on to the current file for
  // this long before the next rotation attempt, so a lock file left behind
  // does not cost every write the full wait.
  static constexpr std::chrono::seconds kRetryAfterBusyLock{1};
  // The size of the current file is known from what this object wrote and
  // is read from the file again when this much time has passed since the
  // last reading, so that lines of other processes count as well.
  static constexpr std::chrono::milliseconds kSizeRecheckInterval{1};

  BLogFile() = default;
  ~BLogFile();
  BLogFile(const BLogFile&) = delete;
  BLogFile& operator=(const BLogFile&) = delete;

  // Sets up the names and limits for `path` and chooses the current file of
  // the ring (creating the directory when missing). `file_count` is clamped
  // to 2..1000. An open file is closed and the (new) current file opened.
  // An empty path leaves the object without a file: it then writes nothing.
  void Configure(const BPath& path, int32_t size_limit, int32_t file_count);

  // Opens the current file for appending. True when it is open, or when
  // there is nothing to open yet (no path, or the first rotation found the
  // lock busy; the next Write tries again). False when the file cannot be
  // opened or the ring's directory cannot be written; the size limit then
  // becomes unset (-1).
  bool Open();
  // Closes the current file; writes are dropped until the next Open. False
  // when closing reported an error.
  bool Close();

  // Moves to the next file of the ring first when the current file has
  // reached the size limit, then appends `line` in the ANSI code page.
  // Dropped when the object is closed.
  void Write(const BWString& line);

  // True when the file is open and its size has reached the size limit, so
  // that the next Write rotates.
  bool IsFull();

  int32_t GetSizeLimit() const;
  int32_t SetSizeLimit(int32_t size_limit);  // returns the new limit
  int32_t GetFileCount() const;
  int32_t SetFileCount(int32_t file_count);  // clamps; returns the new count
  // Size of the open current file, read from the file; 0 when none is open.
  int32_t CurrentSize() const;

  // For diagnostics and tests.
  bool IsOpen() const;
  BPath CurrentPath() const;
  int32_t CurrentIndex() const;

 private:
  struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
  };

  // Chooses the current file (advance or follow) under the lock file.
  // False when the lock file stayed busy; then nothing changed.
  bool Rotate();
  // Rotate, unless a recent rotation gave up on a busy lock.
  bool RotateUnlessWaiting();
  bool OpenCurrentPath();
  // Reads the file's size and remembers it as the known size.
  int64_t ReadSize() const;
  // The known size, read again when the last reading is too old.
  int64_t SizeForRotation();
  BPath RingFilePath(int32_t index) const;

  mutable std::recursive_mutex mutex_;
  std::unique_ptr<FILE, FileCloser> stream_;
  BPath current_path_;
  BPath index_path_;
  BWString base_name_;
  BWString extension_;
  int32_t size_limit_ = -1;
  int32_t file_count_ = -1;
  int32_t current_index_ = -1;
  // Open succeeded and Close has not been called since: a Write that finds
  // no stream then tries to get one (first rotation or reopen retried).
  bool wants_open_ = false;
  // The last rotation could not create the lock file at all: a ring without
  // a current file then fails to open instead of waiting for a retry.
  bool lock_file_unavailable_ = false;
  std::chrono::steady_clock::time_point next_rotation_attempt_{};
  mutable int64_t known_size_ = 0;
  mutable std::chrono::steady_clock::time_point size_read_at_{};
};

}  // namespace BvkStd

#endif  // PQTAL_COMMON_LOG_LOG_FILE_H_
