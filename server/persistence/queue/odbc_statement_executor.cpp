#include "server/persistence/queue/odbc_statement_executor.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <string>

#include "common/string/format.h"

using BvkStd::BWString;
using BvkStd::Format;

namespace {

using Row = std::vector<BWString>;

// Statements per round trip. One text of a whole large group is split
// slowly by the PostgreSQL driver (a group of 512 ran at a third of the
// rate of groups of 64).
constexpr size_t kBatchStatements = 64;

// A mark as the database returns it: decimal digits only.
bool parseMark(const BWString& text, uint64_t& mark) {
  if (text.empty() || text.size() > 19) return false;
  mark = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    mark = mark * 10 + static_cast<uint64_t>(c - u'0');
  }
  return true;
}

}  // namespace

std::unique_lock<std::recursive_mutex> OdbcStatementExecutor::hold() const {
  if (lock_ == nullptr) return {};
  return std::unique_lock<std::recursive_mutex>(*lock_);
}

bool OdbcStatementExecutor::connected() {
  return database_.getConnectionHandle() != nullptr || database_.connect() == kOdbcSuccess;
}

bool OdbcStatementExecutor::lost(OdbcResult code) const {
  return code == kOdbcNoCommunication || database_.getConnectionHandle() == nullptr;
}

OdbcResult OdbcStatementExecutor::execute(const BWString& statement, bool& connection_lost) {
  const auto guard = hold();
  Row row;
  OdbcResult code = kOdbcException;
  try {
    code = database_.query(statement, row);
  } catch (...) {  // the ODBC layer does not throw; a bad_alloc still must not end the writer
    connection_lost = false;
    return kOdbcException;
  }
  connection_lost = !isStatementSuccess(code) && lost(code);
  return code;
}

OdbcResult OdbcStatementExecutor::selectMark(uint64_t& mark) {
  Row row;
  OdbcResult code = database_.query(
      Format(u"SELECT dnCommitted FROM PQTalWriterMark WHERE dnWriterID = %I64u", writer_id_), row);
  if (code != kOdbcSuccess) return code;
  const bool parsed = !row.empty() && parseMark(row[0], mark);
  // Reads to the end, which closes the cursor before anything else runs.
  while (code == kOdbcSuccess) code = database_.query(u"", row);
  if (code != kOdbcNoMoreRecords) return code;
  return parsed ? kOdbcSuccess : kOdbcNoRecordValues;
}

StatementExecutor::MarkStatus OdbcStatementExecutor::readCommitMark(uint64_t& mark) {
  const auto guard = hold();
  try {
    if (!connected()) return MarkStatus::kConnectionLost;
    if (database_.transactionCapability() == SQL_TC_NONE) {
      return lost(kOdbcSuccess) ? MarkStatus::kConnectionLost : MarkStatus::kUnavailable;
    }
    OdbcResult code = selectMark(mark);
    if (code == kOdbcNoMoreRecords) {  // a writer's first run: its row starts at 0
      Row row;
      code = database_.query(
          Format(u"INSERT INTO PQTalWriterMark (dnWriterID, dnCommitted) VALUES (%I64u, 0)",
                 writer_id_),
          row);
      mark = 0;
    }
    if (isStatementSuccess(code)) return MarkStatus::kRead;
    return lost(code) ? MarkStatus::kConnectionLost : MarkStatus::kUnavailable;
  } catch (...) {
    return MarkStatus::kUnavailable;
  }
}

StatementExecutor::GroupResult OdbcStatementExecutor::executeGroup(
    const std::vector<const BWString*>& statements, uint64_t from, uint64_t mark) {
  const auto guard = hold();
  GroupResult result;
  const auto connectionLost = [&result](OdbcResult code) {
    result.kind = GroupResult::kConnectionLost;
    result.code = code;
    return result;
  };
  // Ends the transaction and goes back to auto-commit, as every other user
  // of the connection expects it.
  const auto finish = [this](bool commit) {
    const bool ended = database_.endTransaction(commit);
    if (database_.getConnectionHandle() != nullptr) database_.setAutoCommit(true);
    return ended;
  };
  try {
    if (!connected()) return connectionLost(kOdbcNoCommunication);
    if (!database_.setAutoCommit(false)) {
      if (lost(kOdbcSuccess)) return connectionLost(kOdbcExecuteFailed);
      result.kind = GroupResult::kMarkUnavailable;
      result.code = kOdbcExecuteFailed;
      return result;
    }
    // The mark first, then the statements, in batches of at most
    // kBatchStatements, one round trip each, all in the one transaction.
    // The driver reports the row count of a batch's first statement: that
    // of the first batch tells whether the mark moved.
    const BWString update =
        Format(u"UPDATE PQTalWriterMark SET dnCommitted = %I64u WHERE dnWriterID = %I64u AND "
               u"dnCommitted = %I64u",
               mark, writer_id_, from);
    std::vector<const BWString*> batch;
    batch.reserve(std::min(statements.size() + 1, kBatchStatements));
    batch.push_back(&update);
    OdbcResult code = kOdbcSuccess;
    SQLLEN marked = -1;
    size_t sent = 0;
    for (;;) {
      while (batch.size() < kBatchStatements && sent < statements.size()) {
        batch.push_back(statements[sent++]);
      }
      code = database_.queryBatch(batch);
      if (!isStatementSuccess(code)) break;
      if (batch.front() == &update) {
        marked = database_.getRowCount();
        if (marked <= 0) break;  // the rest would run for nothing
      }
      if (sent == statements.size()) break;
      batch.clear();
    }
    if (!isStatementSuccess(code)) {
      if (lost(code)) return connectionLost(code);
      finish(false);
      // The batch runs on when the mark does not match, so the failure
      // may be an earlier attempt's rows meeting a key: the stored mark
      // tells whether the statements were refused, the group had already
      // taken effect, or the mark itself is gone.
      uint64_t found = 0;
      const OdbcResult probe = selectMark(found);
      if (lost(probe)) return connectionLost(probe);
      result.code = code;
      result.found_mark = found;
      if (probe != kOdbcSuccess) {
        result.kind = GroupResult::kMarkUnavailable;
      } else if (found == mark) {
        result.kind = GroupResult::kAlreadyCommitted;
      } else if (found == from) {
        result.kind = GroupResult::kRejected;
      } else {
        result.kind = GroupResult::kMarkMoved;
      }
      return result;
    }
    if (marked < 0) {
      finish(false);
      result.kind = GroupResult::kMarkUnavailable;  // the driver counts no rows
      result.code = kOdbcExecuteFailed;
      return result;
    }
    if (marked == 0) {
      // Not at `from`: the statements ran for nothing and are rolled
      // back; the row's current value says why.
      finish(false);
      uint64_t found = 0;
      code = selectMark(found);
      if (lost(code)) return connectionLost(code);
      result.kind = code == kOdbcSuccess && found == mark ? GroupResult::kAlreadyCommitted
                                                          : GroupResult::kMarkMoved;
      result.found_mark = code == kOdbcSuccess ? found : 0;
      return result;
    }
    if (!database_.endTransaction(true)) {
      if (lost(kOdbcSuccess)) return connectionLost(kOdbcExecuteFailed);
      finish(false);
      result.kind = GroupResult::kRejected;
      result.code = kOdbcExecuteFailed;
      return result;
    }
    database_.setAutoCommit(true);
    result.kind = GroupResult::kCommitted;
    return result;
  } catch (...) {  // a bad_alloc must not leave the transaction open
    if (database_.getConnectionHandle() != nullptr) finish(false);
    result.kind = GroupResult::kRejected;
    result.code = kOdbcException;
    return result;
  }
}
