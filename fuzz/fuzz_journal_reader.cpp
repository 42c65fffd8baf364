// Feeds arbitrary bytes to the statement journal's record reader, and the
// same bytes as a file to the shutdown spool's reader.
//
// Journal: whatever the reader keeps must be exactly the records it
// claims, so writing them again gives the good prefix byte for byte, and
// a good prefix read again is clean. Spool: it must not crash or read past
// the data.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "server/persistence/queue/journal_format.h"
#include "server/persistence/queue/statement_spool.h"

namespace {

// One temporary file for the spool reader, made on the first run.
const std::string& spoolPath() {
  static const std::string path = [] {
    std::string pattern = "/tmp/fuzz_journal_readerXXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) abort();
    close(fd);
    return pattern;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<JournalEntry> entries;
  const JournalParse parse = parseJournal(bytes, entries);
  if (parse.good_bytes > size || parse.entries != entries.size()) abort();
  if (parse.tail == JournalParse::Tail::kClean && parse.good_bytes != size) abort();
  if (parse.good_bytes > 0) {
    std::string again(kJournalHeader);
    for (const JournalEntry& entry : entries) appendJournalRecord(entry.sequence, entry.text, again);
    if (again != bytes.substr(0, parse.good_bytes)) abort();
    std::vector<JournalEntry> reread;
    const JournalParse clean = parseJournal(again, reread);
    if (clean.tail != JournalParse::Tail::kClean || reread.size() != entries.size()) abort();
  }

  if (!pqtal::platform::OverwriteFile(spoolPath(), bytes, 0600)) abort();
  std::deque<QueuedStatement> statements;
  readStatementSpool(spoolPath(), statements);
  return 0;
}
