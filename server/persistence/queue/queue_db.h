// CQueueDB: the process-wide first-in-first-out queue of SQL statement
// texts that the database writer thread (db_writer_thread.h) executes.
//
// Request handlers put complete statements and go on without waiting for
// the database; the writer is the only consumer. Without a journal the
// queue lives in memory only; what is still queued at shutdown can be
// written to a spool file (spoolPending) and put back at the head at the
// next start (loadSpool).
//
// With a statement journal attached (attachJournal), put appends a
// request's statements to the journal (one append) before they are queued and returns once the
// journal's sync policy says it is durable, so that a request is answered
// only when its statements survive a crash of the process (and, syncing
// every request, of the machine). The writer's progress cuts the journal;
// at start-up the host puts back what the journal holds (replayJournal) and
// the writer leaves out what its commit mark shows is written already. A
// journal that is full or cannot be written refuses the statement: put
// throws CQueueDB::Refused and nothing is queued.
//
// Memory during a database outage: with a journal, the statements held in
// memory are bounded by a byte limit (setMemoryLimit). A statement that
// would pass it is only in the journal, and so is every one after it while
// any such statement waits; the consumer's side (peekGroup, get) reads them
// back from the journal in order (JournalCursor) as the writer frees
// memory. The start-up replay (replayJournal with the journal's contents)
// is read back the same way. size(), writeMark() and dump() count both.
// Without a journal every statement is held in memory, without a bound.
//
// Wake-up: each put and stop signal an auto-reset event (a flag under the
// queue lock with a condition variable); waitForWork returns once per
// signal, or at once when a signal came while nobody waited, and resets it.
//
// Thread-safety: every operation may be called from any thread. The queue
// lock is held only for one append, removal or copy, never while a statement
// runs or a line is logged to a file of the database layer.

#ifndef PQTAL_SERVER_PERSISTENCE_QUEUE_QUEUE_DB_H_
#define PQTAL_SERVER_PERSISTENCE_QUEUE_QUEUE_DB_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/string/bwstring.h"
#include "platform/thread_annotations.h"
#include "server/persistence/queue/journal_format.h"
#include "server/persistence/queue/journal_reader.h"
#include "server/persistence/queue/queued_statement.h"

class JournalWriter;

class CQueueDB {
 public:
  // The process's queue, created on first use (safe against two threads
  // asking at once); never destroyed.
  static CQueueDB& getInstance();

  // A queue of its own, for tests and tools; the server uses getInstance.
  CQueueDB() = default;
  CQueueDB(const CQueueDB&) = delete;
  CQueueDB& operator=(const CQueueDB&) = delete;

  // What put throws when the journal refuses a statement (full, or it
  // cannot be written or synced; reported by the journal).
  class Refused : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  // Appends a copy of `statement` and signals the wake-up event; with a
  // journal, appends it there first and waits for its sync (see above).
  // Throws std::bad_alloc when the copy fails (the lock is released) and
  // Refused when the journal refuses it.
  void put(const BvkStd::BWString& statement);
  // The statements of one request, in their order: one append to the
  // journal and one wait for its sync for all of them; refused as a whole
  // (nothing is queued) when the journal refuses them.
  void put(const std::vector<BvkStd::BWString>& statements);

  // The journal that put writes to, which the queue does not own; it must
  // outlive every use of the queue. For the host, before the first put.
  void attachJournal(JournalWriter* journal);
  JournalWriter* journal() const;
  // Puts `entries`, read from the journal at start-up, at the tail of the
  // queue in their order, each marked as replayed (the writer leaves out
  // the ones its commit mark covers), and signals the wake-up event.
  // Returns the number queued.
  int replayJournal(const std::vector<JournalEntry>& entries);
  // The same for every entry of the attached journal's segments as read at
  // its opening (JournalContents with load_entries false): they are read
  // back from the journal as memory frees, not loaded now. For the host,
  // before anything else is queued. Returns the number queued.
  uint64_t replayJournal(const JournalContents& found);
  // The most bytes of statements held in memory with a journal (at least
  // one statement is, however long); default kDefaultMemoryLimit.
  static constexpr size_t kDefaultMemoryLimit = size_t{64} << 20;
  void setMemoryLimit(size_t bytes);
  // The bytes of the statements held in memory now and at most so far (a
  // statement counts its UTF-16 text and its entry).
  size_t memoryBytes() const;
  size_t peakMemoryBytes() const;
  // For the writer, once it has read its commit mark `mark`: the journal's
  // numbering goes on above it (it may have been reset, e.g. a lost
  // journal directory) and waitUntilWritten may report success.
  void setJournalFloor(uint64_t mark);
  // The attempt mark of a replayed journal entry.
  static constexpr uint64_t kReplayedAttempt = 1;
  // Clears `statement`; if the queue is not empty, moves the head entry
  // into it, removes it and returns true.
  bool get(BvkStd::BWString& statement);
  // Reports the number of queued statements (INFO event DORUR999) and, with
  // DEBUG level 9, each one, oldest first. The queue is not changed.
  void dump() const;
  // Sets the stop flag and signals the wake-up event.
  void stop();

  // For the writer, which leaves statements in the queue until they have
  // taken effect, so that a statement waiting for the database is still
  // queued (and spooled) while it waits.
  //
  // peekGroup: copies of up to `limit` statements from the head, all with
  // the same attempt mark (queued_statement.h), after reading statements
  // that wait in the journal back into memory as far as they fit; false
  // when empty or spooled. markAttempt: sets the attempt mark of the first `count`
  // statements (0: known not to have taken effect). removeHead: removes the
  // first `count`. Both do nothing once the queue is spooled.
  bool peekGroup(std::vector<QueuedStatement>& group, size_t limit);
  void markAttempt(size_t count, uint64_t attempt);
  void removeHead(size_t count = 1);
  // Blocks until the wake-up event is signalled, then resets it.
  void waitForWork();
  // Waits `pause` or until the queue is spooled; false once spooled.
  bool pauseUnlessSpooled(std::chrono::milliseconds pause);
  bool isStopped() const;
  bool isSpooled() const;
  size_t size() const;

  // Ordering of synchronous work against the queue. writeMark is the
  // number of statements queued so far (put and loadSpool); the writer
  // finishes them in that order (removeHead, get). waitUntilWritten blocks
  // until every statement up to `mark` is finished (written, or rejected
  // and reported by the writer): true then; false when `timeout` passes
  // first or the queue is spooled (a spooled statement is not in the
  // database). Spool loads are expected before any mark is taken. With a
  // journal it also waits until the writer has read its commit mark.
  uint64_t writeMark() const;
  bool waitUntilWritten(uint64_t mark, std::chrono::milliseconds timeout);

  // With a journal, nothing is written to `path` (the statements are in
  // the journal already): the queue is marked spooled and the number of
  // statements left is returned.
  // Otherwise moves every queued statement to the spool file `path`, attempt marks
  // included (statements of an older spool there are kept ahead of them,
  // without their marks: a mark can only be judged before the writer of a
  // later run commits anything) and marks the queue spooled:
  // the writer runs nothing more. For the host, after its wait for the
  // writer ended with statements left. Returns the number written, or -1
  // when the file cannot be written (the statements then stay queued).
  int spoolPending(const std::string& path);
  // Puts the statements of the spool file `path` at the head of the queue,
  // in their order and with their attempt marks, signals the wake-up event and removes the file. For the
  // host, before it starts the writer. Returns the number loaded (0 without
  // a file), or -1 when the file is unreadable (it is left in place). A
  // damaged file gives the statements before the damage and is renamed to
  // "<path>.bad" for inspection. With a journal the statements are appended
  // to it (after what replayJournal queued) and synced before the file is
  // removed; their attempt marks belong to the writer without a journal
  // and are dropped (a group that was being written at that shutdown may
  // run twice rather than never). -1 too when the journal refuses them.
  int loadSpool(const std::string& path);

 private:
  // put with the copies made (before the lock: a failing copy leaves
  // nothing queued); moved into the queue.
  void putCopies(std::vector<BvkStd::BWString> copies);
  // Queues statements appended to the journal from `first_sequence` on:
  // in memory while they fit, else only in the journal (see above).
  void queueJournaled(std::vector<BvkStd::BWString>& statements, uint64_t first_sequence)
      PQTAL_REQUIRES(mutex_);
  // Adds `statement` at the tail of queue_ with its memory.
  void holdLocked(QueuedStatement statement) PQTAL_REQUIRES(mutex_);
  // Reads statements that are only in the journal back into memory, as
  // far as they fit, once memory is at most half used. For the consumer's
  // side; takes refill_mutex_, then mutex_ for short moments.
  void refill() PQTAL_EXCLUDES(mutex_, refill_mutex_);
  // Logs, with DEBUG level 9, the statements that are only in the journal
  // (dump), from `from` on.
  void dumpJournaled(JournalWriter* journal, uint64_t from, uint64_t count, int position) const;

  // Serialises refill (the cursor and its reads); taken before mutex_.
  mutable pqtal::Mutex refill_mutex_;
  std::unique_ptr<JournalCursor> cursor_ PQTAL_GUARDED_BY(refill_mutex_);
  bool refill_failed_ PQTAL_GUARDED_BY(refill_mutex_) = false;  // reported until it works again
  mutable pqtal::Mutex mutex_;
  std::condition_variable wake_up_;
  std::condition_variable written_;  // signalled when statements are finished or spooled
  bool signalled_ PQTAL_GUARDED_BY(mutex_) = false;  // the auto-reset event's state
  bool stopped_ PQTAL_GUARDED_BY(mutex_) = false;
  bool spooled_ PQTAL_GUARDED_BY(mutex_) = false;
  std::deque<QueuedStatement> queue_ PQTAL_GUARDED_BY(mutex_);
  uint64_t queued_count_ PQTAL_GUARDED_BY(mutex_) = 0;    // statements ever queued
  uint64_t finished_count_ PQTAL_GUARDED_BY(mutex_) = 0;  // of those, finished by the writer
  JournalWriter* journal_ PQTAL_GUARDED_BY(mutex_) = nullptr;
  bool journal_floor_known_ PQTAL_GUARDED_BY(mutex_) = false;
  size_t memory_limit_ PQTAL_GUARDED_BY(mutex_) = kDefaultMemoryLimit;
  size_t memory_bytes_ PQTAL_GUARDED_BY(mutex_) = 0;  // of the statements in queue_
  size_t peak_memory_bytes_ PQTAL_GUARDED_BY(mutex_) = 0;
  // Statements only in the journal, behind those of queue_: how many, the
  // journal number to read them from, and how many of the first of them
  // are replayed entries (they carry kReplayedAttempt).
  uint64_t journaled_count_ PQTAL_GUARDED_BY(mutex_) = 0;
  uint64_t journaled_from_ PQTAL_GUARDED_BY(mutex_) = 0;
  uint64_t journaled_replayed_ PQTAL_GUARDED_BY(mutex_) = 0;
};

#endif  // PQTAL_SERVER_PERSISTENCE_QUEUE_QUEUE_DB_H_
