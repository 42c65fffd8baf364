// Reading a statement journal directory back: its segments, oldest first,
// and the entries they hold.
//
// A journal is a directory of segment files named
// "journal-<first sequence, 20 digits>.wal" (journal_format.h for their
// content). Other names are left alone. A segment whose last record is cut
// short or damaged (a crash during its write) gives the entries before the
// damage; the rest is reported (MAJOR DORUR239) and its length is left out
// of `good_bytes`, so that the writer cuts it off before appending.

#ifndef PQTAL_SERVER_PERSISTENCE_QUEUE_JOURNAL_READER_H_
#define PQTAL_SERVER_PERSISTENCE_QUEUE_JOURNAL_READER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "server/persistence/queue/journal_format.h"

struct JournalSegment {
  std::string path;
  uint64_t first = 0;       // the sequence number in the name
  uint64_t entries = 0;     // sound records
  uint64_t good_bytes = 0;  // header and sound records
  uint64_t file_bytes = 0;  // the file's length when read
};

// The file name of the segment whose first entry is `first`; and back
// (false for any other name).
std::string journalSegmentName(uint64_t first);
bool parseJournalSegmentName(const std::string& name, uint64_t* first);

struct JournalContents {
  // Set to false before reading to have only the segments and the counts
  // below (the entries are then read back with a JournalCursor), so that a
  // large journal is never held in memory.
  bool load_entries = true;
  std::vector<JournalSegment> segments;  // by first sequence
  std::vector<JournalEntry> entries;     // in sequence order
  uint64_t entry_count = 0;              // sound entries of every segment
  uint64_t first_sequence = 0;           // of the first of them, 0 without
  uint64_t last_sequence = 0;            // of the last of them, 0 without
};

// Reads every segment of `directory`. A missing directory is an empty
// journal. False, with a reason in `error`, when the directory or a segment
// cannot be read. Entries whose number does not follow the one before
// (a segment left over from before a gap) start a new run: the later
// segment's entries are kept in order after the earlier ones.
bool readJournalDirectory(const std::string& directory, JournalContents* contents,
                          std::string* error);

// JournalCursor: reads a journal's entries back in order, one at a time,
// from a given number on, without loading the journal: the consumer of a
// backlog that lives only in the journal (queue_db.h) and the start-up
// replay. Segments are read in the order of their first number, each up to
// its last sound record; the newest may still be appended to while it is
// read (a record that was only partly there when it was first read is read
// again). Its position is kept between calls, so reading on costs no seek.
//
// Not thread-safe: one reader at a time.
class JournalCursor {
 public:
  explicit JournalCursor(std::string directory);
  ~JournalCursor();
  JournalCursor(const JournalCursor&) = delete;
  JournalCursor& operator=(const JournalCursor&) = delete;

  // The next entry, in the journal's order, whose number is `from` or
  // above (entries below it are passed over); it stays the next one until
  // consume(). Null, with a reason in *error, when the journal holds no
  // such entry or a segment cannot be read.
  const JournalEntry* peek(uint64_t from, std::string* error);
  // Moves past the entry peek returned.
  void consume();

 private:
  // Positions at the segment that holds `from` (the newest whose first
  // number is at or below it).
  bool seek(uint64_t from, std::string* error);
  // Opens the segment after the current one; false when there is none.
  bool openNextSegment(std::string* error);
  bool openSegment(uint64_t first, std::string* error);
  // Makes the bytes [offset, offset + size) of the segment available in
  // buffer_ as far as the file has them; `fresh` reads them again.
  bool load(uint64_t offset, size_t size, bool fresh, std::string* error);

  const std::string directory_;
  pqtal::platform::UniqueFd fd_;
  bool positioned_ = false;
  uint64_t segment_first_ = 0;
  uint64_t offset_ = 0;  // in the segment, of the next record
  uint64_t next_ = 0;    // the number after the last one consumed
  std::string buffer_;   // bytes of the segment from buffer_offset_
  uint64_t buffer_offset_ = 0;
  bool peeked_ = false;
  JournalEntry entry_;  // the entry peek returned
  size_t entry_size_ = 0;
};

#endif  // PQTAL_SERVER_PERSISTENCE_QUEUE_JOURNAL_READER_H_
