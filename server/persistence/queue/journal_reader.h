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
  std::vector<JournalSegment> segments;  // by first sequence
  std::vector<JournalEntry> entries;     // in sequence order
};

// Reads every segment of `directory`. A missing directory is an empty
// journal. False, with a reason in `error`, when the directory or a segment
// cannot be read. Entries whose number does not follow the one before
// (a segment left over from before a gap) start a new run: the later
// segment's entries are kept in order after the earlier ones.
bool readJournalDirectory(const std::string& directory, JournalContents* contents,
                          std::string* error);

#endif  // PQTAL_SERVER_PERSISTENCE_QUEUE_JOURNAL_READER_H_
