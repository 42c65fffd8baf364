#include "server/persistence/queue/db_writer_thread.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "common/log/log.h"
#include "platform/process.h"
#include "server/core/event_codes.h"
#include "server/persistence/odbc/odbc_result.h"

using BvkStd::BLog;
using BvkStd::BWString;

namespace {

constexpr char16_t kLabel[] = u"dorurTalDBThread";

// The most statements committed together. A backlog drains in groups, one
// commit each, so the writer catches up faster than it fell behind; the
// database lock is held for a group, which bounds how long a synchronous
// read waits behind it (about 15 to 30 ms of SQLite inserts).
constexpr size_t kLargestGroup = 512;

// Under a steady stream of statements the writer would otherwise commit
// whatever few arrived while it ran the last group: when that group held
// more than one statement and less than a full group is queued, it waits
// this long before it takes the next, so that one commit (and one write of
// the pages the group changed) serves more statements. A lone statement
// (nothing else arriving) runs at once.
constexpr auto kGatherPause = std::chrono::milliseconds(1);

// The writer's state across wake-ups: how it writes, the commit mark it
// has reached, and the outage it may be waiting out.
class Writer {
 public:
  Writer(StatementExecutor& database, CQueueDB& queue, const WriterBackoff& backoff)
      : database_(database), queue_(queue), backoff_(backoff), pause_(backoff.first) {}

  // With a journal, the stored mark is read before anything is queued
  // (setJournalFloor). False when the queue is spooled while the database
  // is away.
  bool start() {
    if (queue_.journal() == nullptr || mode_ != Mode::kUnknown) return true;
    return learnMode(true);
  }

  // Runs everything queued, in order. False once the queue is spooled.
  bool drain() {
    std::vector<QueuedStatement> group;
    for (;;) {
      const size_t limit = mode_ == Mode::kMarked && one_by_one_ == 0 ? kLargestGroup : 1;
      if (gather_ && limit > 1 && !queue_.isStopped() && queue_.size() < limit) {
        std::this_thread::sleep_for(kGatherPause);
      }
      gather_ = false;
      if (!queue_.peekGroup(group, limit)) return !queue_.isSpooled();
      if (mode_ == Mode::kUnknown) {
        if (!learnMode()) return false;
        continue;  // peek again with the group size of the mode
      }
      const bool running = mode_ == Mode::kMarked ? runMarked(group) : runUnmarked(group.front());
      if (!running) return false;
    }
  }

 private:
  enum class Mode { kUnknown, kMarked, kUnmarked };

  // Reads the stored commit mark, which decides how to write. False when
  // the queue is spooled while the database is away, or, `untilIdle`, is
  // stopped with nothing queued (a shutdown before the database was ever
  // reached need not wait for it).
  bool learnMode(bool untilIdle = false) {
    for (;;) {
      uint64_t mark = 0;
      switch (database_.readCommitMark(mark)) {
        case StatementExecutor::MarkStatus::kRead:
          reachable();
          mode_ = Mode::kMarked;
          mark_ = mark;
          queue_.setJournalFloor(mark);
          return true;
        case StatementExecutor::MarkStatus::kUnavailable:
          reachable();
          writeUnmarked();
          queue_.setJournalFloor(0);
          return true;
        case StatementExecutor::MarkStatus::kConnectionLost:
          if (untilIdle && queue_.isStopped() && queue_.size() == 0) return false;
          if (!waitForDatabase(kOdbcNoCommunication)) return false;
          break;
      }
    }
  }

  void writeUnmarked() {
    mode_ = Mode::kUnmarked;
    pqtal::ReportEvent(*BLog::GetDefault(), kLabel, pqtal::events::kNoCommitMark);
  }

  // One group in one transaction with the next commit mark. False when the
  // queue is spooled while the database is away.
  bool runMarked(const std::vector<QueuedStatement>& group) {
    BLog* log = BLog::GetDefault();
    const size_t count = group.size();
    // Statements the last run was writing when it stopped: the stored mark
    // says whether that transaction committed, as long as this run has not
    // moved the mark on.
    const uint64_t earlier = group.front().attempt;
    // Statements of the journal: the stored mark is the journal number of
    // the last statement written, so a replayed one at or below it is in
    // the database already.
    const bool journaled = group.front().sequence != 0;
    if (journaled) {
      size_t written = 0;
      while (written < count && group[written].attempt != 0 && group[written].sequence <= mark_) {
        ++written;
      }
      if (written > 0) {
        log->Debug(1, kLabel,
                   u"%d statements of the journal are in the database already (up to %I64u); "
                   u"they are not run again.\n",
                   static_cast<int>(written), mark_);
        done(written);
        return true;
      }
    } else if (earlier != 0 && !committed_ && earlier <= mark_) {
      log->Debug(1, kLabel,
                 u"%d statements that the last run was writing when it stopped were committed "
                 u"then; they are not run again.\n",
                 static_cast<int>(count));
      done(count);
      return true;
    }
    std::vector<const BWString*> texts;
    texts.reserve(count);
    for (const QueuedStatement& statement : group) texts.push_back(&statement.text);
    // The journal's numbering stays above the stored mark (setJournalFloor),
    // so the group's last number is above it too; a statement numbered
    // before that was known still moves the mark on.
    const uint64_t next = journaled ? std::max(mark_ + 1, group.back().sequence) : mark_ + 1;
    for (;;) {
      // Recorded first, so that a spool taken while the transaction runs
      // knows that its outcome is open.
      queue_.markAttempt(count, next);
      const StatementExecutor::GroupResult result = database_.executeGroup(texts, mark_, next);
      switch (result.kind) {
        case StatementExecutor::GroupResult::kAlreadyCommitted:
          log->Debug(1, kLabel,
                     u"%d statements had been committed before the connection was lost; they "
                     u"are not run again.\n",
                     static_cast<int>(count));
          [[fallthrough]];
        case StatementExecutor::GroupResult::kCommitted:
          reachable();
          mark_ = next;
          committed_ = true;
          done(count);
          gather_ = count > 1;
          return true;
        case StatementExecutor::GroupResult::kRejected:
          reachable();
          queue_.markAttempt(count, 0);
          if (count == 1) {
            reject(group.front().text, result.code);
            done(1);
          } else {
            one_by_one_ = count;  // find the one the database refuses
          }
          return true;
        case StatementExecutor::GroupResult::kConnectionLost:
          // Tried again with the same mark: the database knows whether the
          // transaction took effect.
          if (!waitForDatabase(result.code)) return false;
          break;
        case StatementExecutor::GroupResult::kMarkMoved:
          // Changed by someone else: nothing can be judged from it any more.
          reachable();
          log->Debug(1, kLabel,
                     u"The stored commit mark is %I64u where %I64u or %I64u was expected; "
                     u"reading it again.\n",
                     result.found_mark, mark_, next);
          queue_.markAttempt(count, 0);
          mode_ = Mode::kUnknown;
          return true;
        case StatementExecutor::GroupResult::kMarkUnavailable:
          reachable();
          queue_.markAttempt(count, 0);
          writeUnmarked();
          return true;
      }
    }
  }

  // One statement on its own, when the database keeps no mark. False when
  // the queue is spooled while the database is away.
  bool runUnmarked(const QueuedStatement& statement) {
    for (;;) {
      bool lost = false;
      const OdbcResult code = database_.execute(statement.text, lost);
      if (isStatementSuccess(code) || !lost) {
        reachable();
        if (!isStatementSuccess(code)) reject(statement.text, code);
        done(1);
        return true;
      }
      if (!waitForDatabase(code)) return false;
    }
  }

  // The first `count` statements took effect or were refused.
  void done(size_t count) {
    queue_.removeHead(count);
    one_by_one_ -= std::min(one_by_one_, count);
  }

  void reject(const BWString& statement, OdbcResult code) {
    pqtal::ReportEvent(*BLog::GetDefault(), kLabel, pqtal::events::kStatementFailed,
                       odbcResultMessage(code), statement);
  }

  // After a lost connection: reports the outage when it begins and pauses,
  // longer each time. False when the queue was spooled meanwhile.
  bool waitForDatabase(OdbcResult code) {
    if (failed_attempts_++ == 0) {
      pqtal::ReportEvent(*BLog::GetDefault(), kLabel, pqtal::events::kConnectionLost,
                         odbcResultMessage(code), static_cast<int>(queue_.size()));
      pause_ = backoff_.first;
    }
    if (!queue_.pauseUnlessSpooled(pause_)) return false;
    pause_ = std::min(pause_ * 2, backoff_.longest);
    return true;
  }

  // A call got through: ends the outage, if there was one.
  void reachable() {
    if (failed_attempts_ == 0) return;
    pqtal::ReportEvent(*BLog::GetDefault(), kLabel, pqtal::events::kConnectionResumed,
                       failed_attempts_ + 1, static_cast<int>(queue_.size()));
    failed_attempts_ = 0;
  }

  StatementExecutor& database_;
  CQueueDB& queue_;
  const WriterBackoff backoff_;
  Mode mode_ = Mode::kUnknown;
  uint64_t mark_ = 0;       // the stored commit mark as last seen or set
  bool committed_ = false;  // a group was committed in this run
  bool gather_ = false;     // the last group was a stream's: wait for more
  size_t one_by_one_ = 0;   // statements to run singly after a refused group
  int failed_attempts_ = 0;
  std::chrono::milliseconds pause_;
};

}  // namespace

int dorurTalDBThread(StatementExecutor& database, CQueueDB& queue, WriterBackoff backoff) {
  BLog* log = BLog::GetDefault();
  log->Debug(1, kLabel, u"ENTRY\n");
  if (!pqtal::platform::SetCurrentThreadNiceness(0)) {
    log->Debug(1, kLabel, u"Unable to change dorurTalDBThread priority to NORMAL\n");
  }
  Writer writer(database, queue, backoff);
  if (!writer.start()) {
    log->Debug(1, kLabel, u"END\n");
    return 0;
  }
  for (;;) {
    queue.waitForWork();
    if (log->IsEnabled(2)) {
      log->Debug(2, kLabel, u"No. of SQL Queries in queue are %d\n",
                 static_cast<int>(queue.size()));
    }
    if (!writer.drain()) break;
    if (queue.isSpooled() || (queue.isStopped() && queue.size() == 0)) break;
  }
  log->Debug(1, kLabel, u"END\n");
  return 0;
}
