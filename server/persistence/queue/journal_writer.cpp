#include "server/persistence/queue/journal_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

#include "common/log/log.h"
#include "server/core/event_codes.h"
#include "server/persistence/queue/journal_format.h"

using pqtal::platform::UniqueFd;

namespace {

constexpr char16_t kLabel[] = u"JournalWriter";
// The journal holds statements with the callers' data: owner only.
constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kSegmentMode = 0600;
// The longest a sync's leader waits for the callers of the last sync to
// come back, however slow the disk.
constexpr std::chrono::milliseconds kLongestGather{2};

std::string systemError(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::string journalSyncPolicyText(JournalSyncPolicy policy, std::chrono::milliseconds interval) {
  switch (policy) {
    case JournalSyncPolicy::kEveryRequest:
      return "every request";
    case JournalSyncPolicy::kInterval:
      return "every " + std::to_string(interval.count()) + " ms";
    case JournalSyncPolicy::kOff:
      break;
  }
  return "off";
}

JournalWriter::JournalWriter(JournalSettings settings) : settings_(std::move(settings)) {}

JournalWriter::~JournalWriter() {
  {
    pqtal::MutexLock hold(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  if (flusher_.joinable()) flusher_.join();
}

std::unique_ptr<JournalWriter> JournalWriter::open(const JournalSettings& settings,
                                                   JournalContents* found, std::string* error) {
  if (!pqtal::platform::MakeDirectories(settings.directory, kDirectoryMode, kDirectoryMode)) {
    *error = systemError("cannot create", settings.directory);
    return nullptr;
  }
  if (!readJournalDirectory(settings.directory, found, error)) return nullptr;
  // The segment being appended to is never cut: with segments as large as
  // the disk limit a full journal could never be freed again.
  JournalSettings adjusted = settings;
  adjusted.segment_bytes =
      std::max<uint64_t>(1, std::min(settings.segment_bytes, settings.disk_limit / 8));
  std::unique_ptr<JournalWriter> journal(new JournalWriter(adjusted));
  {
    pqtal::MutexLock hold(journal->mutex_);
    uint64_t next = 1;
    for (const JournalSegment& segment : found->segments) next = std::max(next, segment.first);
    if (found->entry_count > 0) next = std::max(next, found->last_sequence + 1);
    journal->next_ = next;
    journal->durable_ = next - 1;  // what was read is on disk
    for (size_t i = 0; i < found->segments.size(); ++i) {
      const JournalSegment& read = found->segments[i];
      const bool newest = i + 1 == found->segments.size();
      if (newest && read.good_bytes < kJournalHeader.size()) {
        // Cut inside its header: it holds nothing; a new segment follows.
        pqtal::platform::RemoveFile(read.path);
        break;
      }
      Segment segment;
      segment.path = read.path;
      segment.first = read.first;
      segment.last = read.entries == 0 ? 0 : read.first + read.entries - 1;
      segment.bytes = read.file_bytes;
      if (newest) {
        auto fd = std::make_shared<UniqueFd>(
            pqtal::platform::OpenForAppend(read.path, kSegmentMode));
        if (!fd->valid()) {
          *error = systemError("cannot open", read.path);
          return nullptr;
        }
        if (read.good_bytes < read.file_bytes) {
          // The damaged tail (reported by the reader) goes before anything
          // is appended behind it.
          if (!pqtal::platform::TruncateFile(fd->get(), read.good_bytes) ||
              !pqtal::platform::SyncFileData(fd->get())) {
            *error = systemError("cannot cut", read.path);
            return nullptr;
          }
          segment.bytes = read.good_bytes;
        }
        journal->current_ = std::move(fd);
      }
      journal->bytes_ += segment.bytes;
      journal->segments_.push_back(std::move(segment));
    }
    if (!journal->current_ && !journal->startSegment(journal->next_, error)) return nullptr;
  }
  if (settings.policy == JournalSyncPolicy::kInterval) {
    JournalWriter* self = journal.get();
    journal->flusher_ = std::thread([self] { self->flushEvery(); });
  }
  return journal;
}

bool JournalWriter::startSegment(uint64_t first, std::string* error) {
  if (current_ && !pqtal::platform::SyncFileData(current_->get())) {
    *error = systemError("cannot sync", segments_.back().path);
    return false;
  }
  if (current_) durable_ = next_ - 1;
  Segment segment;
  segment.path = settings_.directory + "/" + journalSegmentName(first);
  segment.first = first;
  auto fd = std::make_shared<UniqueFd>(pqtal::platform::OpenForAppend(segment.path, kSegmentMode));
  if (!fd->valid() || !pqtal::platform::WriteAll(fd->get(), kJournalHeader) ||
      !pqtal::platform::SyncFileData(fd->get()) ||
      !pqtal::platform::SyncDirectory(settings_.directory)) {
    *error = systemError("cannot create", segment.path);
    return false;
  }
  segment.bytes = kJournalHeader.size();
  bytes_ += segment.bytes;
  segments_.push_back(std::move(segment));
  current_ = std::move(fd);
  return true;
}

JournalWriter::Append JournalWriter::append(const std::vector<std::string>& texts,
                                            uint64_t* last) {
  std::string record;
  {
    pqtal::MutexLock hold(mutex_);
    if (sync_failed_) return Append::kFailed;
    uint64_t sequence = next_;
    for (const std::string& text : texts) {
      if (text.size() > kJournalLargestText) {
        pqtal::ReportEvent(*BvkStd::BLog::GetDefault(), kLabel, pqtal::events::kJournalFailed,
                           settings_.directory, std::string("a statement is too long"));
        return Append::kFailed;
      }
      appendJournalRecord(sequence++, text, record);
    }
    if (bytes_ + record.size() > settings_.disk_limit) {
      if (!full_reported_) {
        full_reported_ = true;
        pqtal::ReportEvent(*BvkStd::BLog::GetDefault(), kLabel, pqtal::events::kJournalFull,
                           settings_.directory, settings_.disk_limit);
      }
      return Append::kFull;
    }
    std::string error;
    if (segments_.back().bytes >= settings_.segment_bytes && !startSegment(next_, &error)) {
      pqtal::ReportEvent(*BvkStd::BLog::GetDefault(), kLabel, pqtal::events::kJournalFailed,
                         settings_.directory, error);
      return Append::kFailed;
    }
    if (!pqtal::platform::WriteAll(current_->get(), record)) {
      const std::string reason = systemError("cannot write", segments_.back().path);
      // A partial record would hide everything appended after it.
      pqtal::platform::TruncateFile(current_->get(), segments_.back().bytes);
      pqtal::ReportEvent(*BvkStd::BLog::GetDefault(), kLabel, pqtal::events::kJournalFailed,
                         settings_.directory, reason);
      return Append::kFailed;
    }
    segments_.back().bytes += record.size();
    bytes_ += record.size();
    if (!texts.empty()) segments_.back().last = sequence - 1;
    next_ = sequence;
    *last = sequence - 1;
  }
  return Append::kAppended;
}

bool JournalWriter::sync(uint64_t sequence) {
  if (settings_.policy != JournalSyncPolicy::kEveryRequest) return true;
  {
    pqtal::MutexLock hold(mutex_);
    if (durable_ >= sequence) return true;
    waiting_.insert(sequence);
  }
  arrived_.notify_one();
  for (;;) {
    std::shared_ptr<UniqueFd> fd;
    uint64_t target = 0;
    {
      pqtal::MutexLock hold(mutex_);
      // A sync already running may cover these entries; if not, the next
      // one is run by whoever wakes first, for everyone waiting.
      while (durable_ < sequence && syncing_) hold.wait(synced_);
      if (durable_ >= sequence || sync_failed_) {
        // Durable also when a new segment was started (its predecessor
        // synced): whoever waits for entries up to there is served.
        waiting_.erase(waiting_.begin(), waiting_.upper_bound(durable_));
        if (durable_ >= sequence) return true;
        // A sync failed: this caller leaves unserved.
        const auto mine = waiting_.find(sequence);
        if (mine != waiting_.end()) waiting_.erase(mine);
        return false;
      }
      syncing_ = true;
      gatherFollowers(hold);
      fd = current_;
      target = next_ - 1;
    }
    if (!syncNow(std::move(fd), target)) {
      pqtal::MutexLock hold(mutex_);
      const auto mine = waiting_.find(sequence);
      if (mine != waiting_.end()) waiting_.erase(mine);
      return false;
    }
  }
}

void JournalWriter::gatherFollowers(pqtal::MutexLock& hold) {
  if (waiting_at_last_end_ <= 1) return;
  const auto deadline = last_end_ + std::min<std::chrono::steady_clock::duration>(
                                        last_sync_time_, kLongestGather);
  while (waiting_.size() < waiting_at_last_end_ && !stopping_) {
    if (hold.waitUntil(arrived_, deadline) == std::cv_status::timeout) break;
  }
}

bool JournalWriter::syncNow(std::shared_ptr<UniqueFd> fd, uint64_t target) {
  const auto start = std::chrono::steady_clock::now();
  const bool synced = pqtal::platform::SyncFileData(fd->get());
  const int error = errno;
  {
    pqtal::MutexLock hold(mutex_);
    syncing_ = false;
    ++syncs_;
    last_end_ = std::chrono::steady_clock::now();
    last_sync_time_ = last_end_ - start;
    sync_time_ += last_sync_time_;
    if (synced) {
      durable_ = std::max(durable_, target);
      // The callers served now are expected back soon with their next
      // request, besides those still waiting.
      const auto served = waiting_.upper_bound(durable_);
      const size_t count = static_cast<size_t>(std::distance(waiting_.begin(), served));
      waiting_.erase(waiting_.begin(), served);
      waiting_at_last_end_ = count + waiting_.size();
    } else {
      sync_failed_ = true;
    }
  }
  synced_.notify_all();
  if (!synced) {
    errno = error;
    pqtal::ReportEvent(*BvkStd::BLog::GetDefault(), kLabel, pqtal::events::kJournalFailed,
                       settings_.directory, systemError("cannot sync", settings_.directory));
  }
  return synced;
}

void JournalWriter::flushEvery() {
  for (;;) {
    std::shared_ptr<UniqueFd> fd;
    uint64_t target = 0;
    {
      pqtal::MutexLock hold(mutex_);
      const auto deadline = std::chrono::steady_clock::now() + settings_.interval;
      while (!stopping_) {
        if (hold.waitUntil(stop_, deadline) == std::cv_status::timeout) break;
      }
      if (stopping_) return;
      if (durable_ >= next_ - 1 || syncing_ || sync_failed_) continue;
      syncing_ = true;
      fd = current_;
      target = next_ - 1;
    }
    syncNow(std::move(fd), target);
  }
}

void JournalWriter::cut(uint64_t sequence) {
  std::vector<std::string> gone;
  {
    pqtal::MutexLock hold(mutex_);
    while (segments_.size() > 1) {
      const Segment& oldest = segments_.front();
      // Everything in it is in the database when the next segment starts
      // at or below the first entry still needed.
      if (segments_[1].first > sequence + 1) break;
      gone.push_back(oldest.path);
      bytes_ -= oldest.bytes;
      segments_.pop_front();
    }
    if (bytes_ < settings_.disk_limit) full_reported_ = false;
  }
  for (const std::string& path : gone) pqtal::platform::RemoveFile(path);
}

bool JournalWriter::skipTo(uint64_t next) {
  pqtal::MutexLock hold(mutex_);
  if (next <= next_) return true;
  std::string error;
  if (sync_failed_ || !startSegment(next, &error)) {
    if (!sync_failed_) {
      pqtal::ReportEvent(*BvkStd::BLog::GetDefault(), kLabel, pqtal::events::kJournalFailed,
                         settings_.directory, error);
    }
    return false;
  }
  next_ = next;
  durable_ = std::max(durable_, next - 1);
  return true;
}

uint64_t JournalWriter::nextSequence() const {
  pqtal::MutexLock hold(mutex_);
  return next_;
}

uint64_t JournalWriter::durableSequence() const {
  pqtal::MutexLock hold(mutex_);
  return durable_;
}

uint64_t JournalWriter::syncCount() const {
  pqtal::MutexLock hold(mutex_);
  return syncs_;
}

std::chrono::nanoseconds JournalWriter::syncTime() const {
  pqtal::MutexLock hold(mutex_);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(sync_time_);
}

uint64_t JournalWriter::diskBytes() const {
  pqtal::MutexLock hold(mutex_);
  return bytes_;
}

size_t JournalWriter::segmentCount() const {
  pqtal::MutexLock hold(mutex_);
  return segments_.size();
}

void JournalWriter::reportUsage() const {
  uint64_t bytes = 0;
  int segments = 0;
  {
    pqtal::MutexLock hold(mutex_);
    bytes = bytes_;
    segments = static_cast<int>(segments_.size());
  }
  pqtal::ReportEvent(*BvkStd::BLog::GetDefault(), kLabel, pqtal::events::kJournalUsage,
                     settings_.directory, bytes, segments, settings_.disk_limit);
}
