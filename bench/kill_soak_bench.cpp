// The durability promise under fire: the real PQTalSvr program, eight
// desktops streaming writeCall over IIOP, and the server killed with
// SIGKILL again and again at random moments and started again each time on
// the same installation and database. At the end every call that was
// answered 0 must be in the database exactly once, in the order its client
// was answered; calls that got no answer (the kill came first) may be
// stored or not.
//
//   build/release/bench/kill_soak_bench [--engine sqlite|postgres|both]
//       [--kills 20] [--clients 8] [--seed N]
//
// Defaults: both engines, 8 clients, 3 kills (a smoke run of well under a
// minute per engine); the figures are taken with --kills 20.
//
// Each client sends its calls one after the other with global IDs of its
// own and records which were answered 0; a failed call is not repeated. The
// harness kills the server at a random moment of each run: mostly a
// random time (0.2 to 2.5 s) after its first answer, and in about a
// quarter of the runs a random time after its start that may fall inside
// the start-up (the journal's replay). In a third of the other runs
// another program holds the database's write lock from a random moment
// until the kill (an sqlite3 shell inside BEGIN IMMEDIATE; a psql session
// that locked the writer's mark table), so that the kill finds answered
// calls waiting in the journal; the next run's kill then falls in its
// start-up half of the time, while that backlog is replayed. Every choice
// is drawn from a seeded generator whose seed is printed (--seed repeats a
// run's choices; the moments still move with the machine's load). After
// the last kill the server is started once more, the clients go on for a
// second, stop, and the server is stopped cleanly (SIGTERM), started and
// stopped once more so that whatever the stop left in the journal is
// written; then the tables are read.
//
// Stored order (testing/kill_soak.h, where the soak itself lives): the
// rowid on SQLite, on PostgreSQL a BIGSERIAL column the soak adds.
//
// Printed per engine: kills (how many fell in the start-up and how many
// came with the database held), calls answered, refused, failed (by
// exception), the slowest answered call, rows stored, lost (answered, not
// stored: must be 0), duplicated (IDs stored more than once: must be 0),
// out of order (answered calls stored before an earlier answered call of
// the same client: must be 0), the same for PQTalCallLogToday for calls
// that ended today, and the longest restart: from the program's start to its first
// answered request, the journal's replay included. The exit status is 1 on
// any loss, duplicate or disorder, 2 when the run itself failed, which
// includes a checker that misses faults: it is run once more on the rows
// read with an answered call removed, one doubled and two of a client
// swapped, and must find each.
//
// PostgreSQL: a private server made by the ODBC tests' fixture script in a
// temporary directory, removed at the end.

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/process/child_process.h"
#include "testing/kill_soak.h"

namespace soak = pqtal::host_testing::soak;
using soak::Engine;
using soak::engineName;
using soak::Figures;

namespace {

struct Options {
  std::vector<Engine> engines = {Engine::kSqlite, Engine::kPostgres};
  int kills = 3;  // a smoke run; the figures come from --kills 20
  int clients = 8;
  uint64_t seed = 0;
  bool seeded = false;
};

bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    char* end = nullptr;
    if (name == "--engine") {
      if (value == "sqlite") {
        options.engines = {Engine::kSqlite};
      } else if (value == "postgres") {
        options.engines = {Engine::kPostgres};
      } else if (value == "both") {
        options.engines = {Engine::kSqlite, Engine::kPostgres};
      } else {
        return false;
      }
    } else if (name == "--kills" || name == "--clients") {
      const long number = std::strtol(value.c_str(), &end, 10);
      if (*end != '\0' || number < (name == "--kills" ? 0 : 1) || number > 1000) return false;
      (name == "--kills" ? options.kills : options.clients) = static_cast<int>(number);
    } else if (name == "--seed") {
      options.seed = std::strtoull(value.c_str(), &end, 10);
      if (*end != '\0' || value.empty()) return false;
      options.seeded = true;
    } else {
      return false;
    }
  }
  return true;
}

// The fixture world of the private PostgreSQL server; made on first use.
class PgFixture {
 public:
  PgFixture() {
    char pattern[] = "/tmp/pqtal-kill-soak.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    ok_ = script("setup");
  }
  ~PgFixture() {
    if (dir_.empty()) return;
    script("cleanup");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  PgFixture(const PgFixture&) = delete;
  PgFixture& operator=(const PgFixture&) = delete;
  bool ok() const { return ok_; }
  const std::string& dir() const { return dir_; }

 private:
  bool script(const char* action) {
    pqtal::platform::ChildProcess run(
        {"/bin/bash", PQTAL_ODBC_WORLD_SCRIPT, action, dir_},
        pqtal::platform::ChildOptions()
            .WithOutput(pqtal::platform::ChildStream::File(dir_ + "/fixture.log", true))
            .WithErrors(pqtal::platform::ChildStream::SameAsOut()));
    return run.started() && run.Wait().ExitCode() == 0;
  }
  std::string dir_;
  bool ok_ = false;
};

// The kills of a soak, drawn from `random`: about a quarter at a moment
// measured from the start (half of them right after a run with the
// database held, where that backlog is replayed), a third of the others
// with the database held from a random moment until the kill; the delays
// after the first answer between 0.2 and 2.5 s.
std::vector<soak::Step> drawSteps(int kills, std::mt19937_64& random) {
  std::uniform_real_distribution<double> afterAnswer(0.2, 2.5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<soak::Step> steps;
  bool heldBefore = false;
  for (int k = 0; k < kills; ++k) {
    soak::Step step;
    const bool fromStart = k > 0 && unit(random) < (heldBefore ? 0.5 : 0.25);
    const double fraction = unit(random);
    step.delay = afterAnswer(random);
    const bool hold = !fromStart && unit(random) < 1.0 / 3;
    step.holdAt = unit(random) * step.delay;
    if (fromStart) {
      step.kill = soak::Step::Kill::kFromStart;
      step.delay = fraction;
    } else if (hold) {
      step.kill = soak::Step::Kill::kWhileHeld;
    }
    heldBefore = hold;
    steps.push_back(step);
  }
  return steps;
}

void print(Engine engine, const Figures& f) {
  std::printf("\n%s\n", engineName(engine));
  if (!f.error.empty()) std::printf("  RUN FAILED: %s\n", f.error.c_str());
  std::printf("  kills:                         %d (%d during the start-up, %d with the "
              "database held)\n",
              f.kills, f.killsInStartup, f.killsWhileHeld);
  std::printf("  calls answered 0:              %zu\n", f.answered);
  std::printf("  calls without an answer:       %zu (refused %zu)\n", f.failed + f.refused,
              f.refused);
  std::string failures;
  for (const auto& [name, count] : f.exceptions) {
    failures += (failures.empty() ? "" : ", ") + name + " " + std::to_string(count);
  }
  if (!failures.empty()) std::printf("    exceptions:                  %s\n", failures.c_str());
  std::printf("  slowest answered call:         %.3f s\n", f.slowestAnswer);
  std::printf("  rows in PQTalCallLogWeek:      %zu (of them unanswered calls: %zu)\n", f.weekRows,
              f.storedUnanswered);
  std::printf("  rows in PQTalCallLogToday:     %zu (of them unanswered calls: %zu)\n", f.todayRows,
              f.todayUnanswered);
  std::printf("  lost:                          %zu (Today: %zu)\n", f.lost, f.todayLost);
  std::printf("  duplicated:                    %zu (Today: %zu)\n", f.duplicated,
              f.todayDuplicated);
  std::printf("  out of order:                  %zu\n", f.outOfOrder);
  std::printf("  rows of calls never sent:      %zu\n", f.unknown);
  std::printf("  longest restart:               %.3f s (%d starts answered)\n", f.longestRestart,
              f.restarts);
  std::printf("  verdict:                       %s\n",
              !f.error.empty() ? "RUN FAILED" : f.faulty() ? "FAULT" : "ok");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: %s [--engine sqlite|postgres|both] [--kills N] [--clients N] "
                 "[--seed N]\n",
                 argv[0]);
    return 2;
  }
  if (!options.seeded) options.seed = std::random_device()();
  std::printf("kill soak: %d kills, %d clients, seed %llu\n", options.kills, options.clients,
              static_cast<unsigned long long>(options.seed));
  std::fflush(stdout);
  soak::failFastOrb();

  std::mt19937_64 random(options.seed);
  int status = 0;
  std::unique_ptr<PgFixture> pg;
  for (Engine engine : options.engines) {
    if (engine == Engine::kPostgres) {
      pg = std::make_unique<PgFixture>();
      if (!pg->ok()) {
        std::printf("\nPostgreSQL\n  RUN FAILED: no private PostgreSQL server (see %s)\n",
                    (pg->dir() + "/fixture.log").c_str());
        status = 2;
        continue;
      }
    }
    std::printf("\n%s: soak running\n", engineName(engine));
    std::fflush(stdout);
    pqtal::host_testing::ServerWorld world("5");
    const Figures figures =
        soak::run(world, engine, pg ? pg->dir() : std::string(), drawSteps(options.kills, random),
                  options.clients, [](const std::string& line) {
                    std::printf("  %s\n", line.c_str());
                    std::fflush(stdout);
                  });
    print(engine, figures);
    if (!figures.error.empty()) {
      status = 2;
    } else if (figures.faulty() && status == 0) {
      status = 1;
    }
  }
  return status;
}
