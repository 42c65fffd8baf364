// StatementExecutor: what the database writer needs from the database.
//
// Two ways to write. execute runs one statement on its own. The marked
// way runs a group of statements in one transaction together with the
// writer's commit mark: a number per writer, stored in the database
// (table PQTalWriterMark), that the transaction moves from one value to a
// higher one (by one per group, or to the journal number of the group's
// last statement). When the connection is lost before a commit was confirmed, the
// stored mark tells whether the group took effect, so that the writer runs
// it again only if it did not: nothing is lost and nothing written twice.
// The marked way is available when the database has the table and
// transactions; otherwise the writer falls back to execute, where a lost
// commit answer can repeat one statement.
//
// Every call answers in one go whether a failure came from the link to the
// server rather than from the statement, so that an implementation can
// take both under one hold of its own lock; asked separately, another
// thread's statement could reconnect in between and turn a lost connection
// into what looks like a rejected statement. A call while disconnected
// connects first. No call throws.

#ifndef PQTAL_SERVER_PERSISTENCE_QUEUE_STATEMENT_EXECUTOR_H_
#define PQTAL_SERVER_PERSISTENCE_QUEUE_STATEMENT_EXECUTOR_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/string/bwstring.h"
#include "server/persistence/odbc/odbc_result.h"

class StatementExecutor {
 public:
  enum class MarkStatus {
    kRead,            // the stored mark is in `mark`
    kConnectionLost,  // the server is unreachable; ask again later
    kUnavailable,     // no mark table, or no transactions
  };

  struct GroupResult {
    enum Kind {
      kCommitted,         // the statements and the mark are committed
      kAlreadyCommitted,  // the stored mark was already `mark`: an earlier
                          // attempt of the group took effect; nothing ran
      kRejected,          // a statement or the commit failed: everything
                          // rolled back
      kConnectionLost,    // the outcome is unknown until the mark is asked
      kMarkMoved,         // the stored mark is `found_mark`, neither
                          // `mark - 1` nor `mark`: nothing ran
      kMarkUnavailable,   // the mark could not be advanced (the table went
                          // away): nothing ran
    };
    Kind kind = kRejected;
    OdbcResult code = kOdbcSuccess;
    uint64_t found_mark = 0;
  };

  virtual ~StatementExecutor() = default;

  // Runs `statement`; the ODBC layer's result code (0, 29 and 36 are
  // success). On failure `connection_lost` tells whether the statement met
  // a lost connection or an unreachable server; it may then have taken
  // effect if the loss came after the server ran it.
  virtual OdbcResult execute(const BvkStd::BWString& statement, bool& connection_lost) = 0;

  // The writer's stored commit mark; a writer without one gets it at 0.
  virtual MarkStatus readCommitMark(uint64_t& mark) = 0;

  // Runs `statements` in order in one transaction that also moves the
  // writer's mark from `from` to `mark` (`mark` > `from`). Each statement
  // must be a single statement. kRejected means the stored mark is still
  // `from`; kMarkMoved that it is neither `from` nor `mark`.
  virtual GroupResult executeGroup(const std::vector<const BvkStd::BWString*>& statements,
                                   uint64_t from, uint64_t mark) = 0;
};

// Whether a code of the ODBC layer means the statement ran.
inline bool isStatementSuccess(OdbcResult code) {
  return code == kOdbcSuccess || code == kOdbcNoColumns || code == kOdbcNoMoreRecords;
}

#endif  // PQTAL_SERVER_PERSISTENCE_QUEUE_STATEMENT_EXECUTOR_H_
