#include "server/persistence/queue/journal_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/log/log.h"
#include "platform/contained_file.h"
#include "platform/file.h"
#include "server/core/event_codes.h"

namespace {

constexpr char16_t kLabel[] = u"readJournalDirectory";
constexpr char kPrefix[] = "journal-";
constexpr char kSuffix[] = ".wal";
constexpr size_t kDigits = 20;

std::string systemError(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::string journalSegmentName(uint64_t first) {
  char digits[kDigits + 1];
  std::snprintf(digits, sizeof digits, "%020llu", static_cast<unsigned long long>(first));
  return std::string(kPrefix) + digits + kSuffix;
}

bool parseJournalSegmentName(const std::string& name, uint64_t* first) {
  const size_t prefix = sizeof kPrefix - 1;
  const size_t suffix = sizeof kSuffix - 1;
  if (name.size() != prefix + kDigits + suffix || name.compare(0, prefix, kPrefix) != 0 ||
      name.compare(prefix + kDigits, suffix, kSuffix) != 0) {
    return false;
  }
  uint64_t value = 0;
  for (size_t i = prefix; i < prefix + kDigits; ++i) {
    const char c = name[i];
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *first = value;
  return true;
}

bool readJournalDirectory(const std::string& directory, JournalContents* contents,
                          std::string* error) {
  contents->segments.clear();
  contents->entries.clear();
  contents->entry_count = 0;
  contents->first_sequence = 0;
  contents->last_sequence = 0;
  std::vector<std::string> names;
  if (!pqtal::platform::ListDirectory(directory, &names)) {
    if (errno == ENOENT) return true;
    *error = systemError("cannot list", directory);
    return false;
  }
  for (const std::string& name : names) {
    JournalSegment segment;
    if (!parseJournalSegmentName(name, &segment.first)) continue;
    segment.path = directory + "/" + name;
    contents->segments.push_back(segment);
  }
  std::sort(contents->segments.begin(), contents->segments.end(),
            [](const JournalSegment& a, const JournalSegment& b) { return a.first < b.first; });
  for (JournalSegment& segment : contents->segments) {
    pqtal::platform::UniqueFd in = pqtal::platform::OpenForReading(segment.path);
    std::string data;
    if (!in.valid() || !pqtal::platform::ReadAll(in.get(), &data)) {
      *error = systemError("cannot read", segment.path);
      return false;
    }
    std::vector<JournalEntry> entries;
    const JournalParse parse = parseJournal(data, entries);
    segment.entries = parse.entries;
    segment.good_bytes = parse.good_bytes;
    segment.file_bytes = data.size();
    if (parse.tail != JournalParse::Tail::kClean) {
      pqtal::ReportEvent(*BvkStd::BLog::GetDefault(), kLabel, pqtal::events::kJournalTailDropped,
                         segment.path, static_cast<int>(parse.entries),
                         static_cast<uint64_t>(data.size() - parse.good_bytes),
                         static_cast<uint64_t>(parse.good_bytes));
    }
    if (!entries.empty()) {
      if (contents->entry_count == 0) contents->first_sequence = entries.front().sequence;
      contents->last_sequence = entries.back().sequence;
      contents->entry_count += entries.size();
    }
    if (!contents->load_entries) continue;
    for (JournalEntry& entry : entries) contents->entries.push_back(std::move(entry));
  }
  return true;
}

namespace {

// Bytes read from a segment at a time.
constexpr size_t kCursorChunk = 1u << 20;

// The first numbers of the segments in `directory`, ascending.
bool listSegments(const std::string& directory, std::vector<uint64_t>* firsts,
                  std::string* error) {
  std::vector<std::string> names;
  if (!pqtal::platform::ListDirectory(directory, &names)) {
    *error = systemError("cannot list", directory);
    return false;
  }
  firsts->clear();
  for (const std::string& name : names) {
    uint64_t first = 0;
    if (parseJournalSegmentName(name, &first)) firsts->push_back(first);
  }
  std::sort(firsts->begin(), firsts->end());
  return true;
}

}  // namespace

JournalCursor::JournalCursor(std::string directory) : directory_(std::move(directory)) {}

JournalCursor::~JournalCursor() = default;

bool JournalCursor::openSegment(uint64_t first, std::string* error) {
  const std::string path = directory_ + "/" + journalSegmentName(first);
  pqtal::platform::UniqueFd fd = pqtal::platform::OpenForReading(path);
  if (!fd.valid()) {
    *error = systemError("cannot open", path);
    return false;
  }
  fd_ = std::move(fd);
  segment_first_ = first;
  offset_ = kJournalHeader.size();
  buffer_.clear();
  buffer_offset_ = 0;
  peeked_ = false;
  positioned_ = true;
  return true;
}

bool JournalCursor::seek(uint64_t from, std::string* error) {
  positioned_ = false;
  std::vector<uint64_t> firsts;
  if (!listSegments(directory_, &firsts, error)) return false;
  if (firsts.empty()) {
    *error = "no segment in " + directory_;
    return false;
  }
  // The newest segment that starts at or below `from`; the oldest when
  // every one starts above it.
  auto after = std::upper_bound(firsts.begin(), firsts.end(), from);
  const uint64_t first = after == firsts.begin() ? firsts.front() : *(after - 1);
  return openSegment(first, error);
}

bool JournalCursor::openNextSegment(std::string* error) {
  std::vector<uint64_t> firsts;
  if (!listSegments(directory_, &firsts, error)) return false;
  auto after = std::upper_bound(firsts.begin(), firsts.end(), segment_first_);
  if (after == firsts.end()) {
    *error = "the journal " + directory_ + " ends before entry " + std::to_string(next_);
    return false;
  }
  return openSegment(*after, error);
}

bool JournalCursor::load(uint64_t offset, size_t size, bool fresh, std::string* error) {
  if (!fresh && offset >= buffer_offset_ && offset + size <= buffer_offset_ + buffer_.size()) {
    return true;
  }
  buffer_.resize(std::max(size, kCursorChunk));
  size_t done = 0;
  while (done < buffer_.size()) {
    const long got = pqtal::platform::ReadAt(fd_.get(), buffer_.data() + done,
                                             buffer_.size() - done, offset + done);
    if (got < 0) {
      buffer_.clear();
      *error = systemError("cannot read", directory_ + "/" + journalSegmentName(segment_first_));
      return false;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  buffer_.resize(done);
  buffer_offset_ = offset;
  return true;
}

const JournalEntry* JournalCursor::peek(uint64_t from, std::string* error) {
  if (!positioned_ || from != next_) {
    // Elsewhere than where the last read ended: from the segment that
    // holds it.
    if (!seek(from, error)) return nullptr;
    next_ = from;
  } else if (peeked_) {
    return &entry_;
  }
  bool reread = false;
  for (;;) {
    // The head first, then the whole record once its length is known.
    if (!load(offset_, kJournalRecordHead, reread, error)) return nullptr;
    std::string_view data(buffer_);
    data.remove_prefix(static_cast<size_t>(offset_ - buffer_offset_));
    JournalRecordRead read = readJournalRecord(data, &entry_, &entry_size_);
    if (read == JournalRecordRead::kIncomplete && data.size() >= kJournalRecordHead) {
      const size_t length = static_cast<uint8_t>(data[0]) | static_cast<uint8_t>(data[1]) << 8 |
                            static_cast<uint8_t>(data[2]) << 16 |
                            static_cast<size_t>(static_cast<uint8_t>(data[3])) << 24;
      if (!load(offset_, kJournalRecordHead + length, reread, error)) return nullptr;
      data = std::string_view(buffer_);
      data.remove_prefix(static_cast<size_t>(offset_ - buffer_offset_));
      read = readJournalRecord(data, &entry_, &entry_size_);
    }
    if (read != JournalRecordRead::kRecord) {
      // The end of what was read: the segment may have grown since (read
      // it again once), else its end (or its damaged tail) is reached.
      if (!reread) {
        reread = true;
        continue;
      }
      if (!openNextSegment(error)) return nullptr;
      reread = false;
      continue;
    }
    reread = false;
    if (entry_.sequence < from) {
      offset_ += entry_size_;
      continue;
    }
    peeked_ = true;
    return &entry_;
  }
}

void JournalCursor::consume() {
  if (!peeked_) return;
  offset_ += entry_size_;
  next_ = entry_.sequence + 1;
  peeked_ = false;
}
