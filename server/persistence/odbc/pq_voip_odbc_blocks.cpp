// PQVoIPODBC::readBlocks: long reads in blocks of rows with bound columns.
//
// The row protocol of query() costs one driver-manager call per row and
// one per column and row (each taking the driver manager's locks and
// converting the value to UTF-16), and a heap string per value. Here the
// driver writes kBlockRows rows at a time into column arrays bound once,
// numbers as their narrow digits, and the rows are handed over as views.

#include <sqlext.h>

#include <memory>

#include "server/persistence/odbc/pq_voip_odbc.h"

using BvkStd::BWString;

// The bound buffers of one block read: per column an array of kBlockRows
// values of a fixed width and their length indicators.
class OdbcBlock {
 public:
  struct Column {
    OdbcColumnKind kind;
    // Bytes per value, the terminator included.
    SQLLEN width;
    std::unique_ptr<char[]> values;
    std::unique_ptr<SQLLEN[]> indicators;
  };

  explicit OdbcBlock(const std::vector<OdbcColumnKind>& kinds) {
    columns_.reserve(kinds.size());
    for (const OdbcColumnKind kind : kinds) {
      const size_t width = kind == OdbcColumnKind::kText
                               ? PQVoIPODBC::kBlockTextChars * sizeof(SQLWCHAR)
                               : PQVoIPODBC::kBlockNarrowBytes;
      columns_.push_back(Column{kind, static_cast<SQLLEN>(width),
                                std::make_unique<char[]>(width * PQVoIPODBC::kBlockRows),
                                std::make_unique<SQLLEN[]>(PQVoIPODBC::kBlockRows)});
    }
  }

  std::vector<Column>& columns() { return columns_; }
  const Column& column(size_t index) const { return columns_[index]; }

  // Whether every value of `row` arrived whole.
  bool complete(size_t row) const {
    for (const Column& column : columns_) {
      const SQLLEN indicator = column.indicators[row];
      if (indicator == SQL_NULL_DATA) continue;
      // A value of exactly width - terminator bytes still fits.
      if (indicator < 0 || indicator > column.width - terminatorBytes(column)) return false;
    }
    return true;
  }

  static SQLLEN terminatorBytes(const Column& column) {
    return column.kind == OdbcColumnKind::kText ? static_cast<SQLLEN>(sizeof(SQLWCHAR)) : 1;
  }

 private:
  std::vector<Column> columns_;
};

std::u16string_view OdbcBlockRow::text(size_t column) const {
  const OdbcBlock::Column& c = block_.column(column);
  const SQLLEN indicator = c.indicators[row_];
  if (indicator == SQL_NULL_DATA || indicator <= 0) return {};
  const auto* value = reinterpret_cast<const char16_t*>(c.values.get() + row_ * c.width);
  const std::u16string_view whole(value, static_cast<size_t>(indicator) / sizeof(SQLWCHAR));
  return whole.substr(0, whole.find(u'\0'));
}

std::string_view OdbcBlockRow::narrow(size_t column) const {
  const OdbcBlock::Column& c = block_.column(column);
  const SQLLEN indicator = c.indicators[row_];
  if (indicator == SQL_NULL_DATA || indicator <= 0) return {};
  const std::string_view whole(c.values.get() + row_ * c.width, static_cast<size_t>(indicator));
  return whole.substr(0, whole.find('\0'));
}

namespace {

// Binds the block's columns and the rowset attributes to `stmt` for its
// lifetime, and leaves the handle as query() expects it: cursor closed,
// nothing bound, one row per fetch, no status or count pointers.
class BlockBinding {
 public:
  BlockBinding(SQLHSTMT stmt, OdbcBlock& block, SQLULEN* fetched, SQLUSMALLINT* status)
      : stmt_(stmt) {
    ok_ = SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE,
                                       reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0)) &&
          SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                       reinterpret_cast<SQLPOINTER>(PQVoIPODBC::kBlockRows), 0)) &&
          SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, fetched, 0)) &&
          SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0));
    SQLUSMALLINT number = 1;
    for (OdbcBlock::Column& column : block.columns()) {
      if (!ok_) break;
      const SQLSMALLINT type = column.kind == OdbcColumnKind::kText ? SQL_C_WCHAR : SQL_C_CHAR;
      ok_ = SQL_SUCCEEDED(SQLBindCol(stmt, number++, type, column.values.get(), column.width,
                                     column.indicators.get()));
    }
  }
  ~BlockBinding() {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
  }
  BlockBinding(const BlockBinding&) = delete;
  BlockBinding& operator=(const BlockBinding&) = delete;

  bool ok() const { return ok_; }

 private:
  SQLHSTMT stmt_;
  bool ok_ = false;
};

}  // namespace

OdbcResult PQVoIPODBC::readBlocks(const BWString& statement,
                                  const std::vector<OdbcColumnKind>& kinds,
                                  const std::function<void(const OdbcBlockRow&)>& onRow,
                                  bool& rowByRow) {
  rowByRow = false;
  if (!m_bConnected && connect() != kOdbcSuccess) return kOdbcNoCommunication;
  if (statement.empty()) return kOdbcEmptyStatement;
  // A result set left unfinished by query() is closed first, as query()
  // does for a new statement.
  if (m_hStmt && m_bActiveQuery) closeCursor();
  m_bActiveQuery = false;
  const OdbcResult executed = execute(statement);
  if (executed != kOdbcSuccess) return executed;
  // Whatever happens below, the read is over when this returns.
  m_bActiveQuery = false;
  if (m_nNumCols == 0) {
    closeCursor();
    return kOdbcNoColumns;
  }
  const auto stopRowByRow = [&rowByRow] {
    rowByRow = true;
    return kOdbcNoRecordValues;
  };
  if (static_cast<size_t>(m_nNumCols) < kinds.size()) {
    closeCursor();
    return stopRowByRow();
  }

  OdbcBlock block(kinds);
  SQLULEN fetched = 0;
  std::vector<SQLUSMALLINT> status(kBlockRows);
  const BlockBinding binding(m_hStmt.get(), block, &fetched, status.data());
  if (!binding.ok()) return stopRowByRow();
  for (;;) {
    fetched = 0;
    const SQLRETURN rc = SQLFetch(m_hStmt.get());
    if (rc == SQL_NO_DATA) return kOdbcNoMoreRecords;
    // A warning (a value cut short among them) or a failure: query() tells
    // which, and logs it.
    if (rc != SQL_SUCCESS) return stopRowByRow();
    // A driver that does not count its rows cannot be read in blocks.
    if (fetched == 0 || fetched > kBlockRows) return stopRowByRow();
    const size_t rows = fetched;
    for (size_t row = 0; row < rows; ++row) {
      if (status[row] != SQL_ROW_SUCCESS || !block.complete(row)) return stopRowByRow();
      onRow(OdbcBlockRow(block, row));
    }
  }
}
