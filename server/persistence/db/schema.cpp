#include "server/persistence/db/schema.h"

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "common/string/bwstring.h"
#include "server/persistence/db/pqtal_db.h"
#include "server/persistence/db/schema_scripts.h"

namespace {

constexpr const char16_t* kTables[] = {u"PQTalCallLogWeek", u"PQTalCallLogToday",
                                       u"PQTalStateLogToday", u"PQTalRecordLog",
                                       u"PQTalGlobals",     u"PQTalDBVersion"};

}  // namespace

std::optional<SchemaEngine> schemaEngineFromName(std::string_view name) {
  if (name == "sqlite") return SchemaEngine::kSqlite;
  if (name == "postgresql") return SchemaEngine::kPostgreSql;
  if (name == "sqlserver") return SchemaEngine::kSqlServer;
  return std::nullopt;
}

std::optional<SchemaEngine> schemaEngineFromDbms(std::string_view dbms) {
  if (dbms == "SQLite") return SchemaEngine::kSqlite;
  if (dbms == "PostgreSQL") return SchemaEngine::kPostgreSql;
  if (dbms == "Microsoft SQL Server") return SchemaEngine::kSqlServer;
  return std::nullopt;
}

std::optional<SchemaEngine> schemaEngineOf(PQTalDB& db) {
  std::lock_guard<std::recursive_mutex> guard(db.lock());
  if (db.getConnectionHandle() == nullptr && db.connect() != kOdbcSuccess) return std::nullopt;
  SQLCHAR dbms[64] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(db.getConnectionHandle(), SQL_DBMS_NAME, dbms, sizeof dbms,
                                &length))) {
    return std::nullopt;
  }
  return schemaEngineFromDbms(reinterpret_cast<const char*>(dbms));
}

std::string_view schemaScript(SchemaEngine engine) {
  switch (engine) {
    case SchemaEngine::kSqlite: return kSchemaSqlite;
    case SchemaEngine::kPostgreSql: return kSchemaPostgreSql;
    case SchemaEngine::kSqlServer: return kSchemaSqlServer;
  }
  return {};
}

std::vector<BvkStd::BWString> schemaStatements(SchemaEngine engine, bool replace) {
  std::vector<BvkStd::BWString> statements;
  if (replace) {
    // PostgreSQL reports a missing table as a NOTICE, which the ODBC layer
    // takes for a failed statement.
    if (engine == SchemaEngine::kPostgreSql) {
      statements.push_back(u"SET client_min_messages = warning");
    }
    for (const char16_t* table : kTables) {
      statements.push_back(BvkStd::BWString(u"DROP TABLE IF EXISTS ") + table);
    }
  }
  // The scripts end every statement with ';' at the end of a line and have
  // no ';' inside literals; comment lines are dropped.
  std::string current;
  std::string_view text = schemaScript(engine);
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.substr(0, 2) == "--") continue;
    if (!line.empty() && line.back() == ';') {
      current.append(line.substr(0, line.size() - 1));
      BvkStd::BWString statement;
      statement.FromUTF8(current.c_str());
      statements.push_back(std::move(statement));
      current.clear();
    } else if (!line.empty()) {
      current.append(line);
      current.push_back('\n');
    }
  }
  return statements;
}

OdbcResult createSchema(PQTalDB& db, SchemaEngine engine, bool replace,
                        BvkStd::BWString* failed) {
  // One transaction where the engine allows DDL in one (all three do), so
  // that a failure leaves the database as it was.
  std::lock_guard<std::recursive_mutex> guard(db.lock());
  if (db.getConnectionHandle() == nullptr && db.connect() != kOdbcSuccess) {
    return kOdbcNoCommunication;
  }
  db.turnOffAutoCommit();
  OdbcResult result = kOdbcSuccess;
  for (const BvkStd::BWString& statement : schemaStatements(engine, replace)) {
    result = db.query(statement);
    if (result == kOdbcNoColumns || result == kOdbcNoMoreRecords) result = kOdbcSuccess;
    if (result != kOdbcSuccess) {
      if (failed != nullptr) *failed = statement;
      break;
    }
  }
  if (db.getConnectionHandle() != nullptr) {
    SQLEndTran(SQL_HANDLE_DBC, db.getConnectionHandle(),
               result == kOdbcSuccess ? SQL_COMMIT : SQL_ROLLBACK);
  }
  db.turnOnAutoCommit();
  return result;
}
