// PQTalCache::dump, read back from the log it writes to.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/cache/pqtal_cache.h"
#include "testing/capturing_log.h"

namespace {

using Lines = std::vector<std::string>;

TEST(CacheDump, EmptyCacheWritesTheFrameAndTwoEmptySections) {
  pqtal::testing::CapturingLog capture{pqtal::testing::AsDefaultLog{u"1"}};
  PQTalCache cache;
  cache.dump();
  EXPECT_EQ(capture.DebugMessages(u"PQTalCache::dump()"),
            (Lines{"ENTRY\n", "\n", "TEAMS\n", "-----\n", "\n", "USERS\n", "-----\n", "End.\n"}));
}

TEST(CacheDump, WritesTeamsThenUsersWithTheirRawCounters) {
  pqtal::testing::CapturingLog capture{pqtal::testing::AsDefaultLog{u"1"}};
  PQTalCache cache;
  cache.addCall(u"bob", 2, u"Blue", 1, 0);
  cache.addAgentState(u"bob", 24, 11, 100, 130);
  cache.addCall(u"amy", 3, u"Blue", 0, 1);
  cache.addAgentState(u"amy", 24, 12, 200, 210);
  cache.addCall(u"amy", 4, u"Red", 1, 0);
  cache.addAgentState(u"amy", 24, 13, 300, 320);
  cache.addAgentState(u"amy", 24, 13, 330, 350);  // same call: count stays 2
  cache.addAgentState(u"amy", 18, 0, 50, 60);
  // A conversion in an ID must come out as text, not be interpreted.
  cache.addAgentState(u"carl%s%u", 5, 0, 1000, 1007);

  cache.dump();
  EXPECT_EQ(capture.DebugMessages(u"PQTalCache::dump()"),
            (Lines{
                "ENTRY\n",
                "\n",
                "TEAMS\n",
                "-----\n",
                "Team: Blue\n",
                "Agents: amy bob \n",
                "\n",
                "Team: Red\n",
                "Agents: amy \n",
                "\n",
                "\n",
                "USERS\n",
                "-----\n",
                "User: amy\n",
                "  Last Login: 50, Total Calls: 2, Contacts Presented: 1, Contacts Handled: 1\n",
                "  User Type: 4, Current Talking State GID: 13\n",
                "  State: 18, Count: 1, Max: 10, Total: 10\n",
                "  State: 24, Count: 2, Max: 40, Total: 50\n",
                "\n",
                "User: bob\n",
                "  Last Login: 0, Total Calls: 1, Contacts Presented: 1, Contacts Handled: 1\n",
                "  User Type: 2, Current Talking State GID: 11\n",
                "  State: 24, Count: 1, Max: 30, Total: 30\n",
                "\n",
                "User: carl%s%u\n",
                "  Last Login: 0, Total Calls: 0, Contacts Presented: 0, Contacts Handled: 0\n",
                "  User Type: 0, Current Talking State GID: 0\n",
                "  State: 5, Count: 1, Max: 7, Total: 7\n",
                "\n",
                "End.\n",
            }));
}

TEST(CacheDump, WritesNothingWhenItsLevelIsNotEnabled) {
  // Only level 2 is enabled: a line written at level 1 anyway would show.
  pqtal::testing::CapturingLog capture{pqtal::testing::AsDefaultLog{u"2"}};
  PQTalCache cache;
  cache.addCall(u"agent", 1, u"team", 1, 0);
  cache.dump();
  EXPECT_TRUE(capture.DebugMessages(u"PQTalCache::dump()").empty());
}

}  // namespace
