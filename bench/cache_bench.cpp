// Statistics cache throughput and query latency, on a day-sized load:
//   - addCall followed by addAgentState (the pair every finished call
//     produces) spread over 1,000 users in 50 teams, reported as calls per
//     second, and addAgentState alone for ordinary agent states;
//   - getTeamStats of a 200-member team whose members each carry a handful
//     of state codes, against getUserStats of one member as a baseline.
// Compare the rows of one run with each other; absolute times vary by machine.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/string/format.h"
#include "server/cache/pqtal_cache.h"

namespace {

constexpr int kUsers = 1000;
constexpr int kTeams = 50;
constexpr uint32_t kTalkingState = 24;
// Ordinary state codes a desktop reports (login, ready, not ready, wrap-up...).
const uint32_t kOtherStates[] = {18, 2, 3, 4, 5, 6};

std::vector<std::u16string> Names(const char16_t* format, int count) {
  std::vector<std::u16string> names;
  names.reserve(count);
  for (int i = 0; i < count; ++i) names.push_back(BvkStd::Format(format, i));
  return names;
}

void BM_AddCallAndTalking(benchmark::State& state) {
  const std::vector<std::u16string> users = Names(u"agent%04d", kUsers);
  const std::vector<std::u16string> teams = Names(u"team%02d", kTeams);
  PQTalCache cache;
  uint32_t globalId = 1;
  size_t user = 0;
  for (auto _ : state) {
    cache.addCall(users[user], 1, teams[user % kTeams], 1, 0);
    cache.addAgentState(users[user], kTalkingState, globalId, 1000, 1000 + globalId % 300);
    ++globalId;
    // A stride co-prime to the user count visits the users out of order.
    user = (user + 377) % kUsers;
  }
  state.counters["calls/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AddCallAndTalking);

void BM_AddAgentState(benchmark::State& state) {
  const std::vector<std::u16string> users = Names(u"agent%04d", kUsers);
  PQTalCache cache;
  uint32_t start = 1000;
  size_t user = 0;
  size_t code = 0;
  for (auto _ : state) {
    cache.addAgentState(users[user], kOtherStates[code], 0, start, start + 42);
    ++start;
    user = (user + 377) % kUsers;
    code = (code + 1) % (sizeof(kOtherStates) / sizeof(kOtherStates[0]));
  }
  state.counters["states/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AddAgentState);

// One 200-member team, each member with ten calls and every state code.
void FillTeam(PQTalCache& cache, const std::vector<std::u16string>& members) {
  uint32_t globalId = 1;
  for (const std::u16string& member : members) {
    for (int call = 0; call < 10; ++call) {
      cache.addCall(member, 1, u"bigteam", call % 2, 0);
      cache.addAgentState(member, kTalkingState, globalId++, 0, 120);
    }
    for (uint32_t code : kOtherStates) cache.addAgentState(member, code, 0, 0, 60);
  }
}

void BM_GetTeamStats200(benchmark::State& state) {
  const std::vector<std::u16string> members = Names(u"agent%04d", 200);
  PQTalCache cache;
  FillTeam(cache, members);
  for (auto _ : state) {
    std::vector<UserStatsResult> list;
    benchmark::DoNotOptimize(cache.getTeamStats(u"bigteam", list));
    benchmark::DoNotOptimize(list.data());
  }
}
BENCHMARK(BM_GetTeamStats200)->Unit(benchmark::kMicrosecond);

void BM_GetUserStats(benchmark::State& state) {
  const std::vector<std::u16string> members = Names(u"agent%04d", 200);
  PQTalCache cache;
  FillTeam(cache, members);
  for (auto _ : state) {
    UserStatsResult result;
    benchmark::DoNotOptimize(cache.getUserStats(members[100], result));
    benchmark::DoNotOptimize(result.states.size());
  }
}
BENCHMARK(BM_GetUserStats);

}  // namespace

BENCHMARK_MAIN();
