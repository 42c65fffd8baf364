// The PQTalSvr program on PostgreSQL while the database misbehaves: lost
// connections, a restart of the server, the database down at shutdown.
// The tests use a PostgreSQL server of their own (a fixture world made by
// odbc_test_env.sh), which they stop and start.

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/server_process_test_util.h"

namespace pqtal::host_testing {
namespace {

using BvkStd::testing::FileExists;
using ::testing::ElementsAreArray;

// Starts the database again when a test that stopped it ends early.
class RestartOnExit {
 public:
  explicit RestartOnExit(const PgWorld& pg) : pg_(pg) {}
  ~RestartOnExit() {
    if (stopped_) pg_.ctl("start");
  }
  void stop() {
    pg_.ctl("stop");
    stopped_ = true;
  }
  void start() {
    pg_.ctl("start");
    stopped_ = false;
  }

 private:
  const PgWorld& pg_;
  bool stopped_ = false;
};

class ServerPostgresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world_.usePostgres(pg_);
    world_.createSchema();
  }

  // Calls the server `count` times (getGlobalID, writeCall), killing the
  // server's database connections after `killAfter` calls.
  void stream(ServerProcess& server, int count, int killAfter) {
    dorurInterface_var object = server.client();
    ASSERT_FALSE(CORBA::is_nil(object));
    for (int i = 0; i < count; ++i) {
      const CORBA::ULong id = nextGlobalID(object);
      ASSERT_EQ(writeCall(object, id, u"agent3"), 0);
      written_.push_back(std::to_string(id));
      if (i == killAfter) pg_.killBackends();
    }
  }
  std::vector<std::string> storedIDs() {
    // The table only grows, so its physical order is the insert order.
    return lines(pg_.sql("SELECT dnGlobalID FROM PQTalCallLogWeek ORDER BY ctid"));
  }

  PgWorld pg_{PQTAL_HOST_PG_WORLD};
  ServerWorld world_{"1-3"};
  NotifySocket notify_{world_.path("notify")};
  std::vector<std::string> written_;
};

TEST_F(ServerPostgresTest, CallsSurviveKilledConnectionsAndARestart) {
  for (int run = 0; run < 2; ++run) {
    ServerProcess server(world_, {notify_.variable()});
    stream(server, 300, 120);
    server.signal(SIGTERM);
    ASSERT_EQ(server.waitForExit(), 0) << server.output();
  }
  EXPECT_THAT(storedIDs(), ElementsAreArray(written_)) << "every call once, in order";
  // The writer met the killed connections and went on.
  EXPECT_GE(world_.countEvents("DORUR233"), 1);
  EXPECT_GE(world_.countEvents("DORUR320"), 1);
  EXPECT_FALSE(FileExists(world_.spoolFile()));
}

TEST_F(ServerPostgresTest, CallsQueuedWhileTheDatabaseIsDownOutliveAShutdown) {
  RestartOnExit database(pg_);
  {
    ServerProcess server(world_, {notify_.variable()});
    stream(server, 10, -1);
    ASSERT_TRUE(waitUntil([&] { return storedIDs().size() == 10; }));
    database.stop();
    stream(server, 20, -1);
    server.signal(SIGTERM);
    // The writer gets 15 seconds; what is left stays in the statement
    // journal, where it has been since each call was answered.
    ASSERT_EQ(server.waitForExit(), 0) << server.output();
  }
  EXPECT_FALSE(FileExists(world_.spoolFile()));
  EXPECT_TRUE(FileExists(world_.path("install/data/journal")));

  database.start();
  ServerProcess server(world_, {notify_.variable()});
  stream(server, 5, -1);
  ASSERT_TRUE(waitUntil([&] { return storedIDs().size() == written_.size(); }));
  EXPECT_THAT(storedIDs(), ElementsAreArray(written_));
  EXPECT_FALSE(FileExists(world_.spoolFile()));
  server.signal(SIGTERM);
  EXPECT_EQ(server.waitForExit(), 0) << server.output();
}

}  // namespace
}  // namespace pqtal::host_testing
