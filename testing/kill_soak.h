// The kill soak: the PQTalSvr program as a child process (ServerWorld,
// ServerProcess), clients streaming writeCall over IIOP, and the program
// killed with SIGKILL at the moments of a plan and started again each time
// on the same installation and database; then the tables are read and
// every call answered 0 must be stored exactly once, in its client's
// answered order (calls without an answer may be stored or not). Used by
// bench/kill_soak_bench.cpp (twenty random kills) and by the process test
// of the same name (a short fixed plan).
//
// Each client sends its calls one after the other with global IDs of its
// own (client c of n: c + 1, c + 1 + n, ...), so its answered order is the
// order of its IDs and no two calls share one. A failed call (no server, a
// broken connection, a refusal) is not repeated: the next call takes the
// next ID.
//
// Stored order: on SQLite the rowid of PQTalCallLogWeek (the table has no
// key of its own and nothing deletes from it, so each insert takes the
// next rowid: the order in which the writer committed the rows). On
// PostgreSQL the physical order (ctid) is not an insert order once a killed
// transaction's dead rows are vacuumed and their space reused, so the soak
// adds a column `soakOrder BIGSERIAL` to the table before the first start;
// the server's inserts name their columns and leave it to its default,
// taken from a sequence as each row is inserted by the server's one writer.
//
// Needs what server_process_test_util.h needs (PQTAL_SERVER_PROGRAM and the
// tools).

#ifndef PQTAL_TESTING_KILL_SOAK_H_
#define PQTAL_TESTING_KILL_SOAK_H_

#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child_process.h"
#include "testing/server_process_test_util.h"

namespace pqtal::host_testing::soak {

using Clock = std::chrono::steady_clock;

enum class Engine { kSqlite, kPostgres };
inline const char* engineName(Engine engine) {
  return engine == Engine::kSqlite ? "SQLite" : "PostgreSQL";
}

// For the test framework's names of parameterised tests.
inline void PrintTo(Engine engine, std::ostream* out) { *out << engineName(engine); }

inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One run of the server and how it ends.
struct Step {
  enum class Kill {
    kAfterAnswer,  // `delay` seconds after the run's first answer
    kFromStart,    // `delay` times the longest restart so far (at least
                   // 0.3 s) after the start: may fall inside the start-up
    kWhileHeld,    // as kAfterAnswer, with the database held from `holdAt`
                   // seconds after the first answer until the kill
  };
  Kill kill = Kill::kAfterAnswer;
  double delay = 1;
  double holdAt = 0;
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

// Makes the client ORB fail a call that finds nobody listening at once
// instead of retrying it after a pause: the clients pace their own
// retries. For the whole program; before the soak.
inline void failFastOrb() {
  clientOrb();
  omniORB::installTransientExceptionHandler(
      nullptr, [](void*, CORBA::ULong, const CORBA::TRANSIENT&) -> CORBA::Boolean {
        return false;
      });
}

inline dorurInterface_var narrow(const std::string& reference) {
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

inline void runClient(int index, int clients, const std::atomic<bool>& stop, const Reference& reference,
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
inline dorurInterface_var firstAnswer(const std::string& referenceFile, Clock::time_point deadline) {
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

inline std::string referenceText(const ServerWorld& world) {
  std::string reference = BvkStd::testing::ReadFile(world.referenceFile());
  while (!reference.empty() && reference.back() == '\n') reference.pop_back();
  return reference;
}

// What a soak did and found.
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

inline std::vector<Row> parseRows(const std::string& text) {
  std::vector<Row> rows;
  for (const std::string& line : lines(text)) {
    const size_t bar = line.find('|');
    if (bar == std::string::npos) continue;
    rows.push_back({static_cast<uint32_t>(std::stoul(line.substr(0, bar))),
                    static_cast<uint32_t>(std::stoul(line.substr(bar + 1)))});
  }
  return rows;
}

inline uint32_t localMidnight() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  local.tm_isdst = -1;
  return static_cast<uint32_t>(mktime(&local));
}

inline void check(const std::vector<ClientLog>& logs, int clients, const std::vector<Row>& week,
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
  // IDs stored twice, of calls without an answer, of calls never sent.
  const auto tally = [&](const std::map<uint32_t, int>& counts, size_t& duplicated,
                         size_t& unanswered) {
    for (const auto& [id, count] : counts) {
      if (count > 1) ++duplicated;
      const auto found = sent.find(id);
      if (found == sent.end()) {
        ++f.unknown;
      } else if (!found->second) {
        ++unanswered;
      }
    }
  };
  tally(weekCount, f.duplicated, f.storedUnanswered);
  tally(todayCount, f.todayDuplicated, f.todayUnanswered);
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
inline bool checkerFindsFaults(const std::vector<ClientLog>& logs, int clients, std::vector<Row> week,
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

// The whole soak: prepares `world`'s database (SQLite in `world`'s "db"
// directory, or the PostgreSQL server of the fixture world in `pgDir`),
// starts the server, starts `clients` clients at its first answer, ends
// each run as `steps` say, then lets the last run serve a second, stops it
// cleanly (SIGTERM), starts and stops it once more so that whatever the
// stop left in the journal is written, and checks the tables. `progress`,
// when given, receives a line per kill.
inline Figures run(ServerWorld& world, Engine engine, const std::string& pgDir,
                   const std::vector<Step>& steps, int clientCount,
                   const std::function<void(const std::string&)>& progress = nullptr) {
  using namespace std::chrono_literals;
  Figures f;
  std::unique_ptr<PgWorld> pg;
  if (engine == Engine::kSqlite) {
    mkdir(world.path("db").c_str(), 0755);
    world.createSchema();
  } else {
    pg = std::make_unique<PgWorld>(pgDir);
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
  std::vector<ClientLog> logs(static_cast<size_t>(clientCount));
  std::vector<std::thread> clients;
  const auto stopClients = [&] {
    stop = true;
    for (std::thread& client : clients) client.join();
    clients.clear();
  };

  const auto patience = kPatience;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<WriteLockHolder> held;
  uint64_t heldAnswers = 0;
  const int kills = static_cast<int>(steps.size());
  for (int index = 0; index <= kills; ++index) {
    const bool last = index == kills;
    const Step step = last ? Step() : steps[static_cast<size_t>(index)];
    const bool fromStart = step.kill == Step::Kill::kFromStart;
    const bool hold = step.kill == Step::Kill::kWhileHeld;
    const double startDelay = step.delay * std::max(0.3, f.longestRestart);
    const double answerDelay = step.delay;
    const double holdAt = std::min(step.holdAt, step.delay);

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
        for (int c = 0; c < clientCount; ++c) {
          clients.emplace_back(runClient, c, clientCount, std::cref(stop),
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
                 ? std::make_unique<WriteLockHolder>(world, "db/pqtal.db")
                 : std::make_unique<WriteLockHolder>(PgWorld(pgDir));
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
      if (progress) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "kill %2d: while serving, the database held for %.2f s (%llu calls "
                      "answered meanwhile), %llu calls answered so far",
                      f.kills, answerDelay - holdAt,
                      static_cast<unsigned long long>(answeredNow - heldAnswers),
                      static_cast<unsigned long long>(answeredNow));
        progress(line);
      }
    } else if (progress) {
      char line[200];
      std::snprintf(line, sizeof line, "kill %2d: %s, %llu calls answered so far", f.kills,
                    restart ? "while serving" : "during the start-up",
                    static_cast<unsigned long long>(answeredNow));
      progress(line);
    }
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
  check(logs, clientCount, week, today, f);
  if (!checkerFindsFaults(logs, clientCount, week, today)) {
    f.error = "the checker missed faults put into the rows read";
  }
  return f;
}

}  // namespace pqtal::host_testing::soak

#endif  // PQTAL_TESTING_KILL_SOAK_H_
