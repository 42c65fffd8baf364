#include "common/log/log_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "common/string/code_page.h"
#include "common/string/format.h"
#include "platform/debug_output.h"
#include "platform/file.h"
#include "platform/lock_file.h"

namespace BvkStd {
namespace {

constexpr char kIndexHeader[] = "BvkLog - DO NOT EDIT\nIndexOfLastLog=%ld\n";
constexpr char kIndexKey[] = "IndexOfLastLog=";

int32_t ClampFileCount(int32_t count) {
  return std::clamp(count, BLogFile::kMinFileCount, BLogFile::kMaxFileCount);
}

// The index stored in the file, or -1 when the file is missing or its second
// line is not "IndexOfLastLog=<n>" with n >= 1. Accepts LF and CR LF line
// ends: the first line is skipped up to its LF.
int32_t ReadIndexFile(const BPath& index_path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(index_path.Narrow(), "re"), std::fclose);
  if (!file) return -1;
  char buffer[256];
  const size_t length = std::fread(buffer, 1, sizeof(buffer) - 1, file.get());
  buffer[length] = '\0';
  const char* second_line = std::strchr(buffer, '\n');
  if (second_line == nullptr) return -1;
  ++second_line;
  const size_t key_length = sizeof(kIndexKey) - 1;
  if (std::strncmp(second_line, kIndexKey, key_length) != 0) return -1;
  const char* number = second_line + key_length;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(number, &end, 10);
  if (end == number || errno == ERANGE || value < 1 || value > INT32_MAX) return -1;
  return static_cast<int32_t>(value);
}

// Writes the index file. The text is written over the old one in place and
// the file cut to its length: unlike truncating first ("w"), this leaves no
// moment at which the file is empty, and it spares the flush to disk that
// ext4 forces when a file truncated to zero is closed. False when it could
// not be written whole.
bool WriteIndexFile(const BPath& index_path, int32_t index) {
  const std::string text = FormatToNarrow(kIndexHeader, index);
  return pqtal::platform::OverwriteFile(index_path.Narrow(), text, 0666);
}

// Empties the file a rotation is about to reuse: removes it, or, where that
// is refused, truncates it in place.
void RemoveOrTruncate(const BPath& path) {
  const char* narrow = path.Narrow();
  const pqtal::platform::RemoveResult removed = pqtal::platform::RemoveFile(narrow);
  if (removed == pqtal::platform::RemoveResult::kRemoved || errno == ENOENT) return;
  const int error = errno;
  pqtal::platform::OutputDebugText(FormatToNarrow(
      "ERROR:  Could not remove %s file, (%d:%d) truncating...\n", narrow, error, error));
  if (FILE* file = std::fopen(narrow, "we")) std::fclose(file);
}

}  // namespace

BLogFile::~BLogFile() = default;

void BLogFile::Configure(const BPath& path, int32_t size_limit, int32_t file_count) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const bool was_open = stream_ != nullptr;
  stream_.reset();

  size_limit_ = size_limit;
  file_count_ = ClampFileCount(file_count);
  next_rotation_attempt_ = {};
  lock_file_unavailable_ = false;

  BPath index_path;
  if (!path.empty()) {
    extension_ = path.Extension();
    base_name_ = path.FileName(extension_);
    index_path = path.Directory();
    BWString index_name = base_name_;
    index_name += u"_";
    index_name += extension_;
    index_name += u".idx";
    index_path.Join(index_name);
  } else {
    extension_.clear();
    base_name_.clear();
  }
  if (!(index_path == index_path_)) {
    // Another ring: what this object knew of the old one does not apply.
    index_path_ = index_path;
    current_index_ = -1;
    current_path_ = BPath();
  }
  if (index_path_.empty()) return;

  pqtal::platform::MakeDirectories(index_path_.Directory().Narrow());
  Rotate();
  if (was_open && !current_path_.empty()) OpenCurrentPath();
}

bool BLogFile::Open() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (stream_) return true;
  if (current_path_.empty() && !lock_file_unavailable_) {
    // Nothing to open yet: no path, or the first rotation found the lock
    // busy and Write retries it.
    wants_open_ = true;
    return true;
  }
  if (current_path_.empty() || !OpenCurrentPath()) {
    size_limit_ = -1;
    wants_open_ = false;
    return false;
  }
  wants_open_ = true;
  return true;
}

bool BLogFile::Close() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  wants_open_ = false;
  if (!stream_) return true;
  return std::fclose(stream_.release()) == 0;
}

void BLogFile::Write(const BWString& line) {
  // The conversion needs no lock; do it before taking it.
  const std::string narrow = WideToAnsi(line);

  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!stream_) {
    if (!wants_open_ || index_path_.empty()) return;
    // The first rotation found the lock busy, or the file of a rotation
    // could not be opened: try again rather than stay closed for good.
    if (current_path_.empty() && (!RotateUnlessWaiting() || current_path_.empty())) return;
    if (!OpenCurrentPath()) return;
  } else if (SizeForRotation() >= size_limit_) {
    const BPath before = current_path_;
    // The full file stays open until the ring has a new current file; if
    // the rotation gives up, the line goes to the current file.
    if (RotateUnlessWaiting() && !(current_path_ == before)) {
      stream_.reset();
      if (!OpenCurrentPath()) return;
    }
  }

  // One write() of the whole line to an O_APPEND descriptor: the line lands
  // at the end of the file in one piece, whatever other writers do.
  // Disk full or similar: the line is dropped.
  if (pqtal::platform::WriteAll(::fileno(stream_.get()), narrow)) known_size_ += narrow.size();
}

bool BLogFile::IsFull() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return stream_ && SizeForRotation() >= size_limit_;
}

int32_t BLogFile::GetSizeLimit() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return size_limit_;
}

int32_t BLogFile::SetSizeLimit(int32_t size_limit) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  size_limit_ = size_limit;
  return size_limit_;
}

int32_t BLogFile::GetFileCount() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return file_count_;
}

int32_t BLogFile::SetFileCount(int32_t file_count) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  file_count_ = ClampFileCount(file_count);
  return file_count_;
}

int32_t BLogFile::CurrentSize() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return static_cast<int32_t>(std::min<int64_t>(ReadSize(), INT32_MAX));
}

bool BLogFile::IsOpen() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return stream_ != nullptr;
}

BPath BLogFile::CurrentPath() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return current_path_;
}

int32_t BLogFile::CurrentIndex() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return current_index_;
}

int64_t BLogFile::ReadSize() const {
  size_read_at_ = std::chrono::steady_clock::now();
  known_size_ = 0;
  pqtal::platform::FileStatus status;
  if (stream_ && pqtal::platform::GetFileStatus(::fileno(stream_.get()), &status)) {
    known_size_ = static_cast<int64_t>(status.size);
  }
  return known_size_;
}

int64_t BLogFile::SizeForRotation() {
  if (std::chrono::steady_clock::now() - size_read_at_ >= kSizeRecheckInterval) ReadSize();
  return known_size_;
}

BPath BLogFile::RingFilePath(int32_t index) const {
  BPath path = index_path_.Directory();
  path.Join(Format(u"%s%.04d.%s", base_name_, index, extension_));
  return path;
}

bool BLogFile::OpenCurrentPath() {
  pqtal::platform::MakeDirectories(current_path_.Directory().Narrow());
  // "a+": O_APPEND, so every write goes to the end of the file even when
  // other processes append to it too.
  stream_.reset(std::fopen(current_path_.Narrow(), "a+e"));
  ReadSize();
  return stream_ != nullptr;
}

bool BLogFile::RotateUnlessWaiting() {
  if (std::chrono::steady_clock::now() < next_rotation_attempt_) return false;
  return Rotate();
}

bool BLogFile::Rotate() {
  BPath lock_path = index_path_.Directory();
  BWString lock_name = u"__slock";
  lock_name += index_path_.FileName();
  lock_path.Join(lock_name);

  pqtal::platform::LockFile rotation_lock(lock_path.Narrow(), kStaleLockAge);
  const pqtal::platform::LockFile::Result locked = rotation_lock.Acquire(kLockWait);
  lock_file_unavailable_ = locked == pqtal::platform::LockFile::Result::kUnavailable;
  if (locked != pqtal::platform::LockFile::Result::kHeld) {
    next_rotation_attempt_ = std::chrono::steady_clock::now() + kRetryAfterBusyLock;
    return false;
  }

  const int32_t stored_index = ReadIndexFile(index_path_);
  if (stored_index == current_index_ || stored_index < 1) {
    // Nobody has moved the ring on since we last looked (or there is no
    // ring, or its index file has gone): advance it and empty the file
    // being reused.
    const int32_t next =
        (stored_index < 1 || stored_index + 1 > file_count_) ? 1 : stored_index + 1;
    if (!WriteIndexFile(index_path_, next)) return true;  // keep the current file
    current_index_ = next;
    current_path_ = RingFilePath(next);
    RemoveOrTruncate(current_path_);
  } else {
    // Another writer has moved the ring on: follow it.
    current_index_ = stored_index;
    current_path_ = RingFilePath(stored_index);
  }
  return true;
}

}  // namespace BvkStd
