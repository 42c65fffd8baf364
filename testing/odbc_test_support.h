// What the ODBC tests share: the test world that the fixture script
// odbc_test_env.sh prepares (driver-manager files, registry directory,
// configuration file, a running PostgreSQL).

#ifndef PQTAL_TESTING_ODBC_TEST_SUPPORT_H_
#define PQTAL_TESTING_ODBC_TEST_SUPPORT_H_

#include <ostream>
#include <string>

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

}  // namespace odbc_test

#endif  // PQTAL_TESTING_ODBC_TEST_SUPPORT_H_
