// The statement spool: a file that keeps queued statements across a
// shutdown that could not write them, to be executed first at the next
// start.
//
// Format: the line "PQTalSvr statement spool 2", then one record per
// statement, oldest first: its UTF-8 length in bytes as decimal digits,
// for a statement whose last attempt has an unknown outcome a space and
// that attempt's commit mark (queued_statement.h), a line feed, the UTF-8
// text, a line feed. The length prefix lets any text through, line feeds
// included; the closing line feed catches a record cut short. Files of
// format 1 (the same without marks) are read too.
//
// Writing is crash-safe: the records go to "<path>.tmp", which is flushed to
// disk and then renamed over `path` (the directory is synced too, and
// created when missing), so `path` holds either its old content or the
// complete new one.

#ifndef PQTAL_SERVER_PERSISTENCE_QUEUE_STATEMENT_SPOOL_H_
#define PQTAL_SERVER_PERSISTENCE_QUEUE_STATEMENT_SPOOL_H_

#include <deque>
#include <string>

#include "server/persistence/queue/queued_statement.h"

enum class SpoolReadResult {
  kMissing,     // no file: nothing to replay
  kComplete,    // every record read
  kDamaged,     // the records before the damage were read
  kUnreadable,  // the file exists but cannot be opened or read
};

// Replaces `path` with `statements`. False, with a reason in `error`, when
// the file cannot be written; `path` is then unchanged.
bool writeStatementSpool(const std::string& path, const std::deque<QueuedStatement>& statements,
                         std::string& error);

// Appends the records of `path` to `statements`.
SpoolReadResult readStatementSpool(const std::string& path,
                                   std::deque<QueuedStatement>& statements);

#endif  // PQTAL_SERVER_PERSISTENCE_QUEUE_STATEMENT_SPOOL_H_
