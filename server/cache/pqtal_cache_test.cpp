// Behaviour of the statistics cache's counters and queries. Expected figures
// are worked out by hand (or in 64-bit arithmetic reduced modulo 2^32) rather
// than with the cache's own arithmetic.

#include "server/cache/pqtal_cache.h"
#include "testing/capturing_log.h"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>


namespace {

constexpr int64_t kTwoToThe32 = int64_t{1} << 32;

// `value` reduced modulo 2^32 into the unsigned 32-bit range.
constexpr uint32_t Mod32(int64_t value) {
  return static_cast<uint32_t>(((value % kTwoToThe32) + kTwoToThe32) % kTwoToThe32);
}

constexpr uint32_t kLogin = 18;
constexpr uint32_t kTalking = 24;

// ---------------------------------------------------------------------------
// Per-state arithmetic, one user at a time. The interval count is not part of
// a query result; the dump is the only place that shows it, so each case is
// checked both through getUserStats and through the dumped counters line.

struct Interval {
  uint32_t state;
  uint32_t globalId;
  uint32_t start;
  uint32_t stop;
};

struct StateCase {
  const char* name;
  // Answered calls added before the intervals (the talking average divides
  // by them).
  uint32_t handledCalls;
  std::vector<Interval> intervals;
  uint32_t checkedState;
  uint32_t count;
  uint32_t max;
  uint32_t total;
  uint32_t average;
};

const StateCase kStateCases[] = {
    {"LoginIntervalIsTalliedLikeAnyState", 0, {{kLogin, 0, 100, 160}}, kLogin, 1, 60, 60, 60},
    {"StopBeforeStartWrapsToAHugeDuration",
     0,
     {{5, 0, 100, 40}},
     5,
     1,
     Mod32(40 - 100),
     Mod32(40 - 100),
     Mod32(40 - 100)},
    {"TotalWrapsPastTwoToThe32",
     0,
     {{7, 0, 0, 3000000000u}, {7, 0, 0, 3000000000u}},
     7,
     2,
     3000000000u,
     Mod32(6000000000),
     Mod32(6000000000) / 2},
    {"AverageOfOtherStatesTruncates", 0, {{3, 0, 0, 10}, {3, 0, 0, 11}}, 3, 2, 11, 21, 10},
    {"SameGlobalIdTwiceInARowIsOneCall",
     1,
     {{kTalking, 7, 0, 10}, {kTalking, 7, 20, 50}},
     kTalking,
     1,
     40,
     40,
     40},
    {"NewGlobalIdStartsANewCall",
     2,
     {{kTalking, 7, 0, 10}, {kTalking, 7, 20, 50}, {kTalking, 8, 60, 65}},
     kTalking,
     2,
     40,
     45,
     22},
    {"OnlyThePreviousGlobalIdIsRemembered",
     3,
     {{kTalking, 1, 0, 10}, {kTalking, 2, 10, 20}, {kTalking, 1, 20, 30}},
     kTalking,
     3,
     10,
     30,
     10},
    {"FirstTalkingIntervalWithGlobalIdZeroIsNotCounted",
     1,
     {{kTalking, 0, 0, 30}},
     kTalking,
     0,
     30,
     30,
     30},
    {"TalkingAverageDividesByHandledCallsNotByCount",
     2,
     {{kTalking, 1, 0, 10}, {kTalking, 2, 0, 20}, {kTalking, 3, 0, 30}},
     kTalking,
     3,
     30,
     60,
     30},
    {"TalkingWithoutHandledCallsAveragesZero",
     0,
     {{kTalking, 1, 0, 10}, {kTalking, 2, 0, 20}},
     kTalking,
     2,
     20,
     30,
     0},
    {"TalkingMaxIsTheWholeCallNotTheLongestInterval",
     1,
     {{kTalking, 5, 0, 40}, {kTalking, 5, 100, 150}},
     kTalking,
     1,
     90,
     90,
     90},
    {"AccumulatedCallTimeWrapsAndKeepsEarlierMax",
     1,
     {{kTalking, 9, 0, 0xFFFFFFF0u}, {kTalking, 9, 0, 0x20}},
     kTalking,
     1,
     0xFFFFFFF0u,
     Mod32(int64_t{0xFFFFFFF0} + 0x20),
     Mod32(int64_t{0xFFFFFFF0} + 0x20)},
    {"OtherStatesBetweenTalkingIntervalsDoNotEndTheCall",
     1,
     {{kTalking, 4, 0, 10}, {6, 0, 10, 15}, {kTalking, 4, 20, 30}},
     kTalking,
     1,
     20,
     20,
     20},
    {"GlobalIdMeansNothingOutsideTheTalkingState",
     0,
     {{kTalking, 4, 0, 10}, {6, 4, 10, 15}, {6, 4, 15, 20}},
     6,
     2,
     5,
     10,
     5},
};

// Test names already say what a case is; print just that.
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class CacheStateArithmetic : public ::testing::TestWithParam<StateCase> {};

TEST_P(CacheStateArithmetic, CountersAndSummary) {
  const StateCase& c = GetParam();
  pqtal::testing::CapturingLog capture{pqtal::testing::AsDefaultLog{u"1"}};

  PQTalCache cache;
  for (uint32_t i = 0; i < c.handledCalls; ++i) cache.addCall(u"agent", 1, u"team", 1, 0);
  for (const Interval& interval : c.intervals) {
    cache.addAgentState(u"agent", interval.state, interval.globalId, interval.start,
                        interval.stop);
  }

  UserStatsResult result;
  ASSERT_TRUE(cache.getUserStats(u"agent", result));
  ASSERT_EQ(result.states.count(c.checkedState), 1u);
  const StateSummary& summary = result.states.at(c.checkedState);
  EXPECT_EQ(summary.max, c.max);
  EXPECT_EQ(summary.total, c.total);
  EXPECT_EQ(summary.average, c.average);

  cache.dump();
  const std::string expectedLine = "  State: " + std::to_string(c.checkedState) +
                                   ", Count: " + std::to_string(c.count) +
                                   ", Max: " + std::to_string(c.max) +
                                   ", Total: " + std::to_string(c.total) + "\n";
  const std::string statePrefix = "  State: " + std::to_string(c.checkedState) + ",";
  std::vector<std::string> stateLines;
  for (const std::string& line : capture.DebugMessages(u"PQTalCache::dump()")) {
    if (line.rfind(statePrefix, 0) == 0) stateLines.push_back(line);
  }
  EXPECT_EQ(stateLines, std::vector<std::string>{expectedLine});
}

INSTANTIATE_TEST_SUITE_P(Cases, CacheStateArithmetic, ::testing::ValuesIn(kStateCases),
                         [](const ::testing::TestParamInfo<StateCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Call counters: presented means direction exactly 0, handled means answered
// flag exactly 1; every call counts in totalCalls.

struct CallCase {
  const char* name;
  uint32_t answeredFlag;
  uint32_t directionCode;
  uint32_t presented;
  uint32_t handled;
};

const CallCase kCallCases[] = {
    {"AnsweredInbound", 1, 0, 1, 1},
    {"UnansweredInbound", 0, 0, 1, 0},
    {"AnsweredFlagTwoIsNotHandled", 2, 0, 1, 0},
    {"AnsweredOtherDirection", 1, 1, 0, 1},
    {"LargeDirectionIsNotPresented", 1, 0xFFFFFFFFu, 0, 1},
    {"NeitherPresentedNorHandled", 0xFFFFFFFFu, 5, 0, 0},
};

void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }

class CacheCallCountersTable : public ::testing::TestWithParam<CallCase> {};

TEST_P(CacheCallCountersTable, OneCall) {
  const CallCase& c = GetParam();
  PQTalCache cache;
  cache.addCall(u"agent", 1, u"team", c.answeredFlag, c.directionCode);

  UserStatsResult result;
  ASSERT_TRUE(cache.getUserStats(u"agent", result));
  EXPECT_EQ(result.totalCalls, 1u);
  EXPECT_EQ(result.contactsPresented, c.presented);
  EXPECT_EQ(result.contactsHandled, c.handled);
  EXPECT_TRUE(result.states.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CacheCallCountersTable, ::testing::ValuesIn(kCallCases),
                         [](const ::testing::TestParamInfo<CallCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(CacheCallCounters, AccumulateOverCallsAndKeepTheLatestUserType) {
  PQTalCache cache;
  cache.addCall(u"agent", 3, u"team", 1, 0);
  cache.addCall(u"agent", 7, u"team", 0, 1);
  cache.addCall(u"agent", 5, u"other", 1, 1);

  UserStatsResult result;
  ASSERT_TRUE(cache.getUserStats(u"agent", result));
  EXPECT_EQ(result.userType, 5u);
  EXPECT_EQ(result.totalCalls, 3u);
  EXPECT_EQ(result.contactsPresented, 1u);
  EXPECT_EQ(result.contactsHandled, 2u);
}

// ---------------------------------------------------------------------------
// User queries.

TEST(CacheUserStats, UnknownUserReturnsFalseAndLeavesTheResultUntouched) {
  PQTalCache cache;
  cache.addCall(u"known", 1, u"team", 1, 0);

  UserStatsResult result;
  result.userId = u"previous";
  result.totalCalls = 99;
  result.states[3] = StateSummary{1, 2, 3};
  EXPECT_FALSE(cache.getUserStats(u"unknown", result));
  EXPECT_EQ(result.userId, u"previous");
  EXPECT_EQ(result.totalCalls, 99u);
  ASSERT_EQ(result.states.size(), 1u);
  EXPECT_EQ(result.states[3].average, 3u);
}

TEST(CacheUserStats, UserSeenOnlyThroughStatesHasZeroCallCountersAndItsStates) {
  PQTalCache cache;
  cache.addAgentState(u"agent", 30, 0, 1000, 1100);
  cache.addAgentState(u"agent", 2, 0, 1100, 1104);

  UserStatsResult result;
  ASSERT_TRUE(cache.getUserStats(u"agent", result));
  EXPECT_EQ(result.userId, u"agent");
  EXPECT_EQ(result.userType, 0u);
  EXPECT_EQ(result.lastLogin, 0u);
  EXPECT_EQ(result.totalCalls, 0u);
  EXPECT_EQ(result.contactsPresented, 0u);
  EXPECT_EQ(result.contactsHandled, 0u);
  std::vector<uint32_t> codes;
  for (const auto& [code, summary] : result.states) codes.push_back(code);
  EXPECT_EQ(codes, (std::vector<uint32_t>{2, 30}));
  EXPECT_EQ(result.states[30].total, 100u);
  EXPECT_EQ(result.states[2].average, 4u);
}

TEST(CacheUserStats, LastLoginIsTheStartOfTheMostRecentlyAddedLoginInterval) {
  PQTalCache cache;
  cache.addAgentState(u"agent", kLogin, 0, 500, 600);
  cache.addAgentState(u"agent", 19, 0, 700, 800);  // not a login: no effect
  UserStatsResult result;
  ASSERT_TRUE(cache.getUserStats(u"agent", result));
  EXPECT_EQ(result.lastLogin, 500u);

  // Added later, though earlier in time: the cache keeps the latest added.
  cache.addAgentState(u"agent", kLogin, 0, 100, 200);
  ASSERT_TRUE(cache.getUserStats(u"agent", result));
  EXPECT_EQ(result.lastLogin, 100u);
  EXPECT_EQ(result.states[kLogin].total, 200u);
}

// ---------------------------------------------------------------------------
// Teams and key ordering.

std::vector<std::u16string> UserIdsOf(const std::vector<UserStatsResult>& list) {
  std::vector<std::u16string> ids;
  for (const UserStatsResult& result : list) ids.push_back(result.userId);
  return ids;
}

TEST(CacheTeamStats, MembersComeInCodeUnitOrderAndKeysAreCaseSensitive) {
  PQTalCache cache;
  // U+1F600 is the surrogate pair D83D DE00, which sorts before U+FF21 by
  // code unit although its code point is higher.
  const std::u16string emoji = u"\U0001F600";
  const std::u16string fullwidthA = u"\uFF21";
  for (const std::u16string& id :
       {std::u16string(u"bob"), std::u16string(u"Bob"), std::u16string(u"alice"),
        std::u16string(u"al"), std::u16string(u"\u00e9"), fullwidthA, emoji}) {
    cache.addCall(id, 1, u"Team", 1, 0);
  }
  cache.addCall(u"zed", 1, u"team", 1, 0);

  std::vector<UserStatsResult> list;
  ASSERT_TRUE(cache.getTeamStats(u"Team", list));
  EXPECT_EQ(UserIdsOf(list), (std::vector<std::u16string>{u"Bob", u"al", u"alice", u"bob",
                                                          u"\u00e9", emoji, fullwidthA}));

  // "bob" and "Bob" are two users.
  cache.addCall(u"bob", 1, u"Team", 1, 0);
  UserStatsResult bob;
  UserStatsResult capitalBob;
  ASSERT_TRUE(cache.getUserStats(u"bob", bob));
  ASSERT_TRUE(cache.getUserStats(u"Bob", capitalBob));
  EXPECT_EQ(bob.totalCalls, 2u);
  EXPECT_EQ(capitalBob.totalCalls, 1u);

  // "team" and "Team" are two teams.
  std::vector<UserStatsResult> lower;
  ASSERT_TRUE(cache.getTeamStats(u"team", lower));
  EXPECT_EQ(UserIdsOf(lower), std::vector<std::u16string>{u"zed"});
  std::vector<UserStatsResult> upper;
  EXPECT_FALSE(cache.getTeamStats(u"TEAM", upper));
}

TEST(CacheTeamStats, UnknownTeamReturnsFalseAndLeavesTheListUntouched) {
  PQTalCache cache;
  cache.addCall(u"agent", 1, u"team", 1, 0);
  std::vector<UserStatsResult> list(1);
  list[0].userId = u"earlier";
  EXPECT_FALSE(cache.getTeamStats(u"other", list));
  EXPECT_EQ(UserIdsOf(list), std::vector<std::u16string>{u"earlier"});
}

TEST(CacheTeamStats, AppendsToTheListWithEachMembersFullStatistics) {
  PQTalCache cache;
  cache.addCall(u"b", 2, u"team", 1, 0);
  cache.addAgentState(u"b", kTalking, 70, 0, 60);
  cache.addCall(u"a", 3, u"team", 0, 1);
  cache.addAgentState(u"a", kTalking, 71, 0, 20);

  std::vector<UserStatsResult> list(1);
  list[0].userId = u"earlier";
  ASSERT_TRUE(cache.getTeamStats(u"team", list));
  ASSERT_EQ(UserIdsOf(list), (std::vector<std::u16string>{u"earlier", u"a", u"b"}));

  // Each entry is that member's own result, as getUserStats gives it.
  for (size_t i = 1; i < list.size(); ++i) {
    UserStatsResult single;
    ASSERT_TRUE(cache.getUserStats(list[i].userId, single));
    EXPECT_EQ(list[i].userType, single.userType);
    EXPECT_EQ(list[i].totalCalls, single.totalCalls);
    EXPECT_EQ(list[i].contactsHandled, single.contactsHandled);
    ASSERT_EQ(list[i].states.size(), 1u);
    EXPECT_EQ(list[i].states.at(kTalking).total, single.states.at(kTalking).total);
    EXPECT_EQ(list[i].states.at(kTalking).average, single.states.at(kTalking).average);
  }
  EXPECT_EQ(list[1].userType, 3u);
  EXPECT_EQ(list[1].states.at(kTalking).average, 0u);  // "a" handled no call
  EXPECT_EQ(list[2].states.at(kTalking).average, 60u);
}

TEST(CacheTeamStats, MembershipComesFromCallsAndAUserMayBeInTwoTeams) {
  PQTalCache cache;
  cache.addCall(u"agent", 1, u"red", 1, 0);
  cache.addCall(u"agent", 1, u"blue", 1, 0);
  cache.addCall(u"agent", 1, u"red", 1, 0);  // already a member: no duplicate
  // States alone make a user, not a team member.
  cache.addAgentState(u"solo", 5, 0, 0, 10);

  for (const char16_t* team : {u"red", u"blue"}) {
    std::vector<UserStatsResult> list;
    ASSERT_TRUE(cache.getTeamStats(team, list));
    ASSERT_EQ(UserIdsOf(list), std::vector<std::u16string>{u"agent"});
    EXPECT_EQ(list[0].totalCalls, 3u);
  }
  UserStatsResult solo;
  EXPECT_TRUE(cache.getUserStats(u"solo", solo));
}

// ---------------------------------------------------------------------------
// clear

TEST(CacheClear, ForgetsUsersTeamsAndTheCallBeingAccumulated) {
  PQTalCache cache;
  cache.addCall(u"agent", 1, u"team", 1, 0);
  cache.addAgentState(u"agent", kTalking, 7, 0, 30);
  cache.clear();

  UserStatsResult result;
  EXPECT_FALSE(cache.getUserStats(u"agent", result));
  std::vector<UserStatsResult> list;
  EXPECT_FALSE(cache.getTeamStats(u"team", list));
  EXPECT_TRUE(list.empty());

  // A talking interval of the same global ID after clear starts afresh: had
  // the old entry survived, the call would have reached 40 seconds.
  cache.addCall(u"agent", 1, u"team", 1, 0);
  cache.addAgentState(u"agent", kTalking, 7, 100, 110);
  ASSERT_TRUE(cache.getUserStats(u"agent", result));
  EXPECT_EQ(result.totalCalls, 1u);
  EXPECT_EQ(result.states[kTalking].max, 10u);
  EXPECT_EQ(result.states[kTalking].total, 10u);
  // The team is made again with its member, whatever memory it reuses.
  ASSERT_TRUE(cache.getTeamStats(u"team", list));
  EXPECT_EQ(UserIdsOf(list), std::vector<std::u16string>{u"agent"});
}

// Many names, added in an order unlike their sort order, through the
// cache's growing lookups: every user and team is found with exactly its
// own figures, and the teams list their members in code-unit order.
TEST(CacheLookups, ManyUsersAndTeamsKeepTheirOwnFigures) {
  constexpr uint32_t kUsers = 600;
  constexpr uint32_t kTeams = 7;
  PQTalCache cache;
  std::vector<std::vector<std::u16string>> members(kTeams);
  for (uint32_t round = 0; round < 3; ++round) {
    for (uint32_t i = kUsers; i-- > 0;) {
      const std::u16string user = u"user" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                  std::u16string(i / 26 + 1, u'x');
      const std::u16string team = u"team" + std::u16string(1, static_cast<char16_t>(u'0' + i % kTeams));
      cache.addCall(user, i, team, 1, round);
      cache.addAgentState(user, 3, 0, 0, i + round);
      if (round == 0) members[i % kTeams].push_back(user);
    }
  }
  for (uint32_t t = 0; t < kTeams; ++t) {
    std::sort(members[t].begin(), members[t].end());
    std::vector<UserStatsResult> list;
    ASSERT_TRUE(cache.getTeamStats(u"team" + std::u16string(1, static_cast<char16_t>(u'0' + t)), list));
    ASSERT_EQ(UserIdsOf(list), members[t]);
    for (const UserStatsResult& stats : list) {
      EXPECT_EQ(stats.totalCalls, 3u);
      EXPECT_EQ(stats.contactsPresented, 1u);
      // user type i and state 3 lasting i, i + 1, i + 2 seconds.
      EXPECT_EQ(stats.states.at(3).total, 3 * stats.userType + 3);
      EXPECT_EQ(stats.userType % kTeams, t);
    }
  }
}

}  // namespace
