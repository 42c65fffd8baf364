// What the tests of PQTalDB, and of the layers above it on real engines,
// share: local wall-clock times, the statement results that are no error,
// the emptying of the log tables and of the stored cleanup date, reading
// rows back, and a fixture over the data sources of the ODBC test world
// whose producers' statements wait in a queue until the test runs them.
//
// A test program using it links pqtal_testing_db and runs with the ctest
// fixtures OdbcTestWorld and PQTalDbSchema.

#ifndef PQTAL_TESTING_DB_TEST_SUPPORT_H_
#define PQTAL_TESTING_DB_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/string/bwstring.h"
#include "server/persistence/db/pqtal_db.h"
#include "testing/capturing_log.h"
#include "testing/odbc_test_support.h"

namespace db_test {

using Rows = std::vector<std::vector<BvkStd::BWString>>;

// Seconds since 1970 of a local wall-clock time in the zone of TZ, as
// mktime resolves it (an hour a clock change skips or repeats included).
uint32_t local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// True for the results of a statement that went through: rows, no result
// columns, or no (more) rows.
bool ok(OdbcResult rc);

// Deletes every row of the four log tables (calls of the week and of
// today, agent states, recordings), all of them even after a failure;
// the failure names the tables that could not be emptied.
::testing::AssertionResult emptyLogTables(PQTalDB& db);

// Makes `date` (yyyymmdd, or 0) the one stored date of the last daily
// cleanup, the statements' results unchecked.
void setStoredDate(PQTalDB& db, uint32_t date);

// Runs `statements` on `db` in order, as the writer thread would, expecting
// each to be ok(), and empties them.
void runQueued(PQTalDB& db, std::vector<BvkStd::BWString>& statements);

// Every row `statement` returns, under the database lock; expects the rows
// to end with kOdbcNoMoreRecords.
Rows select(PQTalDB& db, const BvkStd::BWString& statement);

// A fixture run once per data source of the test world, the test
// parameter: db_ on that source, connected by SetUp with its producers'
// statements going to queued_, and log_, the process default log with
// DEBUG levels 50-52, made before db_ and gone after it. Fixtures that
// change the log's range do so before calling SetUp.
class QueuedDbTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    odbc_test::environmentDir();
    db_.setStatementSink([this](const BvkStd::BWString& s) { queued_.push_back(s); });
    ASSERT_EQ(db_.connectToDBServer(), kOdbcSuccess);
  }

  // Runs what the producers queued, each statement expected ok().
  void runQueued() { db_test::runQueued(db_, queued_); }
  Rows select(const BvkStd::BWString& statement) { return db_test::select(db_, statement); }

  pqtal::testing::CapturingLog log_{pqtal::testing::AsDefaultLog{u"50-52"}};
  PQTalDB db_{BvkStd::BWString(GetParam()), odbc_test::configFile()};
  std::vector<BvkStd::BWString> queued_;
};

}  // namespace db_test

#endif  // PQTAL_TESTING_DB_TEST_SUPPORT_H_
