// JournalWriter: appends statements to the journal directory and makes them
// durable before a request is answered, with one sync shared by every
// request that waits at the same time (group commit).
//
//   JournalSettings settings{dir, JournalSyncPolicy::kEveryRequest};
//   JournalContents found;                       // entries to replay
//   auto journal = JournalWriter::open(settings, &found, &error);
//   uint64_t last = 0;
//   if (journal->append({text1, text2}, &last) == JournalWriter::Append::kAppended &&
//       journal->sync(last)) { /* answer 0 */ }
//   ...
//   journal->cut(writtenUpTo);                   // drops segments behind it
//
// Sync policies: kEveryRequest, sync returns once the entries are on disk
// (fdatasync); concurrent callers find a sync running, wait for it and, if
// their entries came after it started, one of them runs the next one for
// all. That one first waits a short while (at most half the last sync's
// time, measured from its end) for the callers the last sync answered to
// come back: clients that send their next request as soon as they are
// answered would otherwise split into two groups that take turns, each
// waiting for the other's sync before its own, and half the clients would
// be in each sync instead of all of them. kInterval, sync returns at once and a thread of the writer syncs
// every `interval` (a crash loses at most that window). kOff, nothing is
// synced (the operating system writes when it likes: a killed process loses
// nothing, a power cut may).
//
// Segments: appends go to the newest segment until it passes
// `segment_bytes`, then to a new one (the old one synced first). cut
// removes the segments whose every entry is at or below the given number.
// The journal's disk use (every segment's length) is bounded by
// `disk_limit`: an append that would pass it is refused (kFull; MAJOR
// DORUR240 once until it is below again).
//
// Thread-safety: every member may be called from any thread.

#ifndef PQTAL_SERVER_PERSISTENCE_QUEUE_JOURNAL_WRITER_H_
#define PQTAL_SERVER_PERSISTENCE_QUEUE_JOURNAL_WRITER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/thread_annotations.h"
#include "server/persistence/queue/journal_reader.h"

enum class JournalSyncPolicy { kEveryRequest, kInterval, kOff };

// The policy's name for the start-up event: "every request", "every N ms",
// "off".
std::string journalSyncPolicyText(JournalSyncPolicy policy, std::chrono::milliseconds interval);

struct JournalSettings {
  std::string directory;
  JournalSyncPolicy policy = JournalSyncPolicy::kEveryRequest;
  std::chrono::milliseconds interval{100};  // for kInterval
  uint64_t disk_limit = 1ull << 30;         // bytes of every segment together
  uint64_t segment_bytes = 8u << 20;        // a segment is closed once it passes this
                                            // (at most disk_limit / 8)
};

class JournalWriter {
 public:
  enum class Append { kAppended, kFull, kFailed };

  // Reads the journal in `settings.directory` (created when missing) into
  // *found, cuts a damaged tail off its newest segment and opens it for
  // appending; new entries continue the numbering. Null, with a reason in
  // *error, when the directory cannot be read or written.
  static std::unique_ptr<JournalWriter> open(const JournalSettings& settings,
                                             JournalContents* found, std::string* error);
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // Appends `texts` as consecutive entries in one write; *last receives the
  // number of the last one. kFull when the disk limit would be passed,
  // kFailed when the file cannot be written (MAJOR DORUR240); nothing is
  // appended then.
  Append append(const std::vector<std::string>& texts, uint64_t* last);
  // Per the policy, returns once every entry up to `sequence` is durable
  // (kEveryRequest) or at once. False when a sync failed (DORUR240): the
  // entries may not be durable; after that every append and sync fails
  // until the journal is opened again.
  bool sync(uint64_t sequence);
  // Every entry up to `sequence` is in the database: removes the segments
  // that hold nothing after it (never the one being appended to).
  void cut(uint64_t sequence);
  // Makes the next entry's number at least `next` (a new segment starts
  // there), so that the numbering never falls behind what the database
  // says it has written, e.g. after the journal directory was lost. False
  // when the new segment cannot be created (DORUR240).
  bool skipTo(uint64_t next);

  // The number the next entry gets.
  uint64_t nextSequence() const;
  // The highest entry known to be durable.
  uint64_t durableSequence() const;
  // The syncs run so far (each fdatasync of a segment), for measuring how
  // many requests share one.
  uint64_t syncCount() const;
  // The time those syncs took together.
  std::chrono::nanoseconds syncTime() const;
  uint64_t diskBytes() const;
  size_t segmentCount() const;
  // INFO DORUR322 with the disk use.
  void reportUsage() const;
  const JournalSettings& settings() const { return settings_; }

 private:
  struct Segment {
    std::string path;
    uint64_t first = 0;
    uint64_t last = 0;  // 0 while empty
    uint64_t bytes = 0;
  };

  explicit JournalWriter(JournalSettings settings);
  // Opens a new segment for `first` with its header; the current one is
  // synced first. Under mutex_.
  bool startSegment(uint64_t first, std::string* error) PQTAL_REQUIRES(mutex_);
  bool syncNow(std::shared_ptr<pqtal::platform::UniqueFd> fd, uint64_t target)
      PQTAL_EXCLUDES(mutex_);
  // As the caller about to run the next sync: waits until the callers that
  // were in sync when the last one ended are back, or its time is up.
  void gatherFollowers(pqtal::MutexLock& hold) PQTAL_REQUIRES(mutex_);
  void flushEvery();

  const JournalSettings settings_;
  mutable pqtal::Mutex mutex_;
  std::condition_variable synced_;
  std::condition_variable stop_;
  std::deque<Segment> segments_ PQTAL_GUARDED_BY(mutex_);
  std::shared_ptr<pqtal::platform::UniqueFd> current_ PQTAL_GUARDED_BY(mutex_);
  uint64_t next_ PQTAL_GUARDED_BY(mutex_) = 1;
  uint64_t durable_ PQTAL_GUARDED_BY(mutex_) = 0;
  uint64_t bytes_ PQTAL_GUARDED_BY(mutex_) = 0;
  bool syncing_ PQTAL_GUARDED_BY(mutex_) = false;
  // Group commit: the entries sync's callers wait for that are not durable
  // yet (the last of each caller's), how many callers the last sync served
  // or left waiting, when it ended and how long it took.
  std::condition_variable arrived_;
  std::multiset<uint64_t> waiting_ PQTAL_GUARDED_BY(mutex_);
  size_t waiting_at_last_end_ PQTAL_GUARDED_BY(mutex_) = 0;
  std::chrono::steady_clock::time_point last_end_ PQTAL_GUARDED_BY(mutex_);
  std::chrono::steady_clock::duration last_sync_time_ PQTAL_GUARDED_BY(mutex_){};
  uint64_t syncs_ PQTAL_GUARDED_BY(mutex_) = 0;
  std::chrono::steady_clock::duration sync_time_ PQTAL_GUARDED_BY(mutex_){};
  bool full_reported_ PQTAL_GUARDED_BY(mutex_) = false;
  bool stopping_ PQTAL_GUARDED_BY(mutex_) = false;
  // After a failed fdatasync the kernel may have dropped the pages it could
  // not write and a later sync can report success all the same: the
  // journal takes nothing more and every sync fails from then on.
  bool sync_failed_ PQTAL_GUARDED_BY(mutex_) = false;
  std::thread flusher_;
};

#endif  // PQTAL_SERVER_PERSISTENCE_QUEUE_JOURNAL_WRITER_H_
