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
// own (client c of n: c + 1, c + 1 + n, c + 1 + 2n, ...), so its answered
// order is the order of its IDs and no two calls share one, and records
// which calls were answered 0. A failed call (no server, a connection that
// broke, a refusal) is not repeated: the next call takes the next ID. The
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
// Stored order: on SQLite the rowid of PQTalCallLogWeek (the table has no
// key of its own and nothing deletes from it, so each insert takes the
// next rowid: the order in which the writer committed the rows). On
// PostgreSQL the physical order (ctid) is not an insert order once a killed
// transaction's dead rows are vacuumed and their space reused, so the bench
// adds a column `soakOrder BIGSERIAL` to the table before the first start;
// the server's inserts name their columns and leave it to its default,
// taken from a sequence as each row is inserted by the server's one writer.
//
// Printed per engine: kills (how many fell in the start-up and how many
// came with the database held), calls answered, refused, failed (by
// exception), the slowest answered call, rows stored, lost (answered, not
// stored: must be 0), duplicated (IDs stored more than once: must be 0),
// out of order (answered calls stored before an earlier answered call of
// the same client: must be 0), the same for PQTalCallLogToday for calls that ended
// today, and the longest restart: from the program's start to its first
// answered request, the journal's replay included. The exit status is 1 on
// any loss, duplicate or disorder, 2 when the run itself failed, which
// includes a checker that misses faults: it is run once more on the rows
// read with an answered call removed, one doubled and two of a client
// swapped, and must find each.
//
// PostgreSQL: a private server made by the ODBC tests' fixture script in a
// temporary directory, removed at the end.

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child_process.h"
#include "testing/server_process_test_util.h"

using pqtal::host_testing::clientOrb;
using pqtal::host_testing::lines;
using pqtal::host_testing::PgWorld;
using pqtal::host_testing::ServerProcess;
using pqtal::host_testing::ServerWorld;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

enum class Engine { kSqlite, kPostgres };
const char* engineName(Engine engine) { return engine == Engine::kSqlite ? "SQLite" : "PostgreSQL"; }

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

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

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

// Another program holding the database's write lock, so that the server's
// writer waits and answered calls pile up in the journal: an sqlite3 shell
// inside BEGIN IMMEDIATE, or a psql session that has locked the writer's
// mark table against updates (reads go on). Released by release or the
// destructor.
class DatabaseHold {
 public:
  // SQLite: the database file.
  explicit DatabaseHold(const std::string& sqliteFile)
      : shell_({"/usr/bin/sqlite3", sqliteFile},
               pqtal::platform::ChildOptions()
                   .WithInput(pqtal::platform::ChildStream::Pipe())
                   .WithOutput(pqtal::platform::ChildStream::Null())
                   .WithErrors(pqtal::platform::ChildStream::SameAsOut())) {
    shell_.WriteInput("BEGIN IMMEDIATE;\nINSERT INTO PQTalDBVersion VALUES (1, 1);\n");
  }
  // PostgreSQL: the fixture world's directory.
  DatabaseHold(const std::string& pgDir, bool)
      : shell_(psql(pgDir), pqtal::platform::ChildOptions()
                                .WithInput(pqtal::platform::ChildStream::Pipe())
                                .WithOutput(pqtal::platform::ChildStream::Null())
                                .WithErrors(pqtal::platform::ChildStream::SameAsOut())) {
    shell_.WriteInput("BEGIN;\nLOCK TABLE PQTalWriterMark IN EXCLUSIVE MODE;\n");
  }
  ~DatabaseHold() { release(); }
  DatabaseHold(const DatabaseHold&) = delete;
  DatabaseHold& operator=(const DatabaseHold&) = delete;
  bool started() const { return shell_.started(); }
  void release() {
    if (!shell_.started() || released_) return;
    released_ = true;
    shell_.WriteInput("ROLLBACK;\n");
    shell_.CloseInput();
    shell_.Wait();
  }

 private:
  static std::vector<std::string> psql(const std::string& pgDir) {
    std::string port;
    std::string data;
    std::ifstream(pgDir + "/ready") >> port;
    std::ifstream(pgDir + "/pgdata") >> data;
    std::vector<std::string> argv = {"/usr/bin/psql", "-h", data, "-p", port, "-d", "pqtaldb",
                                     "-q"};
    if (geteuid() == 0) argv.insert(argv.begin(), {"/usr/sbin/runuser", "-u", "postgres", "--"});
    return argv;
  }
  pqtal::platform::ChildProcess shell_;
  bool released_ = false;
};

// The object reference of the current run, shared with the clients, which
// take it again whenever the harness has started a new run.
class Reference {
 public:
  void publish(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = text;
    ++generation_;
  }
  uint64_t read(std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    text = text_;
    return generation_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
  uint64_t generation_ = 0;
};

dorurInterface_var narrow(const std::string& reference) {
  if (reference.empty()) return dorurInterface::_nil();
  try {
    CORBA::Object_var object = clientOrb()->string_to_object(reference.c_str());
    return dorurInterface::_narrow(object);
  } catch (const CORBA::SystemException&) {
    return dorurInterface::_nil();
  }
}

// What one client did.
struct ClientLog {
  std::vector<uint32_t> answered;  // answered 0, in answer order
  std::vector<uint32_t> failed;    // no answer: an exception
  std::vector<uint32_t> refused;   // answered with a failure code
  std::map<std::string, int> exceptions;  // by name
  double slowestAnswer = 0;               // seconds, of a call answered 0
};

void runClient(int index, int clients, const std::atomic<bool>& stop, const Reference& reference,
               ClientLog& log, std::atomic<uint64_t>& answers) {
  const std::u16string user = u"soak" + std::u16string(1, static_cast<char16_t>(u'A' + index % 26));
  uint64_t generation = 0;
  dorurInterface_var server;
  for (uint32_t id = static_cast<uint32_t>(index) + 1; !stop; id += static_cast<uint32_t>(clients)) {
    std::string text;
    const uint64_t current = reference.read(text);
    if (current != generation || CORBA::is_nil(server)) {
      generation = current;
      server = narrow(text);
    }
    if (CORBA::is_nil(server)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      id -= static_cast<uint32_t>(clients);  // nothing was sent: the ID is still free
      continue;
    }
    try {
      const auto sent = Clock::now();
      const short result = pqtal::host_testing::writeCall(server, id, user.c_str());
      if (result == 0) {
        log.slowestAnswer = std::max(log.slowestAnswer, seconds(Clock::now() - sent));
        log.answered.push_back(id);
        ++answers;
      } else {
        log.refused.push_back(id);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    } catch (const CORBA::SystemException& e) {
      ++log.exceptions[e._name()];
      log.failed.push_back(id);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

// The server's object once it has answered getGlobalID with 0; nil when
// `deadline` comes first.
dorurInterface_var firstAnswer(const std::string& referenceFile, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    if (BvkStd::testing::FileExists(referenceFile)) {
      std::string reference = BvkStd::testing::ReadFile(referenceFile);
      while (!reference.empty() && reference.back() == '\n') reference.pop_back();
      dorurInterface_var server = narrow(reference);
      try {
        CORBA::ULong id = 0;
        if (!CORBA::is_nil(server) && server->getGlobalID(id) == 0) return server;
      } catch (const CORBA::SystemException&) {
        // Not listening yet.
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return dorurInterface::_nil();
}

std::string referenceText(const ServerWorld& world) {
  std::string reference = BvkStd::testing::ReadFile(world.referenceFile());
  while (!reference.empty() && reference.back() == '\n') reference.pop_back();
  return reference;
}

struct Figures {
  int kills = 0;
  int killsInStartup = 0;
  int killsWhileHeld = 0;
  size_t answered = 0;
  size_t refused = 0;
  size_t failed = 0;
  size_t weekRows = 0;
  size_t todayRows = 0;
  size_t storedUnanswered = 0;
  size_t todayUnanswered = 0;
  size_t lost = 0;
  size_t duplicated = 0;
  size_t outOfOrder = 0;
  size_t todayLost = 0;
  size_t todayDuplicated = 0;
  size_t unknown = 0;
  double longestRestart = 0;
  int restarts = 0;
  std::map<std::string, int> exceptions;
  double slowestAnswer = 0;
  std::string error;
  bool faulty() const {
    return lost + duplicated + outOfOrder + todayLost + todayDuplicated + unknown > 0;
  }
};

// One row: global ID and stop time, in the stored order.
struct Row {
  uint32_t id = 0;
  uint32_t stop = 0;
};

std::vector<Row> parseRows(const std::string& text) {
  std::vector<Row> rows;
  for (const std::string& line : lines(text)) {
    const size_t bar = line.find('|');
    if (bar == std::string::npos) continue;
    rows.push_back({static_cast<uint32_t>(std::stoul(line.substr(0, bar))),
                    static_cast<uint32_t>(std::stoul(line.substr(bar + 1)))});
  }
  return rows;
}

uint32_t localMidnight() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  local.tm_isdst = -1;
  return static_cast<uint32_t>(mktime(&local));
}

void check(const std::vector<ClientLog>& logs, int clients, const std::vector<Row>& week,
           const std::vector<Row>& today, Figures& f) {
  std::map<uint32_t, int> weekCount;
  std::map<uint32_t, int> todayCount;
  std::map<uint32_t, uint32_t> stopOf;
  for (const Row& row : week) {
    ++weekCount[row.id];
    stopOf[row.id] = row.stop;
  }
  for (const Row& row : today) ++todayCount[row.id];
  f.weekRows = week.size();
  f.todayRows = today.size();
  std::map<uint32_t, bool> sent;  // true: answered 0
  for (const ClientLog& log : logs) {
    f.answered += log.answered.size();
    f.refused += log.refused.size();
    f.failed += log.failed.size();
    for (const auto& [name, count] : log.exceptions) f.exceptions[name] += count;
    f.slowestAnswer = std::max(f.slowestAnswer, log.slowestAnswer);
    for (uint32_t id : log.answered) sent[id] = true;
    for (uint32_t id : log.failed) sent[id] = false;
    for (uint32_t id : log.refused) sent[id] = false;
  }
  for (const auto& [id, count] : weekCount) {
    if (count > 1) ++f.duplicated;
    const auto found = sent.find(id);
    if (found == sent.end()) {
      ++f.unknown;
    } else if (!found->second) {
      ++f.storedUnanswered;
    }
  }
  for (const auto& [id, count] : todayCount) {
    if (count > 1) ++f.todayDuplicated;
    const auto found = sent.find(id);
    if (found == sent.end()) {
      ++f.unknown;
    } else if (!found->second) {
      ++f.todayUnanswered;
    }
  }
  const uint32_t midnight = localMidnight();
  for (const ClientLog& log : logs) {
    for (uint32_t id : log.answered) {
      if (weekCount.find(id) == weekCount.end()) {
        ++f.lost;
      } else if (stopOf[id] >= midnight && todayCount.find(id) == todayCount.end()) {
        ++f.todayLost;
      }
    }
  }
  // Each client's answered calls in stored order must have rising IDs.
  std::vector<uint32_t> highest(static_cast<size_t>(clients), 0);
  for (const Row& row : week) {
    const auto found = sent.find(row.id);
    if (found == sent.end() || !found->second || row.id == 0) continue;
    uint32_t& top = highest[(row.id - 1) % static_cast<uint32_t>(clients)];
    if (row.id < top) {
      ++f.outOfOrder;
    } else {
      top = row.id;
    }
  }
}

// The checker on the same rows with three faults put in: an answered
// call removed, one stored twice, two answered calls of one client
// swapped. True when it finds each of them.
bool checkerFindsFaults(const std::vector<ClientLog>& logs, int clients, std::vector<Row> week,
                        const std::vector<Row>& today) {
  std::map<uint32_t, bool> answered;
  for (const ClientLog& log : logs) {
    for (uint32_t id : log.answered) answered[id] = true;
  }
  std::vector<size_t> rows;  // of answered calls of the first client
  for (size_t i = 0; i < week.size(); ++i) {
    if (answered.count(week[i].id) && (week[i].id - 1) % static_cast<uint32_t>(clients) == 0) {
      rows.push_back(i);
    }
  }
  if (rows.size() < 4) return false;
  std::swap(week[rows[0]], week[rows[1]]);
  week.push_back(week[rows[2]]);
  week.erase(week.begin() + static_cast<std::ptrdiff_t>(rows[3]));
  Figures faults;
  check(logs, clients, week, today, faults);
  return faults.lost == 1 && faults.duplicated == 1 && faults.outOfOrder >= 1;
}

// The whole soak on one engine.
Figures soak(Engine engine, const Options& options, std::mt19937_64& random, PgFixture* pgFixture) {
  Figures f;
  ServerWorld world("5");
  std::unique_ptr<PgWorld> pg;
  if (engine == Engine::kSqlite) {
    mkdir(world.path("db").c_str(), 0755);
    world.createSchema();
  } else {
    pg = std::make_unique<PgWorld>(pgFixture->dir());
    world.usePostgres(*pg);
    world.createSchema();
    pg->sql("ALTER TABLE PQTalCallLogWeek ADD COLUMN soakOrder BIGSERIAL");
  }
  if (::testing::UnitTest::GetInstance()->Failed()) {
    f.error = "cannot create the installation or the tables";
    return f;
  }

  Reference reference;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> answers{0};
  std::vector<ClientLog> logs(static_cast<size_t>(options.clients));
  std::vector<std::thread> clients;
  const auto stopClients = [&] {
    stop = true;
    for (std::thread& client : clients) client.join();
    clients.clear();
  };

  const auto patience = pqtal::host_testing::kPatience;
  std::uniform_real_distribution<double> afterAnswer(0.2, 2.5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::unique_ptr<ServerProcess> server;
  bool heldBefore = false;
  std::unique_ptr<DatabaseHold> held;
  uint64_t heldAnswers = 0;
  for (int run = 0; run <= options.kills; ++run) {
    const bool last = run == options.kills;
    // About a quarter of the kills come at a moment measured from the
    // start, which may fall before the first answer (inside the replay).
    // After a run with the database held, half the kills come in the
    // start-up, where the replay of that backlog runs.
    const bool fromStart = run > 0 && !last && unit(random) < (heldBefore ? 0.5 : 0.25);
    const double startDelay = unit(random) * std::max(0.3, f.longestRestart);
    const double answerDelay = afterAnswer(random);
    // A third of the other runs hold the database from a random moment of
    // the delay until the kill.
    const bool hold = !fromStart && !last && unit(random) < 1.0 / 3;
    const double holdAt = unit(random) * answerDelay;
    heldBefore = false;

    const auto started = Clock::now();
    server = std::make_unique<ServerProcess>(world);
    std::optional<double> restart;
    while (!restart) {
      if (fromStart && seconds(Clock::now() - started) >= startDelay) break;
      dorurInterface_var object = firstAnswer(world.referenceFile(), Clock::now() + 20ms);
      if (!CORBA::is_nil(object)) {
        restart = seconds(Clock::now() - started);
      } else if (Clock::now() - started > patience || !server->running()) {
        f.error = "the server did not answer after its start; output:\n" + server->output();
        stopClients();
        return f;
      }
    }
    if (restart) {
      ++f.restarts;
      f.longestRestart = std::max(f.longestRestart, *restart);
      reference.publish(referenceText(world));
      if (clients.empty()) {
        for (int c = 0; c < options.clients; ++c) {
          clients.emplace_back(runClient, c, options.clients, std::cref(stop),
                               std::cref(reference), std::ref(logs[static_cast<size_t>(c)]),
                               std::ref(answers));
        }
      }
    }
    if (last) break;
    if (fromStart) {
      const auto at = started + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(startDelay));
      std::this_thread::sleep_until(at);
      if (!restart) ++f.killsInStartup;
    } else if (hold) {
      std::this_thread::sleep_for(std::chrono::duration<double>(holdAt));
      held = engine == Engine::kSqlite
                 ? std::make_unique<DatabaseHold>(world.path("db/pqtal.db"))
                 : std::make_unique<DatabaseHold>(pgFixture->dir(), true);
      heldAnswers = answers.load();
      std::this_thread::sleep_for(std::chrono::duration<double>(answerDelay - holdAt));
    } else {
      std::this_thread::sleep_for(std::chrono::duration<double>(answerDelay));
    }
    server->signal(SIGKILL);
    const int exit = server->waitForExit();
    const uint64_t answeredNow = answers.load();
    // The killed server's database connection lets go of its locks before
    // the next start needs them.
    if (held) held->release();
    held.reset();
    if (exit != 128 + SIGKILL) {
      f.error = "the server ended before it was killed; output:\n" + server->output();
      stopClients();
      return f;
    }
    ++f.kills;
    if (hold) {
      ++f.killsWhileHeld;
      heldBefore = true;
      std::printf("  kill %2d: while serving, the database held for %.2f s (%llu calls answered "
                  "meanwhile), %llu calls answered so far\n",
                  f.kills, answerDelay - holdAt,
                  static_cast<unsigned long long>(answeredNow - heldAnswers),
                  static_cast<unsigned long long>(answeredNow));
    } else {
      std::printf("  kill %2d: %s, %llu calls answered so far\n", f.kills,
                  restart ? "while serving" : "during the start-up",
                  static_cast<unsigned long long>(answeredNow));
    }
    std::fflush(stdout);
  }

  // The last run serves a second more, then stops cleanly; a further
  // start writes whatever that stop left in the journal and stops cleanly
  // too.
  std::this_thread::sleep_for(1s);
  stopClients();
  server->signal(SIGTERM);
  if (server->waitForExit() != 0) {
    f.error = "unclean stop; output:\n" + server->output();
    return f;
  }
  {
    const auto started = Clock::now();
    server = std::make_unique<ServerProcess>(world);
    if (CORBA::is_nil(firstAnswer(world.referenceFile(), started + patience))) {
      f.error = "no answer after the last start; output:\n" + server->output();
      return f;
    }
    f.longestRestart = std::max(f.longestRestart, seconds(Clock::now() - started));
    ++f.restarts;
    server->signal(SIGTERM);
    if (server->waitForExit() != 0) {
      f.error = "unclean stop; output:\n" + server->output();
      return f;
    }
  }

  std::vector<Row> week;
  std::vector<Row> today;
  if (engine == Engine::kSqlite) {
    week = parseRows(world.sql("SELECT dnGlobalID || '|' || dnCallStopTime FROM PQTalCallLogWeek "
                               "ORDER BY rowid;"));
    today = parseRows(world.sql("SELECT dnGlobalID || '|' || dnCallStopTime FROM "
                                "PQTalCallLogToday ORDER BY rowid;"));
  } else {
    week = parseRows(pg->sql("SELECT dnGlobalID || '|' || dnCallStopTime FROM PQTalCallLogWeek "
                             "ORDER BY soakOrder"));
    today = parseRows(pg->sql("SELECT dnGlobalID || '|' || dnCallStopTime FROM "
                              "PQTalCallLogToday"));
  }
  check(logs, options.clients, week, today, f);
  if (!checkerFindsFaults(logs, options.clients, week, today)) {
    f.error = "the checker missed faults put into the rows read";
  }
  return f;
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
  // Calls that find nobody listening fail at once; the clients pace their
  // own retries.
  clientOrb();
  omniORB::installTransientExceptionHandler(
      nullptr, [](void*, CORBA::ULong, const CORBA::TRANSIENT&) -> CORBA::Boolean {
        return false;
      });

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
    const Figures figures = soak(engine, options, random, pg.get());
    print(engine, figures);
    if (!figures.error.empty()) {
      status = 2;
    } else if (figures.faulty() && status == 0) {
      status = 1;
    }
  }
  return status;
}
