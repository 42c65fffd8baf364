// PQVoIPODBC: the server's way to its relational database.
//
// One object owns one ODBC environment, one connection to a named data
// source and one statement handle, reused for every statement. It builds
// the connection string from the data source name and the optional
// attributes that the configuration file's "Optional DSN fields" section
// names and the data source's registry key holds, connects (a second
// attempt forces the TCP/IP network library), runs one statement at a time
// and hands its result back one row per call:
//
//   std::vector<BWString> row;
//   OdbcResult rc = db.query(u"SELECT a, b FROM t", row);
//   while (rc == kOdbcSuccess) { use(row); rc = db.query(u"", row); }
//   // rc: 36 after the last row, 29 for a statement without result set
//
// Every failed ODBC call logs the pending diagnostic records (logDBError);
// when they show that the connection is lost, the object disconnects and
// the next query connects again by itself. Passwords never reach the log.
//
// Statements go to the driver as UTF-8 through the narrow entry points and
// values come back as UTF-16 text, whatever the column type; on SQLite the
// statement is first bridged (sql_dialect.h). Log lines use the process
// default log (BLog::GetDefault), DEBUG levels 50 (entry, exit, errors),
// 51 (details) and 52 (statement details).
//
// Failures come back as result codes (odbc_result.h); nothing is thrown.
// The class holds no lock: callers serialise every call on one object,
// including a whole fetch loop.

#ifndef PQTAL_SERVER_PERSISTENCE_ODBC_PQ_VOIP_ODBC_H_
#define PQTAL_SERVER_PERSISTENCE_ODBC_PQ_VOIP_ODBC_H_

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/string/bwstring.h"
#include "server/persistence/odbc/dsn_attribute.h"
#include "server/persistence/odbc/odbc_handle.h"
#include "server/persistence/odbc/odbc_result.h"
#include "server/persistence/odbc/sql_dialect.h"

class OdbcRowSink;
class OdbcBlock;

// What the row protocol does with a column value that does not fit its
// column buffer (PQVoIPODBC::kColumnBufferChars).
enum class OdbcLongValues : uint8_t {
  // The row fails with 31: what every statement answered to a client gets.
  kFail,
  // The value is read whole, in further pieces, up to
  // PQVoIPODBC::kMaxWholeValueChars; only a longer one fails with 31.
  kReadWhole,
};

// How a column of a block read (PQVoIPODBC::readBlocks) is bound.
enum class OdbcColumnKind : uint8_t {
  // UTF-16 text, as query() gives every column.
  kText,
  // The driver's narrow text: for a number column its decimal digits,
  // without a conversion to UTF-16.
  kNarrow,
};

// One row of a block read: views into the block's buffers, valid only
// during the call that hands the row over. A NULL reads as empty text and
// a value ends at its first NUL unit, as query() gives them. Text of a
// column bound kNarrow: narrow(); kText: text().
class OdbcBlockRow {
 public:
  OdbcBlockRow(const OdbcBlock& block, size_t row) : block_(block), row_(row) {}
  std::u16string_view text(size_t column) const;
  std::string_view narrow(size_t column) const;

 private:
  const OdbcBlock& block_;
  size_t row_;
};

class PQVoIPODBC {
 public:
  static constexpr size_t kMaxDSNNameLength = 32;
  // Connection strings longer than this are not sent (the driver's output
  // buffer has the same size).
  static constexpr size_t kMaxConnectionStringLength = 257;
  // Column values are read into a buffer of this many UTF-16 units, the
  // terminator included; a longer value fails the row with code 31 unless
  // the read asks for long values whole (OdbcLongValues).
  static constexpr size_t kColumnBufferChars = 2000;
  // The longest value a read with OdbcLongValues::kReadWhole takes whole:
  // 1 MiB of UTF-16.
  static constexpr size_t kMaxWholeValueChars = 512 * 1024;

  // All names empty, all handles null, all flags false.
  PQVoIPODBC();
  // Copies the data source and configuration file names; the copy starts
  // disconnected.
  PQVoIPODBC(const PQVoIPODBC& other);
  virtual ~PQVoIPODBC();

  // Connects with the attributes of getDSNOptAttr; an existing connection
  // is dropped first. A failed attempt frees everything it allocated.
  virtual OdbcResult connect();
  // Frees the statement, disconnects and frees the connection and the
  // environment. Always 0; may be called any number of times.
  virtual OdbcResult disconnect();
  // The row protocol: a non-empty statement is executed and its first row
  // returned; each call with an empty statement returns the next row. 0 with
  // a row; 29 for a statement without result set; 36 when no row is left
  // (the result set is then closed; a further empty statement gives 32).
  // `row` is cleared on entry. Not connected: connects first (13 if that
  // fails).
  virtual OdbcResult query(const BvkStd::BWString& statement, std::vector<BvkStd::BWString>& row);
  // The same, with a value longer than the column buffer read as `longValues`
  // says (query() above: OdbcLongValues::kFail).
  OdbcResult query(const BvkStd::BWString& statement, std::vector<BvkStd::BWString>& row,
                   OdbcLongValues longValues);
  // Rows of a block read, and the width of its bound values (terminator
  // included): text columns hold up to 127 UTF-16 units, narrow ones 31
  // bytes.
  static constexpr size_t kBlockRows = 512;
  static constexpr size_t kBlockTextChars = 128;
  static constexpr size_t kBlockNarrowBytes = 32;
  // Runs `statement` like query() and hands every row of its result to
  // `onRow`, fetched kBlockRows at a time into columns bound as `kinds`
  // says (column i as kinds[i]; further columns are not read): one call
  // into the driver per block instead of one per row and column. For reads
  // that log nothing per row; it writes none of query()'s per-row log
  // lines. Ends as query()'s fetch loop ends: 36 after the last row (the
  // cursor closed), 29 for a statement without result set, 13 when the
  // connection cannot be made, or the code of a failed execution.
  //
  // Everything that only the row-by-row protocol reads as it must stops
  // the read with 31 and `rowByRow` set, without logging: a value longer
  // than its bound buffer, fewer result columns than kinds, a fetch that
  // warns or fails (a lost connection included), a row the driver marks
  // as failed. The cursor is then closed; the caller discards the rows it
  // was given and reads the statement again with query(), which gives
  // that statement's exact outcome.
  OdbcResult readBlocks(const BvkStd::BWString& statement,
                        const std::vector<OdbcColumnKind>& kinds,
                        const std::function<void(const OdbcBlockRow&)>& onRow, bool& rowByRow);
  // Runs `statements` as one batch: what query() does with their texts
  // joined by "; " (the same log lines, result codes and row count, that of
  // the first statement), without building the joined text. An engine that
  // takes batches gets them as one text, one round trip; on SQLite each is
  // bridged on its own and the pieces run in the caller's transaction when
  // auto-commit is off, else in one of their own. 29 once every statement
  // ran (0 when the batch ended with a result set, which is not kept); 32
  // without statements.
  OdbcResult queryBatch(const std::vector<const BvkStd::BWString*>& statements);
  // The attributes to add to the connection string: one per line
  // "<registry value>=<keyword>" of the configuration file's section
  // "Optional DSN fields" whose registry value exists under the data
  // source's key. The password value is stored Base64-encoded and comes
  // back decoded.
  virtual OdbcResult getDSNOptAttr(const BvkStd::BWString& dsnName,
                                   std::vector<DSNAttribute>& attributes);
  // Writes each attribute's regValue as the string value regName under the
  // data source's key; an empty regValue removes the value instead (a
  // setting that was removed must not leave its old value behind, and the
  // registry holds no empty strings). The first failure ends with 8,
  // keeping earlier values.
  virtual OdbcResult setDSNOptAttr(const BvkStd::BWString& dsnName,
                                   const std::vector<DSNAttribute>& attributes);
  // Same data source name (dsn_admin.cpp).
  virtual bool operator==(const PQVoIPODBC& other) const;
  // Takes the names of `other`; this object is disconnected first.
  virtual PQVoIPODBC& operator=(const PQVoIPODBC& other);
  // Writes the object's state to the log; null label: "PQVoIPODBC::log:".
  virtual void log(const char16_t* label = nullptr) const;

  // 0; 2 for an empty name; 3 for a name of more than 32 characters (the
  // old name stays).
  OdbcResult setDSNName(const BvkStd::BWString& name);
  // 0; 4 for an empty path.
  OdbcResult setCfgFile(const BvkStd::BWString& path);
  // 0; 1 for an empty name. Informational only.
  OdbcResult setDBName(const BvkStd::BWString& name);
  // Logs every pending diagnostic record of the statement, connection and
  // environment, and disconnects when they show a lost connection. Null
  // label: "PQVoIPODBC::logDBError".
  void logDBError(const char16_t* label = nullptr);
  // For callers that run transactions and change auto-commit. Null while
  // not connected.
  SQLHDBC getConnectionHandle() const { return m_hDbc.get(); }
  // The SQL dialect of the engine connected last (sql_dialect.h).
  SqlDialect dialect() const { return m_eDialect; }
  // A driver keyword this object's later connections add to the data
  // source's own attributes (not kept in the registry, not copied).
  void addConnectionKeyword(const BvkStd::BWString& keyword, const BvkStd::BWString& value);
  // Turn the connection's auto-commit on or off, and commit or roll back
  // its open transaction. False when not connected or when the driver
  // refuses; the diagnostics are then logged (logDBError, which drops a
  // lost connection).
  bool setAutoCommit(bool on);
  bool endTransaction(bool commit);
  // The driver's SQL_TXN_CAPABLE answer; SQL_TC_NONE when not connected or
  // when the driver cannot say.
  SQLUSMALLINT transactionCapability() const;
  // The number of rows that the last statement without result set changed,
  // as the driver counts them (for a batch: its first statement); -1 when
  // unknown (a statement with a result set, a failure).
  SQLLEN getRowCount() const { return m_nRowCount; }

  // Data-source administration in the driver manager's odbc.ini, through
  // the registry, and text listings (dsn_admin.cpp, dsn_admin.h).
  OdbcResult getDSNList(std::vector<BvkStd::BWString>& names);
  OdbcResult getDriverList(std::vector<BvkStd::BWString>& drivers);
  OdbcResult deleteDSN(const BvkStd::BWString& dsn);
  OdbcResult renameDSN(const BvkStd::BWString& oldDsn, const BvkStd::BWString& newDsn);
  OdbcResult saveDSN(const BvkStd::BWString& dsn, const BvkStd::BWString& file);
  OdbcResult restoreDSN(const BvkStd::BWString& oldDsn, const BvkStd::BWString& newDsn,
                        const BvkStd::BWString& file);
  OdbcResult describeTable(const BvkStd::BWString& table, std::ostream& out);
  OdbcResult listTables(std::ostream& out);
  OdbcResult listRecords(const BvkStd::BWString& table, std::ostream& out);
  OdbcResult query(const BvkStd::BWString& statement, std::ostream& out);
  // The whole result set, every column, to `sink`.
  OdbcResult listRecords(const BvkStd::BWString& table, OdbcRowSink& sink);
  OdbcResult query(const BvkStd::BWString& statement, OdbcRowSink& sink);

 protected:
  BvkStd::BWString m_sDSNName;
  BvkStd::BWString m_sCfgFile;
  OdbcHandle m_hEnv{SQL_HANDLE_ENV};
  OdbcHandle m_hDbc{SQL_HANDLE_DBC};
  OdbcHandle m_hStmt{SQL_HANDLE_STMT};
  bool m_bConnected = false;
  bool m_bActiveQuery = false;
  int16_t m_nNumCols = 0;
  SQLLEN m_nRowCount = -1;
  BvkStd::BWString m_sDBName;
  // How statements are bridged for the connected engine.
  SqlDialect m_eDialect = SqlDialect::kNative;
  std::vector<DSNAttribute> m_extraKeywords;  // addConnectionKeyword

 private:
  // One connect attempt with `connection` (UTF-16, sent as UTF-8).
  SQLRETURN driverConnect(const BvkStd::BWString& connection);
  // Prepares and executes a new statement (bridged as the engine needs) and
  // reads its column count. 0, 22, 23 or 24.
  OdbcResult execute(const BvkStd::BWString& statement);
  // The same for driver statements already bridged.
  OdbcResult executePieces(std::vector<std::string>& pieces);
  // Prepares and executes one driver statement (the driver takes the text
  // as a writable buffer but does not change it). 0, 22 or 23.
  OdbcResult executeOne(std::string& utf8);
  // Runs the pieces of a bridged batch in one transaction: the caller's
  // when auto-commit is off, else one of its own that is committed, or
  // rolled back on failure.
  OdbcResult executeBatch(std::vector<std::string>& pieces);
  void closeCursor();
  // The rest of a value that did not fit the column buffer, appended to
  // `value` (which holds its first piece) by further SQLGetData calls on
  // `column`; `indicator` is what the first call reported. False when the
  // value is longer than kMaxWholeValueChars or a call fails.
  bool readRestOfValue(SQLUSMALLINT column, SQLLEN indicator, std::u16string& value);
  // Whether the statement's last call warned of a value cut short
  // (SQLSTATE 01004) and of nothing else.
  bool onlyTruncationWarned() const;
  // Whether the driver reports the connection as dead.
  bool isConnectionDead() const;
  // The administration's common steps (dsn_admin.cpp).
  OdbcResult enumerateNames(const char16_t* label, bool drivers,
                            std::vector<BvkStd::BWString>& names);
  OdbcResult prepareListing(const char16_t* label);
  OdbcResult checkTableName(const char16_t* label, const BvkStd::BWString& table);
  OdbcResult writeRows(const char16_t* label, const BvkStd::BWString& statement, OdbcRowSink& sink);
};

#endif  // PQTAL_SERVER_PERSISTENCE_ODBC_PQ_VOIP_ODBC_H_
