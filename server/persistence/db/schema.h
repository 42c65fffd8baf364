// The database schema of the server, one script per supported engine
// (db/schema_*.sql, built into the program), and its creation through an
// open ODBC connection. Used by the pqtal-db-schema tool and the tests; the
// server itself never creates or alters tables.

#ifndef PQTAL_SERVER_PERSISTENCE_DB_SCHEMA_H_
#define PQTAL_SERVER_PERSISTENCE_DB_SCHEMA_H_

#include <optional>
#include <string_view>
#include <vector>

#include "common/string/bwstring.h"

#include "server/persistence/odbc/odbc_result.h"

class PQTalDB;

enum class SchemaEngine { kSqlite, kPostgreSql, kSqlServer };

// "sqlite", "postgresql" or "sqlserver".
std::optional<SchemaEngine> schemaEngineFromName(std::string_view name);
// From the driver's DBMS name ("SQLite", "PostgreSQL", "Microsoft SQL
// Server"); empty for any other engine.
std::optional<SchemaEngine> schemaEngineFromDbms(std::string_view dbms);
// The engine of `db`'s connection (connecting first when needed).
std::optional<SchemaEngine> schemaEngineOf(PQTalDB& db);

// The creation script of an engine.
std::string_view schemaScript(SchemaEngine engine);

// The statements of the script, one by one; with `replace` preceded by
// drops of the server's tables.
std::vector<BvkStd::BWString> schemaStatements(SchemaEngine engine, bool replace);

// Creates the server's tables, their indexes and single rows in one transaction,
// so that a failure leaves the database as it was. With `replace`, those
// tables are dropped first, with everything in them. The result code of the
// ODBC layer (29 counts as 0); on failure `failed` (if given) receives the
// statement that failed.
OdbcResult createSchema(PQTalDB& db, SchemaEngine engine, bool replace,
                        BvkStd::BWString* failed = nullptr);

// Brings an older database up to the script: creates the server's tables
// that `db` lacks, with their indexes and single rows, in one transaction;
// tables that exist are not touched. A table counts as missing when a
// query of it fails while the connection stays up. The names of the tables
// created go to `created` (if given); result and `failed` as createSchema.
OdbcResult createMissingTables(PQTalDB& db, SchemaEngine engine,
                               std::vector<BvkStd::BWString>* created = nullptr,
                               BvkStd::BWString* failed = nullptr);

#endif  // PQTAL_SERVER_PERSISTENCE_DB_SCHEMA_H_
