#include "server/persistence/queue/journal_format.h"

#include <zlib.h>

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
    if (data.size() - at < kJournalRecordHead) {
      result.tail = JournalParse::Tail::kCut;
      return result;
    }
    const char* head = data.data() + at;
    const uint64_t length = getLittleEndian(head, 4);
    const uint32_t check = static_cast<uint32_t>(getLittleEndian(head + 4, 4));
    const uint64_t sequence = getLittleEndian(head + 8, 8);
    if (length > kJournalLargestText) {
      result.tail = JournalParse::Tail::kDamaged;
      return result;
    }
    if (data.size() - at - kJournalRecordHead < length) {
      result.tail = JournalParse::Tail::kCut;
      return result;
    }
    const std::string_view text = data.substr(at + kJournalRecordHead, length);
    if (recordCheck(head + 8, text) != check || (!first && sequence != expected)) {
      result.tail = JournalParse::Tail::kDamaged;
      return result;
    }
    entries.push_back(JournalEntry{sequence, std::string(text)});
    first = false;
    expected = sequence + 1;
    at += kJournalRecordHead + length;
    result.good_bytes = at;
    ++result.entries;
  }
  return result;
}
