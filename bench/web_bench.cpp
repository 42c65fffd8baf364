// The supervisors' team board: pqtal-web's /api/team for a team of 200
// members against pqtal's getTeamStats for the same team, in one run
// against one real PQTalSvr (a scratch installation on SQLite):
//
//   BM_TeamBoardHttp: GET /api/team?filterTeam=big over one kept-alive
//     HTTP connection with a signed-in session: pqtal-web's parsing, the
//     CORBA call and the JSON.
//   BM_PqtalCall: the baseline, what `pqtal getTeamStats filterTeam=big
//     --json` does once its process runs: the call through pqtal's
//     operation table and its JSON output, over IIOP in this process.
//   BM_PqtalProgram: the whole pqtal program started for the same call.
//
// The summary gives the medians and the ratio of the board to the
// baseline (goal: within 1.5x).
//
//   build/release/bench/web_bench

#include <sys/wait.h>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "testing/server_process_test_util.h"
#include "tools/pqtal-web/web_process_test_util.h"
#include "tools/pqtal/arguments.h"
#include "tools/pqtal/operation_table.h"
#include "tools/pqtal/output.h"

namespace {

using namespace pqtal::host_testing;

constexpr int kMembers = 200;
constexpr char kPassword[] = "bench password";

struct World {
  World() : server_world("5") {
    mkdir(server_world.path("db").c_str(), 0700);
    mkdir(server_world.path("audio").c_str(), 0700);
    server_world.createSchema();
    server = std::make_unique<ServerProcess>(server_world);
    object = server->client();
    for (int i = 0; i < kMembers; ++i) {
      const std::string name = "agent" + std::to_string(i);
      const std::u16string user(name.begin(), name.end());
      const CORBA::ULong id = nextGlobalID(object);
      object->writeCall(id, 30, 20, pqtal::ToWideText(user), 1, text(u"4711"), text(u"big"),
                        text(u"wf"), 1, 1, 0, 7, text(u""), text(u""), text(u""), text(u""),
                        text(u""), text(u""), text(u""), text(u""));
      object->agentStateChange(id, 60, pqtal::ToWideText(user), text(u"4711"), 18, 0);
      object->agentStateChange(id, 20, pqtal::ToWideText(user), text(u"4711"), 24, 0);
    }
    const std::string users = server_world.path("users");
    run({"/bin/sh", "-c",
         std::string("printf '%s\\n' '") + kPassword + "' | \"$0\" adduser bench --users \"$1\"",
         PQTAL_WEB_PROGRAM, users},
        server_world.env());
    web = std::make_unique<pqtal::web::WebProcess>(
        server_world, std::vector<std::string>{"--users", users, "--audio-dir",
                                               server_world.path("audio")});
    httplib::Client client("127.0.0.1", web->port());
    auto login = client.Post("/api/login",
                             std::string("{\"user\":\"bench\",\"password\":\"") + kPassword + "\"}",
                             "application/json");
    if (login && login->status == 200) {
      const std::string set = login->get_header_value("Set-Cookie");
      cookie = set.substr(0, set.find(';'));
    }
  }
  ServerWorld server_world;
  std::unique_ptr<ServerProcess> server;
  dorurInterface_var object;
  std::unique_ptr<pqtal::web::WebProcess> web;
  std::string cookie;
};

std::unique_ptr<World>& WorldHolder() {
  static std::unique_ptr<World> world;
  return world;
}

World& TheWorld() {
  if (!WorldHolder()) WorldHolder() = std::make_unique<World>();
  return *WorldHolder();
}

// One board request; its body size, or 0 on failure.
size_t Board(httplib::Client& client, const std::string& cookie) {
  auto res = client.Get("/api/team?filterTeam=big", {{"Cookie", cookie}});
  return res && res->status == 200 ? res->body.size() : 0;
}

size_t PqtalCall(dorurInterface_ptr server) {
  static const pqtal::client::OperationSpec* operation =
      pqtal::client::FindOperation("getTeamStats");
  pqtal::client::ArgumentValues args;
  std::string error;
  pqtal::client::ArgumentValues::Parse(operation->params, {"filterTeam=big"}, &args, &error);
  const pqtal::client::Reply reply = operation->call(server, args);
  return reply.result == 0 ? pqtal::client::FormatJson(reply).size() : 0;
}

bool PqtalProgram(World& world) {
  return run({PQTAL_TOOL, "--ior", "@" + world.server_world.referenceFile(), "getTeamStats",
              "filterTeam=big", "--json"},
             world.server_world.env()) == 0;
}

void BM_TeamBoardHttp(benchmark::State& state) {
  World& world = TheWorld();
  httplib::Client client("127.0.0.1", world.web->port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  size_t bytes = Board(client, world.cookie);
  if (bytes == 0) state.SkipWithError("the board request failed");
  for (auto _ : state) benchmark::DoNotOptimize(Board(client, world.cookie));
  state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TeamBoardHttp)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PqtalCall(benchmark::State& state) {
  World& world = TheWorld();
  size_t bytes = PqtalCall(world.object);
  if (bytes == 0) state.SkipWithError("getTeamStats failed");
  for (auto _ : state) benchmark::DoNotOptimize(PqtalCall(world.object));
  state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PqtalCall)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PqtalProgram(benchmark::State& state) {
  World& world = TheWorld();
  if (!PqtalProgram(world)) state.SkipWithError("pqtal failed");
  for (auto _ : state) benchmark::DoNotOptimize(PqtalProgram(world));
}
BENCHMARK(BM_PqtalProgram)->Unit(benchmark::kMillisecond)->MinTime(2.0);

template <typename F>
double MedianMillis(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                             start)
                        .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void Summary() {
  World& world = TheWorld();
  httplib::Client client("127.0.0.1", world.web->port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const double board = MedianMillis(200, [&] { Board(client, world.cookie); });
  const double call = MedianMillis(200, [&] { PqtalCall(world.object); });
  const double program = MedianMillis(20, [&] { PqtalProgram(world); });
  std::printf(
      "\nteam of %d: board over HTTP %.3f ms, pqtal's call %.3f ms, pqtal program %.3f ms (medians)\n"
      "ratio board/pqtal call: %.2f (goal <= 1.5); board/pqtal program: %.2f\n",
      kMembers, board, call, program, board / call, board / program);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  Summary();
  benchmark::Shutdown();
  std::fflush(stdout);
  // pqtal-web and the server end here, while the client ORB still exists.
  WorldHolder().reset();
  return 0;
}
