#include "server/persistence/queue/queue_db.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <utility>

#include "common/log/log.h"
#include "platform/file.h"
#include "platform/process.h"
#include "server/core/event_codes.h"
#include "server/persistence/queue/statement_spool.h"

using BvkStd::BLog;
using BvkStd::BWString;

namespace {

constexpr char16_t kPutLabel[] = u"CQueueDB::put";
constexpr char16_t kGetLabel[] = u"CQueueDB::get";
constexpr char16_t kDumpLabel[] = u"CQueueDB::dump";
constexpr char16_t kSpoolLabel[] = u"CQueueDB::spoolPending";
constexpr char16_t kLoadLabel[] = u"CQueueDB::loadSpool";

int threadId() { return pqtal::platform::CurrentThreadId(); }

// The queue lock with the lines every locked operation writes around it.
class PQTAL_SCOPED_CAPABILITY LoggedLock {
 public:
  // The thread id costs a system call: it is asked only for a line that is
  // written.
  LoggedLock(pqtal::Mutex& mutex, const char16_t* label) PQTAL_ACQUIRE(mutex)
      : log_(BLog::GetDefault()), label_(label), mutex_(mutex) {
    if (log_->IsEnabled(2)) {
      log_->Debug(2, label_, u"Trying critical section for thread id %d\n", threadId());
    }
    mutex_.lock();
    log_->Debug(1, label_, u"Entered critical section\n");
  }
  ~LoggedLock() PQTAL_RELEASE() {
    mutex_.unlock();
    if (log_->IsEnabled(2)) {
      log_->Debug(2, label_, u"Left critical section for thread id %d\n", threadId());
    }
  }
  LoggedLock(const LoggedLock&) = delete;
  LoggedLock& operator=(const LoggedLock&) = delete;

 private:
  BLog* log_;
  const char16_t* label_;
  pqtal::Mutex& mutex_;
};

}  // namespace

CQueueDB& CQueueDB::getInstance() {
  // Never destroyed: the writer and late producers may use it while the
  // process ends.
  static CQueueDB* const instance = new CQueueDB;  // NOLINT: intentionally leaked
  return *instance;
}

void CQueueDB::put(const BWString& statement) {
  BLog* log = BLog::GetDefault();
  log->Debug(1, kPutLabel, u"ENTRY\n");
  log->Debug(2, kPutLabel, u"SQL_Query=<%s>\n", statement);
  {
    LoggedLock lock(mutex_, kPutLabel);
    queue_.emplace_back(statement);
    ++queued_count_;
    signalled_ = true;
    wake_up_.notify_one();
  }
  log->Debug(2, kPutLabel, u"END\n");
}

bool CQueueDB::get(BWString& statement) {
  BLog* log = BLog::GetDefault();
  log->Debug(1, kGetLabel, u"ENTRY\n");
  bool found = false;
  {
    LoggedLock lock(mutex_, kGetLabel);
    statement.clear();
    if (!queue_.empty()) {
      statement = std::move(queue_.front().text);
      queue_.pop_front();
      ++finished_count_;
      written_.notify_all();
      found = true;
    }
  }
  log->Debug(2, kGetLabel, u"END\n");
  return found;
}

void CQueueDB::dump() const {
  std::deque<QueuedStatement> copy;
  {
    pqtal::MutexLock lock(mutex_);
    copy = queue_;
  }
  BLog* log = BLog::GetDefault();
  pqtal::ReportEvent(*log, kDumpLabel, pqtal::events::kQueueDump, static_cast<int>(copy.size()));
  if (log->IsEnabled(9)) {
    int position = 0;
    for (const QueuedStatement& statement : copy) {
      log->Debug(9, kDumpLabel, u"Query #%d is <%s>\n", position++, statement.text);
    }
  }
}

void CQueueDB::stop() {
  pqtal::MutexLock lock(mutex_);
  stopped_ = true;
  signalled_ = true;
  wake_up_.notify_all();
}

bool CQueueDB::peekGroup(std::vector<QueuedStatement>& group, size_t limit) const {
  group.clear();
  pqtal::MutexLock lock(mutex_);
  if (queue_.empty() || spooled_) return false;
  const uint64_t attempt = queue_.front().attempt;
  for (const QueuedStatement& statement : queue_) {
    if (group.size() == limit || statement.attempt != attempt) break;
    group.push_back(statement);
  }
  return true;
}

void CQueueDB::markAttempt(size_t count, uint64_t attempt) {
  pqtal::MutexLock lock(mutex_);
  if (spooled_) return;
  for (size_t i = 0; i < count && i < queue_.size(); ++i) queue_[i].attempt = attempt;
}

void CQueueDB::removeHead(size_t count) {
  pqtal::MutexLock lock(mutex_);
  if (spooled_) return;
  const size_t removed = std::min(count, queue_.size());
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(removed));
  finished_count_ += removed;
  if (removed > 0) written_.notify_all();
}

uint64_t CQueueDB::writeMark() const {
  pqtal::MutexLock lock(mutex_);
  return queued_count_;
}

bool CQueueDB::waitUntilWritten(uint64_t mark, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pqtal::MutexLock lock(mutex_);
  while (finished_count_ < mark && !spooled_) {
    if (lock.waitUntil(written_, deadline) == std::cv_status::timeout) break;
  }
  return finished_count_ >= mark;
}

void CQueueDB::waitForWork() {
  pqtal::MutexLock lock(mutex_);
  while (!signalled_) lock.wait(wake_up_);
  signalled_ = false;
}

bool CQueueDB::pauseUnlessSpooled(std::chrono::milliseconds pause) {
  const auto deadline = std::chrono::steady_clock::now() + pause;
  pqtal::MutexLock lock(mutex_);
  while (!spooled_) {
    if (lock.waitUntil(wake_up_, deadline) == std::cv_status::timeout) break;
  }
  return !spooled_;
}

bool CQueueDB::isStopped() const {
  pqtal::MutexLock lock(mutex_);
  return stopped_;
}

bool CQueueDB::isSpooled() const {
  pqtal::MutexLock lock(mutex_);
  return spooled_;
}

size_t CQueueDB::size() const {
  pqtal::MutexLock lock(mutex_);
  return queue_.size();
}

int CQueueDB::spoolPending(const std::string& path) {
  BLog* log = BLog::GetDefault();
  // A spool that was never loaded keeps its place ahead of the new entries.
  std::deque<QueuedStatement> older;
  const SpoolReadResult previous = readStatementSpool(path, older);
  if (previous == SpoolReadResult::kUnreadable || previous == SpoolReadResult::kDamaged) {
    pqtal::ReportEvent(*log, kSpoolLabel, pqtal::events::kSpoolEarlierUnreadable, path);
    return -1;
  }
  std::deque<QueuedStatement> pending;
  {
    pqtal::MutexLock lock(mutex_);
    pending.swap(queue_);
    spooled_ = true;
    wake_up_.notify_all();  // ends a writer waiting for the database
    written_.notify_all();  // what waits for these statements waits in vain
  }
  const int count = static_cast<int>(pending.size());
  if (count == 0) return 0;
  // This run's writer may have committed since the older spool was
  // written, so its marks can no longer be judged: those statements run
  // again (a possible repeat rather than a possible loss).
  for (QueuedStatement& statement : older) statement.attempt = 0;
  std::deque<QueuedStatement> all = older;
  all.insert(all.end(), pending.begin(), pending.end());
  std::string error;
  if (!writeStatementSpool(path, all, error)) {
    pqtal::ReportEvent(*log, kSpoolLabel, pqtal::events::kSpoolNotSaved, count, path, error);
    pqtal::MutexLock lock(mutex_);
    queue_.insert(queue_.begin(), pending.begin(), pending.end());
    return -1;
  }
  pqtal::ReportEvent(*log, kSpoolLabel, pqtal::events::kSpoolSaved, count, path);
  return count;
}

int CQueueDB::loadSpool(const std::string& path) {
  BLog* log = BLog::GetDefault();
  std::deque<QueuedStatement> spooled;
  const SpoolReadResult result = readStatementSpool(path, spooled);
  if (result == SpoolReadResult::kMissing) return 0;
  if (result == SpoolReadResult::kUnreadable) {
    pqtal::ReportEvent(*log, kLoadLabel, pqtal::events::kSpoolUnreadable, path);
    return -1;
  }
  if (result == SpoolReadResult::kDamaged) {
    const std::string kept = path + ".bad";
    std::rename(path.c_str(), kept.c_str());
    pqtal::ReportEvent(*log, kLoadLabel, pqtal::events::kSpoolDamaged, path,
                       static_cast<int>(spooled.size()), kept);
  }
  {
    pqtal::MutexLock lock(mutex_);
    queue_.insert(queue_.begin(), spooled.begin(), spooled.end());
    queued_count_ += spooled.size();
    signalled_ = true;
    wake_up_.notify_one();
  }
  if (result == SpoolReadResult::kComplete) pqtal::platform::RemoveFile(path);
  pqtal::ReportEvent(*log, kLoadLabel, pqtal::events::kSpoolRequeued,
                     static_cast<int>(spooled.size()));
  return static_cast<int>(spooled.size());
}
