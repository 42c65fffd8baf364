// Several threads adding, querying and dumping at once. Meant to run under
// ThreadSanitizer as well; the final figures are checked exactly.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/cache/pqtal_cache.h"
#include "testing/capturing_log.h"

namespace {

constexpr int kWriters = 4;
constexpr int kCallsPerWriter = 2000;
constexpr int kUsers = 20;
constexpr int kTeams = 4;
constexpr uint32_t kTalkSeconds = 10;

std::u16string UserName(int index) { return u"agent" + std::u16string(1, u'A' + index); }
std::u16string TeamName(int index) { return u"team" + std::u16string(1, u'0' + index); }

TEST(CacheConcurrency, WritersReadersAndDumpAgreeOnTheFinalFigures) {
  pqtal::testing::CapturingLog capture{pqtal::testing::AsDefaultLog{u"1"}};
  PQTalCache cache;
  std::atomic<bool> writing{true};
  std::atomic<int> inconsistentSnapshots{0};

  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&cache, w] {
      for (int i = 0; i < kCallsPerWriter; ++i) {
        const int user = (w * kCallsPerWriter + i) % kUsers;
        // Unique, non-zero global IDs: every talking interval is a new call.
        const uint32_t globalId = static_cast<uint32_t>(w * kCallsPerWriter + i + 1);
        cache.addCall(UserName(user), 1, TeamName(user % kTeams), 1, 0);
        cache.addAgentState(UserName(user), 24, globalId, 1000, 1000 + kTalkSeconds);
      }
    });
  }

  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (writing.load()) {
        for (int t = 0; t < kTeams; ++t) {
          std::vector<UserStatsResult> list;
          cache.getTeamStats(TeamName(t), list);
          for (size_t i = 0; i < list.size(); ++i) {
            const UserStatsResult& result = list[i];
            // A call's talking interval is added just after the call, so a
            // snapshot may lag by at most one call per writer.
            const uint32_t talked =
                result.states.count(24) ? result.states.at(24).total : 0;
            const bool sorted = i == 0 || list[i - 1].userId < result.userId;
            if (!sorted || talked > kTalkSeconds * result.totalCalls ||
                talked + kTalkSeconds * kWriters < kTalkSeconds * result.totalCalls) {
              ++inconsistentSnapshots;
            }
          }
        }
      }
    });
  }
  std::thread dumper([&] {
    while (writing.load()) cache.dump();
  });

  for (std::thread& writer : writers) writer.join();
  writing = false;
  for (std::thread& reader : readers) reader.join();
  dumper.join();

  EXPECT_EQ(inconsistentSnapshots.load(), 0);
  const uint32_t callsPerUser = kWriters * kCallsPerWriter / kUsers;
  for (int t = 0; t < kTeams; ++t) {
    std::vector<UserStatsResult> list;
    ASSERT_TRUE(cache.getTeamStats(TeamName(t), list));
    ASSERT_EQ(list.size(), static_cast<size_t>(kUsers / kTeams));
    for (const UserStatsResult& result : list) {
      EXPECT_EQ(result.totalCalls, callsPerUser);
      EXPECT_EQ(result.contactsHandled, callsPerUser);
      EXPECT_EQ(result.states.at(24).total, callsPerUser * kTalkSeconds);
      EXPECT_EQ(result.states.at(24).average, kTalkSeconds);
    }
  }
}

}  // namespace
