#include "server/persistence/queue/journal_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/log/log.h"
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
    for (JournalEntry& entry : entries) contents->entries.push_back(std::move(entry));
  }
  return true;
}
