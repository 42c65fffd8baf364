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
                                       u"PQTalGlobals",     u"PQTalDBVersion",
                                       u"PQTalWriterMark"};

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

namespace {

// Runs `statements` in one transaction on `db` (connected, lock held).
OdbcResult runInOneTransaction(PQTalDB& db, const std::vector<BvkStd::BWString>& statements,
                               BvkStd::BWString* failed) {
  db.turnOffAutoCommit();
  OdbcResult result = kOdbcSuccess;
  for (const BvkStd::BWString& statement : statements) {
    result = db.query(statement);
    if (result == kOdbcNoColumns || result == kOdbcNoMoreRecords) result = kOdbcSuccess;
    if (result != kOdbcSuccess) {
      if (failed != nullptr) *failed = statement;
      break;
    }
  }
  db.endTransaction(result == kOdbcSuccess);
  db.turnOnAutoCommit();
  return result;
}

bool isNameCharacter(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
         c == u'_';
}

// Whether `statement` names `table` as a whole word (an index name that
// merely contains it does not count).
bool namesTable(const BvkStd::BWString& statement, const char16_t* table) {
  const std::u16string_view text(statement.c_str(), statement.size());
  const std::u16string_view name(table);
  for (size_t at = text.find(name); at != std::u16string_view::npos;
       at = text.find(name, at + 1)) {
    const size_t end = at + name.size();
    if ((at == 0 || !isNameCharacter(text[at - 1])) &&
        (end == text.size() || !isNameCharacter(text[end]))) {
      return true;
    }
  }
  return false;
}

}  // namespace

OdbcResult createSchema(PQTalDB& db, SchemaEngine engine, bool replace,
                        BvkStd::BWString* failed) {
  // One transaction where the engine allows DDL in one (all three do), so
  // that a failure leaves the database as it was.
  std::lock_guard<std::recursive_mutex> guard(db.lock());
  if (db.getConnectionHandle() == nullptr && db.connect() != kOdbcSuccess) {
    return kOdbcNoCommunication;
  }
  return runInOneTransaction(db, schemaStatements(engine, replace), failed);
}

OdbcResult createMissingTables(PQTalDB& db, SchemaEngine engine,
                               std::vector<BvkStd::BWString>* created, BvkStd::BWString* failed) {
  std::lock_guard<std::recursive_mutex> guard(db.lock());
  if (db.getConnectionHandle() == nullptr && db.connect() != kOdbcSuccess) {
    return kOdbcNoCommunication;
  }
  // Asked one by one in auto-commit: on PostgreSQL a failed query ends
  // the transaction it is in.
  std::vector<const char16_t*> missing;
  for (const char16_t* table : kTables) {
    const OdbcResult probe =
        db.query(BvkStd::BWString(u"SELECT COUNT(*) FROM ") + table + u" WHERE 1 = 0");
    if (db.getConnectionHandle() == nullptr) return kOdbcNoCommunication;
    if (probe != kOdbcSuccess && probe != kOdbcNoMoreRecords) missing.push_back(table);
  }
  std::vector<BvkStd::BWString> statements;
  for (const BvkStd::BWString& statement : schemaStatements(engine, false)) {
    for (const char16_t* table : missing) {
      if (namesTable(statement, table)) {
        statements.push_back(statement);
        break;
      }
    }
  }
  const OdbcResult result = runInOneTransaction(db, statements, failed);
  if (result == kOdbcSuccess && created != nullptr) {
    for (const char16_t* table : missing) created->emplace_back(table);
  }
  return result;
}
