// What the ODBC tests share: the test world that the fixture script
// odbc_test_env.sh prepares (driver-manager files, registry directory,
// configuration file, a running PostgreSQL).

#ifndef PQTAL_TESTING_ODBC_TEST_SUPPORT_H_
#define PQTAL_TESTING_ODBC_TEST_SUPPORT_H_

#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "common/string/bwstring.h"

namespace odbc_test {

// Points the driver manager and the registry at the fixture's directory
// (once per process) and returns that directory. Fails the test when the
// fixture has not run.
const std::string& environmentDir();
// The fixture's configuration file, with the "Optional DSN fields" section.
BvkStd::BWString configFile();
// The PostgreSQL user's password in clear.
std::string password();

// A database engine of the test world and its data source, a test
// parameter (printed by its name).
struct Engine {
  const char* name;
  const char16_t* dsn;
};
inline constexpr Engine kSqlite{"Sqlite", u"PQTalOdbcSqlite"};
inline constexpr Engine kPostgres{"Postgres", u"PQTalOdbcPg"};
inline void PrintTo(const Engine& engine, std::ostream* out) { *out << engine.name; }

// The command line of pg_ctl `action` ("start", "stop", "restart") on the
// world's PostgreSQL server, whose cluster is `data`/data listening on
// `port`, run as the server's owner when the tests run as root. Header-only,
// so that the process tests' helpers use it without linking this library.
inline std::vector<std::string> pgCtlCommand(const std::string& data, const std::string& port,
                                             const std::string& action) {
  const char* bin = std::getenv("PQTAL_PG_BIN");
  std::vector<std::string> argv = {
      std::string(bin ? bin : "/usr/lib/postgresql/15/bin") + "/pg_ctl", "-D", data + "/data",
      "-w", "-t", "60", "-l", data + "/server.log"};
  if (action == "stop") {
    argv.insert(argv.end(), {"-m", "fast"});
  } else {
    argv.insert(argv.end(), {"-o", "-p " + port + " -k " + data +
                                       " -c listen_addresses=127.0.0.1 -c fsync=off"});
  }
  argv.push_back(action);
  if (geteuid() == 0) argv.insert(argv.begin(), {"/usr/sbin/runuser", "-u", "postgres", "--"});
  return argv;
}

}  // namespace odbc_test

#endif  // PQTAL_TESTING_ODBC_TEST_SUPPORT_H_
