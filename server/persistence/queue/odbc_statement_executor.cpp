#include "server/persistence/queue/odbc_statement_executor.h"

#include <vector>

OdbcResult OdbcStatementExecutor::execute(const BvkStd::BWString& statement,
                                          bool& connection_lost) {
  std::unique_lock<std::recursive_mutex> hold;
  if (lock_ != nullptr) hold = std::unique_lock<std::recursive_mutex>(*lock_);
  std::vector<BvkStd::BWString> row;
  OdbcResult code = kOdbcException;
  try {
    code = database_.query(statement, row);
  } catch (...) {  // the ODBC layer does not throw; a bad_alloc still must not end the writer
    connection_lost = false;
    return kOdbcException;
  }
  connection_lost = !isStatementSuccess(code) &&
                    (code == kOdbcNoCommunication || database_.getConnectionHandle() == nullptr);
  return code;
}
