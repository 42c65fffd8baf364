// OdbcStatementExecutor: the writer's StatementExecutor over a PQVoIPODBC
// object, which it does not own.
//
// PQVoIPODBC drops its connection when the diagnostics of a failure show it
// lost, and a statement run while disconnected that cannot connect ends with
// code 13; either makes the failure a lost connection. PQVoIPODBC holds no
// lock: give the lock that serialises every call on the object (the
// database object's lock), or none when the writer is its only user. The
// lock is held for the statement and the connection check together.

#ifndef PQTAL_SERVER_PERSISTENCE_QUEUE_ODBC_STATEMENT_EXECUTOR_H_
#define PQTAL_SERVER_PERSISTENCE_QUEUE_ODBC_STATEMENT_EXECUTOR_H_

#include <mutex>

#include "server/persistence/odbc/pq_voip_odbc.h"
#include "server/persistence/queue/statement_executor.h"

class OdbcStatementExecutor : public StatementExecutor {
 public:
  explicit OdbcStatementExecutor(PQVoIPODBC& database, std::recursive_mutex* lock = nullptr)
      : database_(database), lock_(lock) {}

  OdbcResult execute(const BvkStd::BWString& statement, bool& connection_lost) override;

 private:
  PQVoIPODBC& database_;
  std::recursive_mutex* lock_;
};

#endif  // PQTAL_SERVER_PERSISTENCE_QUEUE_ODBC_STATEMENT_EXECUTOR_H_
