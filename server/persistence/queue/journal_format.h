// The statement journal's file format: how entries are written to a
// journal segment and read back, with a damaged tail told apart from the
// entries before it.
//
// A segment starts with the line "PQTalSvr journal 1\n". Each entry
// follows as one record, little-endian:
//
//   u32 length   bytes of the text
//   u32 check    CRC-32 (zlib's) of the sequence number and the text
//   u64 sequence the entry's number: one more than the entry before it
//   length bytes the statement text, UTF-8
//
// A record is appended in one write; a crash during that write leaves a
// record cut short or with a wrong check at the end. Reading stops at the
// first record that is incomplete, fails its check, is longer than
// kJournalLargestText or does not continue the numbering; everything before
// it is kept, and the reader says how many bytes were good so that the
// writer can cut the damage off before appending again.

#ifndef PQTAL_SERVER_PERSISTENCE_QUEUE_JOURNAL_FORMAT_H_
#define PQTAL_SERVER_PERSISTENCE_QUEUE_JOURNAL_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kJournalHeader = "PQTalSvr journal 1\n";
// Bytes before a record's text.
inline constexpr size_t kJournalRecordHead = 16;
// The longest text a record may hold; a longer length is damage.
inline constexpr uint32_t kJournalLargestText = 64u << 20;

struct JournalEntry {
  uint64_t sequence = 0;
  std::string text;  // UTF-8
};

// Appends the record of `sequence` and `text` to `out`. `text` must not be
// longer than kJournalLargestText.
void appendJournalRecord(uint64_t sequence, std::string_view text, std::string& out);

struct JournalParse {
  enum class Tail {
    kClean,      // every byte belongs to a complete record
    kCut,        // the last record is incomplete (a write cut short)
    kDamaged,    // a record fails its check or its numbering
    kNoHeader,   // the data does not start with the header (nothing read)
  };
  Tail tail = Tail::kClean;
  size_t good_bytes = 0;  // header plus the complete, sound records
  size_t entries = 0;     // records read
};

// Reads the record at the start of `data` into *entry and its length
// (head and text) into *size: kIncomplete when `data` ends inside it,
// kDamaged when it fails its check or is longer than kJournalLargestText.
enum class JournalRecordRead { kRecord, kIncomplete, kDamaged };
JournalRecordRead readJournalRecord(std::string_view data, JournalEntry* entry, size_t* size);

// Reads the records of one segment in `data` and appends them to
// `entries`. The first record may have any sequence number; each later one
// must have the next.
JournalParse parseJournal(std::string_view data, std::vector<JournalEntry>& entries);

#endif  // PQTAL_SERVER_PERSISTENCE_QUEUE_JOURNAL_FORMAT_H_
