// The one place that bridges what the embedded engine (SQLite) lacks of the
// SQL the server writes for SQL Server and PostgreSQL:
//   - TRUNCATE TABLE t        runs as DELETE FROM t;
//   - N'text' literals        run as 'text';
//   - "a; b; c" batches       run as separate statements, in one
//                             transaction (the caller's, or one of its own).
// The dialect is chosen from the driver's DBMS name (SQLGetInfo
// SQL_DBMS_NAME); every other engine gets the statement unchanged.
//
// The rewriting works on tokens: quoted literals, quoted identifiers and
// comments are copied as they are, so no value inside a literal can split
// a statement or be rewritten. The texts that callers log stay the
// original statements; only the driver sees the bridged ones.

#ifndef PQTAL_SERVER_PERSISTENCE_ODBC_SQL_DIALECT_H_
#define PQTAL_SERVER_PERSISTENCE_ODBC_SQL_DIALECT_H_

#include <string>
#include <string_view>
#include <vector>

enum class SqlDialect {
  kNative,  // the statement as written
  kSqlite,  // bridged as above
};

// kSqlite when `dbms_name` is "SQLite" in any letter case, else kNative.
SqlDialect sqlDialectForDbms(std::string_view dbms_name);

// The statements to run, in order, for one UTF-8 statement text. kNative:
// the text itself. kSqlite: the batch split at semicolons outside literals,
// identifiers and comments, pieces of blanks only dropped, each piece
// rewritten; a text without any statement comes back as it was, so the
// driver reports it.
std::vector<std::string> bridgeStatement(SqlDialect dialect, std::string_view statement);

#endif  // PQTAL_SERVER_PERSISTENCE_ODBC_SQL_DIALECT_H_
