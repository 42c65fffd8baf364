// StatementExecutor: what the database writer needs from the database: run
// one complete statement and say whether a failure came from the link to
// the server rather than from the statement.
//
// The two answers come from one call so that an implementation can take
// them under one hold of its own lock; asked separately, another thread's
// statement could reconnect in between and turn a lost connection into what
// looks like a rejected statement.

#ifndef PQTAL_SERVER_PERSISTENCE_QUEUE_STATEMENT_EXECUTOR_H_
#define PQTAL_SERVER_PERSISTENCE_QUEUE_STATEMENT_EXECUTOR_H_

#include "common/string/bwstring.h"
#include "server/persistence/odbc/odbc_result.h"

class StatementExecutor {
 public:
  virtual ~StatementExecutor() = default;

  // Runs `statement`; the ODBC layer's result code (0, 29 and 36 are
  // success). On failure `connection_lost` tells whether the statement met
  // a lost connection or an unreachable server, in which case it did not
  // take effect and may run again once the server is back. A call while
  // disconnected connects first. Must not throw.
  virtual OdbcResult execute(const BvkStd::BWString& statement, bool& connection_lost) = 0;
};

// Whether a code of the ODBC layer means the statement ran.
inline bool isStatementSuccess(OdbcResult code) {
  return code == kOdbcSuccess || code == kOdbcNoColumns || code == kOdbcNoMoreRecords;
}

#endif  // PQTAL_SERVER_PERSISTENCE_QUEUE_STATEMENT_EXECUTOR_H_
