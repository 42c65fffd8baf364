// QueuedStatement: one entry of the statement queue and of the spool file.
//
// `attempt` is the commit mark of the transaction in which the writer last
// tried the statement while that transaction's outcome is unknown (the
// connection was lost before the commit was confirmed, or the process
// stopped while it ran); 0 when the statement never ran or is known not to
// have taken effect. The writer compares it with the mark stored in the
// database to decide whether the statement must run again
// (db_writer_thread.h).
//
// `sequence` is the statement's number in the statement journal
// (journal_writer.h), 0 when the queue keeps no journal.

#ifndef PQTAL_SERVER_PERSISTENCE_QUEUE_QUEUED_STATEMENT_H_
#define PQTAL_SERVER_PERSISTENCE_QUEUE_QUEUED_STATEMENT_H_

#include <cstdint>
#include <utility>

#include "common/string/bwstring.h"

struct QueuedStatement {
  QueuedStatement() = default;
  explicit QueuedStatement(BvkStd::BWString statement, uint64_t attempt_mark = 0,
                           uint64_t journal_sequence = 0)
      : text(std::move(statement)), attempt(attempt_mark), sequence(journal_sequence) {}

  BvkStd::BWString text;
  uint64_t attempt = 0;
  uint64_t sequence = 0;
};

#endif  // PQTAL_SERVER_PERSISTENCE_QUEUE_QUEUED_STATEMENT_H_
