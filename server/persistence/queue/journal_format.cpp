#include "server/persistence/queue/journal_format.h"

#include <zlib.h>

#include <utility>

namespace {

void putLittleEndian(uint64_t value, int bytes, std::string& out) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint64_t getLittleEndian(const char* data, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(data[i]);
  return value;
}

// The check of a record: over its sequence bytes and its text.
uint32_t recordCheck(const char* sequence_bytes, std::string_view text) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(sequence_bytes), 8);
  // zlib takes at most 4 GiB per call; a text is far shorter.
  crc = crc32(crc, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
  return static_cast<uint32_t>(crc);
}

}  // namespace

void appendJournalRecord(uint64_t sequence, std::string_view text, std::string& out) {
  char sequence_bytes[8];
  for (int i = 0; i < 8; ++i) sequence_bytes[i] = static_cast<char>((sequence >> (8 * i)) & 0xFF);
  putLittleEndian(text.size(), 4, out);
  putLittleEndian(recordCheck(sequence_bytes, text), 4, out);
  out.append(sequence_bytes, 8);
  out.append(text);
}

JournalRecordRead readJournalRecord(std::string_view data, JournalEntry* entry, size_t* size) {
  if (data.size() < kJournalRecordHead) return JournalRecordRead::kIncomplete;
  const char* head = data.data();
  const uint64_t length = getLittleEndian(head, 4);
  const uint32_t check = static_cast<uint32_t>(getLittleEndian(head + 4, 4));
  if (length > kJournalLargestText) return JournalRecordRead::kDamaged;
  if (data.size() - kJournalRecordHead < length) return JournalRecordRead::kIncomplete;
  const std::string_view text = data.substr(kJournalRecordHead, length);
  if (recordCheck(head + 8, text) != check) return JournalRecordRead::kDamaged;
  entry->sequence = getLittleEndian(head + 8, 8);
  entry->text.assign(text);
  *size = kJournalRecordHead + length;
  return JournalRecordRead::kRecord;
}

JournalParse parseJournal(std::string_view data, std::vector<JournalEntry>& entries) {
  JournalParse result;
  if (data.substr(0, kJournalHeader.size()) != kJournalHeader) {
    // A file cut inside its header holds no entry either.
    result.tail = kJournalHeader.substr(0, data.size()) == data ? JournalParse::Tail::kCut
                                                                : JournalParse::Tail::kNoHeader;
    return result;
  }
  size_t at = kJournalHeader.size();
  result.good_bytes = at;
  bool first = true;
  uint64_t expected = 0;
  while (at < data.size()) {
    JournalEntry entry;
    size_t size = 0;
    switch (readJournalRecord(data.substr(at), &entry, &size)) {
      case JournalRecordRead::kIncomplete:
        result.tail = JournalParse::Tail::kCut;
        return result;
      case JournalRecordRead::kDamaged:
        result.tail = JournalParse::Tail::kDamaged;
        return result;
      case JournalRecordRead::kRecord:
        break;
    }
    if (!first && entry.sequence != expected) {
      result.tail = JournalParse::Tail::kDamaged;
      return result;
    }
    first = false;
    expected = entry.sequence + 1;
    entries.push_back(std::move(entry));
    at += size;
    result.good_bytes = at;
    ++result.entries;
  }
  return result;
}
