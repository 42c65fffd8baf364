#include "server/persistence/queue/queue_db.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <utility>

#include "common/log/log.h"
#include "platform/file.h"
#include "platform/process.h"
#include "server/core/event_codes.h"
#include "server/persistence/queue/journal_writer.h"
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

// What a queued statement takes in memory: its UTF-16 text and its entry.
size_t footprint(const BWString& text) {
  return sizeof(QueuedStatement) + text.size() * sizeof(char16_t);
}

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

void CQueueDB::put(const BWString& statement) { putCopies(std::vector<BWString>{statement}); }

void CQueueDB::put(const std::vector<BWString>& statements) { putCopies(statements); }

void CQueueDB::putCopies(std::vector<BWString> copies) {
  BLog* log = BLog::GetDefault();
  log->Debug(1, kPutLabel, u"ENTRY\n");
  for (const BWString& statement : copies) {
    log->Debug(2, kPutLabel, u"SQL_Query=<%s>\n", statement);
  }
  JournalWriter* journal = nullptr;
  uint64_t last = 0;
  {
    LoggedLock lock(mutex_, kPutLabel);
    journal = journal_;
    if (journal != nullptr) {
      // Appended under the queue lock, so that the journal's order is the
      // queue's; the sync comes after the lock is released, shared with the
      // other requests waiting for theirs.
      std::vector<std::string> texts;
      texts.reserve(copies.size());
      for (const BWString& text : copies) {
        texts.push_back(text.empty() ? std::string() : text.ToUTF8());
      }
      if (journal->append(texts, &last) != JournalWriter::Append::kAppended) {
        throw Refused("the statement journal refused the statements");
      }
      queueJournaled(copies, last + 1 - copies.size());
    } else {
      for (BWString& text : copies) holdLocked(QueuedStatement(std::move(text), 0, 0));
    }
    queued_count_ += copies.size();
    signalled_ = true;
    wake_up_.notify_one();
  }
  if (journal != nullptr && last != 0 && !journal->sync(last)) {
    // Queued all the same (the writer may still store them), but the caller
    // must not report them as safe.
    throw Refused("the statement journal could not be synced");
  }
  log->Debug(2, kPutLabel, u"END\n");
}

void CQueueDB::holdLocked(QueuedStatement statement) {
  memory_bytes_ += footprint(statement.text);
  peak_memory_bytes_ = std::max(peak_memory_bytes_, memory_bytes_);
  queue_.push_back(std::move(statement));
}

void CQueueDB::queueJournaled(std::vector<BWString>& statements, uint64_t first_sequence) {
  size_t bytes = 0;
  for (const BWString& text : statements) bytes += footprint(text);
  // Behind statements that are only in the journal, or beyond the limit:
  // only in the journal (an empty queue takes them all the same, so that
  // something is always in memory to write).
  if (journaled_count_ > 0 || (!queue_.empty() && memory_bytes_ + bytes > memory_limit_)) {
    if (journaled_count_ == 0) journaled_from_ = first_sequence;
    journaled_count_ += statements.size();
    return;
  }
  uint64_t sequence = first_sequence;
  for (BWString& text : statements) holdLocked(QueuedStatement(std::move(text), 0, sequence++));
}

void CQueueDB::attachJournal(JournalWriter* journal) {
  pqtal::MutexLock lock(mutex_);
  journal_ = journal;
  journal_floor_known_ = false;
}

JournalWriter* CQueueDB::journal() const {
  pqtal::MutexLock lock(mutex_);
  return journal_;
}

int CQueueDB::replayJournal(const std::vector<JournalEntry>& entries) {
  pqtal::MutexLock lock(mutex_);
  for (const JournalEntry& entry : entries) {
    holdLocked(QueuedStatement(BWString(entry.text, BWString::kUtf8), kReplayedAttempt,
                               entry.sequence));
  }
  queued_count_ += entries.size();
  signalled_ = true;
  wake_up_.notify_one();
  return static_cast<int>(entries.size());
}

uint64_t CQueueDB::replayJournal(const JournalContents& found) {
  pqtal::MutexLock lock(mutex_);
  if (found.entry_count == 0) return 0;
  if (journaled_count_ == 0) journaled_from_ = found.first_sequence;
  journaled_count_ += found.entry_count;
  journaled_replayed_ += found.entry_count;
  queued_count_ += found.entry_count;
  signalled_ = true;
  wake_up_.notify_one();
  return found.entry_count;
}

void CQueueDB::setMemoryLimit(size_t bytes) {
  pqtal::MutexLock lock(mutex_);
  memory_limit_ = bytes;
}

size_t CQueueDB::memoryBytes() const {
  pqtal::MutexLock lock(mutex_);
  return memory_bytes_;
}

size_t CQueueDB::peakMemoryBytes() const {
  pqtal::MutexLock lock(mutex_);
  return peak_memory_bytes_;
}

void CQueueDB::refill() {
  pqtal::MutexLock reading(refill_mutex_);
  JournalWriter* journal = nullptr;
  uint64_t from = 0;
  uint64_t count = 0;
  size_t room = 0;
  bool empty = false;
  {
    pqtal::MutexLock lock(mutex_);
    if (journaled_count_ == 0 || journal_ == nullptr || spooled_) return;
    // Read in larger steps than one statement at a time.
    if (!queue_.empty() && memory_bytes_ > memory_limit_ / 2) return;
    journal = journal_;
    from = journaled_from_;
    count = journaled_count_;
    room = memory_limit_ - std::min(memory_limit_, memory_bytes_);
    empty = queue_.empty();
  }
  const std::string& directory = journal->settings().directory;
  if (!cursor_) cursor_ = std::make_unique<JournalCursor>(directory);
  std::vector<QueuedStatement> read;
  size_t bytes = 0;
  std::string error;
  while (read.size() < count) {
    const JournalEntry* entry = cursor_->peek(from, &error);
    if (entry == nullptr) break;
    BWString text(entry->text, BWString::kUtf8);
    const size_t size = footprint(text);
    // At least one when nothing is in memory, however long.
    if (bytes + size > room && !(empty && read.empty())) break;
    bytes += size;
    read.emplace_back(std::move(text), 0, entry->sequence);
    from = entry->sequence + 1;
    cursor_->consume();
  }
  if (read.size() < count && !error.empty()) {
    // The statements stay in the journal (the next start replays them);
    // reading is tried again at the next wake-up.
    cursor_.reset();
    if (!refill_failed_) {
      refill_failed_ = true;
      pqtal::ReportEvent(*BLog::GetDefault(), u"CQueueDB::refill", pqtal::events::kJournalFailed,
                         directory, error);
    }
  } else {
    refill_failed_ = false;
  }
  if (read.empty()) return;
  pqtal::MutexLock lock(mutex_);
  for (QueuedStatement& statement : read) {
    if (journaled_replayed_ > 0) {
      statement.attempt = kReplayedAttempt;
      --journaled_replayed_;
    }
    holdLocked(std::move(statement));
  }
  journaled_count_ -= read.size();
  journaled_from_ = from;
}

void CQueueDB::setJournalFloor(uint64_t mark) {
  JournalWriter* journal = nullptr;
  {
    pqtal::MutexLock lock(mutex_);
    journal = journal_;
  }
  // A failure is reported by the journal, which then refuses every append.
  if (journal != nullptr) journal->skipTo(mark + 1);
  pqtal::MutexLock lock(mutex_);
  journal_floor_known_ = true;
  written_.notify_all();
}

bool CQueueDB::get(BWString& statement) {
  BLog* log = BLog::GetDefault();
  log->Debug(1, kGetLabel, u"ENTRY\n");
  refill();
  bool found = false;
  JournalWriter* journal = nullptr;
  uint64_t written = 0;
  {
    LoggedLock lock(mutex_, kGetLabel);
    statement.clear();
    if (!queue_.empty()) {
      statement = std::move(queue_.front().text);
      journal = journal_;
      written = queue_.front().sequence;
      memory_bytes_ -= footprint(statement);
      queue_.pop_front();
      ++finished_count_;
      written_.notify_all();
      found = true;
    }
  }
  if (journal != nullptr && written != 0) journal->cut(written);
  log->Debug(2, kGetLabel, u"END\n");
  return found;
}

void CQueueDB::dump() const {
  std::deque<QueuedStatement> copy;
  JournalWriter* journal = nullptr;
  uint64_t journaled = 0;
  uint64_t journaled_from = 0;
  size_t memory = 0;
  {
    pqtal::MutexLock lock(mutex_);
    copy = queue_;
    journal = journal_;
    journaled = journaled_count_;
    journaled_from = journaled_from_;
    memory = memory_bytes_;
  }
  const uint64_t total = copy.size() + journaled;
  BLog* log = BLog::GetDefault();
  pqtal::ReportEvent(*log, kDumpLabel, pqtal::events::kQueueDump, static_cast<int>(total));
  if (journal != nullptr) {
    const uint64_t oldest = !copy.empty()   ? copy.front().sequence
                            : journaled > 0 ? journaled_from
                                            : journal->nextSequence();
    log->Debug(1, kDumpLabel,
               u"Statement journal: %d entries not yet written, oldest %I64u, next %I64u, "
               u"%I64u bytes in %d segments\n",
               static_cast<int>(total), oldest, journal->nextSequence(), journal->diskBytes(),
               static_cast<int>(journal->segmentCount()));
    log->Debug(1, kDumpLabel,
               u"%d statements (%I64u bytes) are held in memory, %I64u only in the journal\n",
               static_cast<int>(copy.size()), static_cast<uint64_t>(memory), journaled);
    journal->reportUsage();
  }
  if (log->IsEnabled(9)) {
    int position = 0;
    for (const QueuedStatement& statement : copy) {
      log->Debug(9, kDumpLabel, u"Query #%d is <%s>\n", position++, statement.text);
    }
    if (journal != nullptr && journaled > 0) {
      dumpJournaled(journal, journaled_from, journaled, position);
    }
  }
}

void CQueueDB::dumpJournaled(JournalWriter* journal, uint64_t from, uint64_t count,
                             int position) const {
  BLog* log = BLog::GetDefault();
  // A cursor of its own: the writer's stays where it is.
  JournalCursor cursor(journal->settings().directory);
  std::string error;
  for (uint64_t i = 0; i < count; ++i) {
    const JournalEntry* entry = cursor.peek(from, &error);
    if (entry == nullptr) {
      // Written and cut meanwhile, or unreadable.
      log->Debug(9, kDumpLabel, u"The other %I64u queued statements cannot be read: %S\n",
                 count - i, error);
      return;
    }
    log->Debug(9, kDumpLabel, u"Query #%d is <%s>\n", position++,
               BWString(entry->text, BWString::kUtf8));
    from = entry->sequence + 1;
    cursor.consume();
  }
}

void CQueueDB::stop() {
  pqtal::MutexLock lock(mutex_);
  stopped_ = true;
  signalled_ = true;
  wake_up_.notify_all();
}

bool CQueueDB::peekGroup(std::vector<QueuedStatement>& group, size_t limit) {
  group.clear();
  refill();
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
  JournalWriter* journal = nullptr;
  uint64_t written = 0;
  {
    pqtal::MutexLock lock(mutex_);
    if (spooled_) return;
    const size_t removed = std::min(count, queue_.size());
    if (removed > 0) {
      journal = journal_;
      written = queue_[removed - 1].sequence;
    }
    for (size_t i = 0; i < removed; ++i) memory_bytes_ -= footprint(queue_[i].text);
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(removed));
    finished_count_ += removed;
    if (removed > 0) written_.notify_all();
  }
  // Everything up to it is in the database (or was rejected and reported).
  if (journal != nullptr && written != 0) journal->cut(written);
}

uint64_t CQueueDB::writeMark() const {
  pqtal::MutexLock lock(mutex_);
  return queued_count_;
}

bool CQueueDB::waitUntilWritten(uint64_t mark, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pqtal::MutexLock lock(mutex_);
  for (;;) {
    const bool done = finished_count_ >= mark && (journal_ == nullptr || journal_floor_known_);
    if (done || spooled_) return done;
    if (lock.waitUntil(written_, deadline) == std::cv_status::timeout) {
      return finished_count_ >= mark && (journal_ == nullptr || journal_floor_known_);
    }
  }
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
  return queue_.size() + static_cast<size_t>(journaled_count_);
}

int CQueueDB::spoolPending(const std::string& path) {
  BLog* log = BLog::GetDefault();
  {
    pqtal::MutexLock lock(mutex_);
    if (journal_ != nullptr) {
      // Everything queued is in the journal, which the next start replays.
      spooled_ = true;
      wake_up_.notify_all();
      written_.notify_all();
      const int left = static_cast<int>(queue_.size() + journaled_count_);
      log->Debug(1, kSpoolLabel, u"%d statements are left to the statement journal.\n", left);
      return left;
    }
  }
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
    memory_bytes_ = 0;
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
    for (const QueuedStatement& statement : pending) memory_bytes_ += footprint(statement.text);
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
  JournalWriter* journal = this->journal();
  if (journal != nullptr && !spooled.empty()) {
    // Into the journal first, so that the file can go once they are
    // durable; behind what the journal held already.
    std::vector<std::string> texts;
    texts.reserve(spooled.size());
    for (const QueuedStatement& statement : spooled) {
      texts.push_back(statement.text.empty() ? std::string() : statement.text.ToUTF8());
    }
    pqtal::MutexLock lock(mutex_);
    uint64_t last = 0;
    if (journal->append(texts, &last) != JournalWriter::Append::kAppended) return -1;
    std::vector<BWString> statements;
    statements.reserve(spooled.size());
    for (QueuedStatement& statement : spooled) statements.push_back(std::move(statement.text));
    queueJournaled(statements, last + 1 - spooled.size());
    queued_count_ += spooled.size();
    signalled_ = true;
    wake_up_.notify_one();
  } else {
    pqtal::MutexLock lock(mutex_);
    for (const QueuedStatement& statement : spooled) memory_bytes_ += footprint(statement.text);
    peak_memory_bytes_ = std::max(peak_memory_bytes_, memory_bytes_);
    queue_.insert(queue_.begin(), spooled.begin(), spooled.end());
    queued_count_ += spooled.size();
    signalled_ = true;
    wake_up_.notify_one();
  }
  if (journal != nullptr && !spooled.empty() && !journal->sync(journal->nextSequence() - 1)) {
    return -1;  // queued, but the file stays until the journal holds them
  }
  if (result == SpoolReadResult::kComplete) pqtal::platform::RemoveFile(path);
  pqtal::ReportEvent(*log, kLoadLabel, pqtal::events::kSpoolRequeued,
                     static_cast<int>(spooled.size()));
  return static_cast<int>(spooled.size());
}
