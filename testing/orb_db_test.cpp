#include "testing/orb_db_test.h"

#include "server/core/server_globals.h"
#include "testing/capturing_log.h"
#include "testing/db_test_support.h"
#include "testing/loopback_orb_server.h"

namespace pqtal::testing {

void OrbDbTest::SetUp() {
  odbc_test::environmentDir();
  TestLog().Clear();
  database_.setStatementSink([this](const BvkStd::BWString& s) { queued_.push_back(s); });
  ASSERT_EQ(database_.connectToDBServer(), kOdbcSuccess);
  ASSERT_TRUE(db_test::emptyLogTables(database_));
  serverGlobals().setDatabase(&database_);
  client_ = LoopbackOrbServer::Get().NewClient();
}

void OrbDbTest::TearDown() { serverGlobals().setDatabase(nullptr); }

void OrbDbTest::RunQueued() { db_test::runQueued(database_, queued_); }

}  // namespace pqtal::testing
