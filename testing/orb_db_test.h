// A fixture for tests of the servant over loopback IIOP on a real
// database, run once per data source of the ODBC test world (the test
// parameter): database_ on that source, connected, its log tables emptied,
// its producers' statements waiting in queued_ until RunQueued, and the
// process's server record pointing at it while the test runs; client_
// reaches the servant over TCP. The shared TestLog() is cleared first.
//
// A test program using it links pqtal_testing_orb and pqtal_testing_db and
// runs with the ctest fixtures OdbcTestWorld and PQTalDbSchema.

#ifndef PQTAL_TESTING_ORB_DB_TEST_H_
#define PQTAL_TESTING_ORB_DB_TEST_H_

#include <gtest/gtest.h>

#include <vector>

#include "common/string/bwstring.h"
#include "dorurInterface.hh"
#include "server/persistence/db/pqtal_db.h"
#include "testing/odbc_test_support.h"

namespace pqtal::testing {

class OrbDbTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs what the producers queued, each statement expected ok().
  void RunQueued();

  PQTalDB database_{BvkStd::BWString(GetParam()), odbc_test::configFile()};
  std::vector<BvkStd::BWString> queued_;
  dorurInterface_var client_;
};

}  // namespace pqtal::testing

#endif  // PQTAL_TESTING_ORB_DB_TEST_H_
