// pqtal-db-schema: creates the server's tables in an ODBC data source.
//
//   pqtal-db-schema --dsn NAME [--config FILE] [--engine sqlite|postgresql|sqlserver]
//                   [--replace | --add-missing] [--print] [--verbose]
//
// The engine is taken from the driver unless given. --config names the
// server's configuration file, whose "Optional DSN fields" section says
// which data-source values (user, password) go into the connection.
// --replace drops the server's tables first, with their rows. --add-missing
// creates only the tables the database lacks (a database made by an
// earlier version) and names them on standard output. --print writes
// the engine's script to standard output and touches no database.
// --verbose writes the database layer's log lines to standard error.
// Exit status 0 on success, 1 on a database failure, 2 on bad arguments.

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/log/log.h"
#include "platform/debug_output.h"
#include "server/persistence/db/pqtal_db.h"
#include "server/persistence/db/schema.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: pqtal-db-schema --dsn NAME [--config FILE] "
               "[--engine sqlite|postgresql|sqlserver] [--replace | --add-missing] [--print] "
               "[--verbose]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dsn;
  std::string config;
  std::optional<SchemaEngine> engine;
  bool replace = false;
  bool add_missing = false;
  bool print = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(arg, "--dsn") == 0 && hasValue) {
      dsn = argv[++i];
    } else if (std::strcmp(arg, "--config") == 0 && hasValue) {
      config = argv[++i];
    } else if (std::strcmp(arg, "--engine") == 0 && hasValue) {
      engine = schemaEngineFromName(argv[++i]);
      if (!engine) return usage();
    } else if (std::strcmp(arg, "--replace") == 0) {
      replace = true;
    } else if (std::strcmp(arg, "--add-missing") == 0) {
      add_missing = true;
    } else if (std::strcmp(arg, "--print") == 0) {
      print = true;
    } else if (std::strcmp(arg, "--verbose") == 0) {
      // The database layer's lines, on standard error.
      BvkStd::BLog::GetDefault()->SetRange(u"50-52");
      pqtal::platform::SetDebugOutputEnabled(true);
    } else {
      return usage();
    }
  }
  if (replace && add_missing) return usage();
  if (print) {
    if (!engine) return usage();
    const std::string_view script = schemaScript(*engine);
    std::fwrite(script.data(), 1, script.size(), stdout);
    return 0;
  }
  if (dsn.empty()) return usage();

  PQTalDB db{BvkStd::BWString(dsn), BvkStd::BWString(config)};
  const OdbcResult connected = db.connectToDBServer();
  if (connected != kOdbcSuccess) {
    std::fprintf(stderr, "pqtal-db-schema: cannot connect to %s: %s\n", dsn.c_str(),
                 BvkStd::BWString(odbcResultMessage(connected)).ToUTF8());
    return 1;
  }
  if (!engine) engine = schemaEngineOf(db);
  if (!engine) {
    std::fprintf(stderr, "pqtal-db-schema: unknown engine of %s; give --engine\n", dsn.c_str());
    return 2;
  }
  BvkStd::BWString failed;
  std::vector<BvkStd::BWString> created;
  const OdbcResult result = add_missing ? createMissingTables(db, *engine, &created, &failed)
                                        : createSchema(db, *engine, replace, &failed);
  db.disconnectFromDBServer();
  for (const BvkStd::BWString& table : created) std::printf("created %s\n", table.ToUTF8());
  if (result != kOdbcSuccess) {
    std::fprintf(stderr, "pqtal-db-schema: creating the schema failed: %s\nstatement: %s\n",
                 BvkStd::BWString(odbcResultMessage(result)).ToUTF8(), failed.ToUTF8());
    return 1;
  }
  return 0;
}
