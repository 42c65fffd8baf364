// Eight clients stream writeCall to the PQTalSvr program while it is
// killed with SIGKILL three times (once while another program holds the
// database, so that answered calls wait in the journal; once during the
// next start-up, where that backlog is replayed; once while serving) and
// started again each time on the same installation and database, on
// SQLite and on the PostgreSQL server of the host tests' fixture world.
// Every call answered 0 must be stored exactly once, in its client's
// answered order. The random twenty-kill version is bench/kill_soak_bench.

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/kill_soak.h"

namespace pqtal::host_testing {
namespace {

using soak::Engine;
using soak::Step;

class ServerKillSoakTest : public ::testing::TestWithParam<Engine> {};

TEST_P(ServerKillSoakTest, EveryAnsweredCallIsStoredOnceAndInOrderThroughKills) {
  soak::failFastOrb();
  const std::vector<Step> plan = {
      {Step::Kill::kWhileHeld, 1.2, 0.4},
      // Half the longest start so far after the start: the replay of the
      // held backlog, or just after it.
      {Step::Kill::kFromStart, 0.5, 0},
      {Step::Kill::kAfterAnswer, 0.5, 0},
  };
  ServerWorld world("5");
  const auto start = soak::Clock::now();
  // Each kill with the time since the start, for a reader of a failure.
  const auto progress = [&](const std::string& line) {
    std::printf("%6.2f s %s\n", soak::seconds(soak::Clock::now() - start), line.c_str());
  };
  const soak::Figures f = soak::run(world, GetParam(), PQTAL_HOST_PG_WORLD, plan, 8, progress);
  progress("checked: " + std::to_string(f.answered) + " calls answered, longest restart " +
           std::to_string(f.longestRestart) + " s");
  ASSERT_EQ(f.error, "");
  EXPECT_EQ(f.kills, 3);
  EXPECT_EQ(f.killsWhileHeld, 1);
  EXPECT_GT(f.answered, 0u);
  EXPECT_EQ(f.lost, 0u);
  EXPECT_EQ(f.duplicated, 0u);
  EXPECT_EQ(f.outOfOrder, 0u);
  EXPECT_EQ(f.todayLost, 0u);
  EXPECT_EQ(f.todayDuplicated, 0u);
  EXPECT_EQ(f.unknown, 0u);
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerKillSoakTest,
                         ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                           return std::string(soak::engineName(info.param));
                         });

}  // namespace
}  // namespace pqtal::host_testing
