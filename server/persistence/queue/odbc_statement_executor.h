// OdbcStatementExecutor: the writer's StatementExecutor over a PQVoIPODBC
// object, which it does not own.
//
// PQVoIPODBC drops its connection when the diagnostics of a failure show it
// lost, and a statement run while disconnected that cannot connect ends with
// code 13; either makes the failure a lost connection. PQVoIPODBC holds no
// lock: give the lock that serialises every call on the object (the
// database object's lock), or none when the writer is its only user. The
// lock is held for a whole call, so a group's transaction has the
// connection to itself.
//
// The commit mark is the row of PQTalWriterMark whose dnWriterID is the
// writer id given here; the server's writer uses kServerWriterId. Two
// writers on one database need different ids. A group goes to the server
// in one transaction, as batches of up to 64 statements (one round trip
// each) and the commit:
//   UPDATE PQTalWriterMark SET dnCommitted = m WHERE dnWriterID = w
//     AND dnCommitted = f;
//   <statement 1>; ...; <statement n>
// and is committed only when the UPDATE changed a row; otherwise it is
// rolled back (and the batches behind the first are not sent). Taking the mark row first also makes the transaction wait
// for an earlier attempt that the server is still finishing after the
// connection broke, and then see its outcome.

#ifndef PQTAL_SERVER_PERSISTENCE_QUEUE_ODBC_STATEMENT_EXECUTOR_H_
#define PQTAL_SERVER_PERSISTENCE_QUEUE_ODBC_STATEMENT_EXECUTOR_H_

#include <cstdint>
#include <mutex>
#include <vector>

#include "server/persistence/odbc/pq_voip_odbc.h"
#include "server/persistence/queue/statement_executor.h"

class OdbcStatementExecutor : public StatementExecutor {
 public:
  static constexpr uint64_t kServerWriterId = 1;
  // The server's writer when statements go through the journal: its mark
  // is the journal number of the last statement written, which counts in
  // other steps than the group count of kServerWriterId.
  static constexpr uint64_t kJournalWriterId = 2;

  explicit OdbcStatementExecutor(PQVoIPODBC& database, std::recursive_mutex* lock = nullptr,
                                 uint64_t writer_id = kServerWriterId)
      : database_(database), lock_(lock), writer_id_(writer_id) {}

  OdbcResult execute(const BvkStd::BWString& statement, bool& connection_lost) override;
  MarkStatus readCommitMark(uint64_t& mark) override;
  GroupResult executeGroup(const std::vector<const BvkStd::BWString*>& statements,
                           uint64_t from, uint64_t mark) override;

 private:
  std::unique_lock<std::recursive_mutex> hold() const;
  // Connected, or connects; false when the server cannot be reached.
  bool connected();
  // Whether a failure with `code` came from a lost or missing connection.
  bool lost(OdbcResult code) const;
  // Reads the stored mark of this writer; 36 when it has no row.
  OdbcResult selectMark(uint64_t& mark);

  PQVoIPODBC& database_;
  std::recursive_mutex* lock_;
  uint64_t writer_id_;
};

#endif  // PQTAL_SERVER_PERSISTENCE_QUEUE_ODBC_STATEMENT_EXECUTOR_H_
