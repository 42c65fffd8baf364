// Start-up of the real PQTalSvr program with a full day in its tables,
// against reading the same rows with a raw ODBC loop, in one run:
//
//   BM_ServerStartup/<engine>/empty/<mode>: the program started as a child
//     process (its own registry, installation directory, data source and
//     event file, made by the server process tests' helpers) until its
//     first answered request: getGlobalID over IIOP answering 0. The object
//     reference file appears only after the statistics cache is filled, so
//     the time covers the whole start: process, settings, connection,
//     daily-cleanup check, global ID, cache population, ORB. Tables empty:
//     the fixed cost. Counters: rss_MiB (VmRSS of the idle server half a
//     second after its first answer), hwm_MiB (VmHWM, its peak) and
//     server_cpu_s (its processor time up to the first answer).
//   BM_RawRead/<engine>: the baseline, on a connection of the bench's own:
//     the two SELECTs of the cache population (PQTalCallLogToday, then
//     PQTalStateLogToday ORDER BY dnGlobalID) with SQLExecDirect, SQLFetch
//     and SQLGetData of every column as wide text into one reused buffer,
//     nothing kept; once untimed first, so that both sides find warm
//     caches.
//   BM_ServerStartup/<engine>/populated/<mode>: as the empty start, with
//     100,000 calls in PQTalCallLogToday and PQTalCallLogWeek and 200,000
//     agent states in PQTalStateLogToday: 1,000 agents in 50 teams, a
//     working day each (a login, 100 calls, a talking interval per call and
//     three other states between them). After each start the bench checks
//     that an agent's statistics came from the tables. Each populated start
//     is paired with a raw read made just before it (not counted in the
//     start's time), so that both meet the same load on the shared machine.
//
// Modes: "foreground" runs the program as a person does, with debug levels
// 1-5 in its configuration (which selects the console menu); "service" runs
// it without a debug range, as the service manager does (a notification
// socket stands in for it).
//
// The summary after the table gives, per engine and mode, the median raw
// read, the median populated start-up, their ratio (goal <= 1.5), the
// smallest, median and largest ratio of a start to its paired raw read
// (the goal holds "in every run" when the largest is within 1.5), the
// same in processor time, and the resident memory of the idle server with
// empty and with populated tables. The memory goal compares the growth
// (populated minus empty) with the rows' size: the characters of the
// column values the two SELECTs give, counted by the raw read; every value
// is ASCII, so that is also their bytes as UTF-8 text (UTF-16 doubles it).
//
// Engines: SQLite (the embedded default) and PostgreSQL, a private server
// made by the ODBC tests' fixture script in a temporary directory and
// removed at the end; without PostgreSQL only SQLite is measured. Rows are
// written with today's times and the last-cleanup date set to today, so the
// start-up's daily cleanup keeps them (a run across local midnight fails
// the check). PQTAL_BENCH_STARTUP_RUNS sets the runs of each benchmark
// (default 3).
//
//   build/bench/startup_bench [--benchmark_filter=SQLite]

#include <signal.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/string/format.h"
#include "server/cache/pqtal_cache.h"
#include "platform/process/child_process.h"
#include "testing/server_process_test_util.h"
#include "server/persistence/db/pqtal_db.h"
#include "server/persistence/odbc/odbc_handle.h"
#include "server/persistence/odbc/pq_voip_odbc.h"

using BvkStd::AppendFormat;
using BvkStd::BWString;
using BvkStd::Format;
using pqtal::host_testing::clientOrb;
using pqtal::host_testing::NotifySocket;
using pqtal::host_testing::PgWorld;
using pqtal::host_testing::ProcessStatusMiB;
using pqtal::host_testing::ServerProcess;
using pqtal::host_testing::ServerWorld;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kUsers = 1000;
constexpr uint32_t kTeams = 50;
constexpr uint32_t kCallsPerUser = 100;
// Each agent: a login and, before every call but the first, one other
// state; a talking interval per call.
constexpr uint32_t kStatesPerUser = 2 * kCallsPerUser;
constexpr uint32_t kCalls = kUsers * kCallsPerUser;
constexpr uint32_t kStates = kUsers * kStatesPerUser;
// Rows per INSERT statement while loading.
constexpr uint32_t kRowsPerInsert = 250;
// Non-talking states between the calls, besides the login.
constexpr uint32_t kOtherStates[] = {20, 22, 26};

// The two statements of the cache population, as the server runs them.
constexpr char kCallsSelect[] =
    "SELECT dcUserID, dfCallAnswered, dnCallDirection, dnUserType, dcUserTeam, dnGlobalID, "
    "dnCallEstabTime, dnCallStopTime FROM PQTalCallLogToday";
constexpr char kStatesSelect[] =
    "SELECT dcAgentID, dnAgentState, dnGlobalID, dnStateStartTime, dnStateStopTime FROM "
    "PQTalStateLogToday ORDER BY dnGlobalID";

constexpr char kCallColumns[] =
    " (dnGlobalID, dnCallStartTime, dnCallEstabTime, dnCallStopTime, dnCallWDay, dcUserID, "
    "dnUserType, dcUserExtension, dcUserTeam, dcUserWorkFlowGroup, dnCallID, dfCallAnswered, "
    "dnCallDirection, dnCallQueueID, dcCallWrapupData, dcCalledPartyName, dcCalledPartyNumber, "
    "dcCallingPartyName, dcCallingPartyNumber, dcEnterpriseCallData, dcEnterpriseCallHistory, "
    "dcGenericCallData) VALUES ";
constexpr char kStateColumns[] =
    " (dnGlobalID, dnStateStartTime, dnStateStopTime, dnStateWDay, dcAgentID, dcAgentExtension, "
    "dnAgentState, dnAgentReasonCode) VALUES ";

enum Engine { kSqlite = 0, kPostgres = 1 };
const char* const kEngineNames[] = {"SQLite", "PostgreSQL"};

int RunsSetting() {
  const char* text = std::getenv("PQTAL_BENCH_STARTUP_RUNS");
  const int value = text ? std::atoi(text) : 0;
  return value > 0 ? value : 3;
}

// The fixture world of the PostgreSQL server; empty when it could not be
// made.
std::string& FixtureDir() {
  static std::string dir;
  return dir;
}

bool RunFixtureScript(const char* action) {
  pqtal::platform::ChildProcess run(
      {"/bin/bash", PQTAL_ODBC_WORLD_SCRIPT, action, FixtureDir()},
      pqtal::platform::ChildOptions().WithOutput(pqtal::platform::ChildStream::Null()));
  return run.Wait().ExitCode() == 0;
}

// The world helpers report through the test framework's assertions; the
// bench only asks whether any has failed so far.
bool HelpersFailed() { return ::testing::UnitTest::GetInstance()->Failed(); }

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// An ODBC connection of the bench's own, made from a connection string
// (the driver names of the fixture's odbcinst.ini), disconnected when it
// goes away.
class RawConnection {
 public:
  explicit RawConnection(const std::string& connection) {
    if (!SQL_SUCCEEDED(env_.allocate(SQL_NULL_HANDLE)) ||
        !SQL_SUCCEEDED(SQLSetEnvAttr(env_.get(), SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
        !SQL_SUCCEEDED(dbc_.allocate(env_.get()))) {
      error_ = "cannot allocate ODBC handles";
      return;
    }
    std::string text = connection;
    const SQLRETURN rc =
        SQLDriverConnect(dbc_.get(), nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                         nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    connected_ = SQL_SUCCEEDED(rc);
    if (!connected_) error_ = "connect: " + Diagnostics(SQL_HANDLE_DBC, dbc_.get());
  }
  ~RawConnection() {
    if (connected_) SQLDisconnect(dbc_.get());
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  const std::string& error() const { return error_; }

  // Runs a statement, discarding any result; false with error() set when
  // it fails.
  bool Execute(const std::string& statement) {
    OdbcHandle stmt(SQL_HANDLE_STMT);
    if (!SQL_SUCCEEDED(stmt.allocate(dbc_.get()))) {
      error_ = "no statement handle";
      return false;
    }
    std::string text = statement;
    const SQLRETURN rc =
        SQLExecDirect(stmt.get(), reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      error_ = statement.substr(0, 80) + ": " + Diagnostics(SQL_HANDLE_STMT, stmt.get());
      return false;
    }
    SQLFreeStmt(stmt.get(), SQL_CLOSE);
    return true;
  }

  bool SetAutoCommit(bool on) {
    return SQL_SUCCEEDED(SQLSetConnectAttr(
        dbc_.get(), SQL_ATTR_AUTOCOMMIT,
        reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(on ? SQL_AUTOCOMMIT_ON
                                                               : SQL_AUTOCOMMIT_OFF)),
        SQL_IS_UINTEGER));
  }
  bool Commit() { return SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_COMMIT)); }

  // Reads every row of `select`, each column as wide text into `buffer`,
  // keeping nothing: the rows read, or -1. Adds the UTF-16 units of the
  // values (NULLs count nothing) to `units`.
  int64_t ReadAll(const char* select, std::vector<SQLWCHAR>& buffer, int64_t& units) {
    OdbcHandle stmt(SQL_HANDLE_STMT);
    if (!SQL_SUCCEEDED(stmt.allocate(dbc_.get()))) return -1;
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt.get(),
                                     reinterpret_cast<SQLCHAR*>(const_cast<char*>(select)),
                                     SQL_NTS))) {
      error_ = Diagnostics(SQL_HANDLE_STMT, stmt.get());
      return -1;
    }
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt.get(), &columns);
    int64_t rows = 0;
    while (SQLFetch(stmt.get()) == SQL_SUCCESS) {
      for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
        SQLLEN indicator = 0;
        SQLGetData(stmt.get(), c, SQL_C_WCHAR, buffer.data(),
                   static_cast<SQLLEN>(buffer.size() * sizeof(SQLWCHAR)), &indicator);
        if (indicator > 0) units += indicator / static_cast<SQLLEN>(sizeof(SQLWCHAR));
      }
      ++rows;
    }
    SQLFreeStmt(stmt.get(), SQL_CLOSE);
    return rows;
  }

 private:
  static std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[512] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message,
                                     &length))) {
      return "no diagnostics";
    }
    return std::string(reinterpret_cast<char*>(state)) + " " +
           reinterpret_cast<char*>(message);
  }

  OdbcHandle env_{SQL_HANDLE_ENV};
  OdbcHandle dbc_{SQL_HANDLE_DBC};
  bool connected_ = false;
  std::string error_;
};

// Multi-row INSERTs into one table, sent every kRowsPerInsert rows.
class BatchInsert {
 public:
  BatchInsert(RawConnection& db, const char* table, const char* columns)
      : db_(db), prefix_(std::string("INSERT INTO ") + table + columns) {}

  bool Add(const BWString& values) {
    if (rows_ > 0) pending_ += u", ";
    pending_ += values;
    return ++rows_ < kRowsPerInsert || Flush();
  }
  bool Flush() {
    if (rows_ == 0) return true;
    const bool ok = db_.Execute(prefix_ + pending_.ToUTF8());
    pending_.clear();
    rows_ = 0;
    return ok;
  }

 private:
  RawConnection& db_;
  std::string prefix_;
  BWString pending_;
  uint32_t rows_ = 0;
};

// Local midnight of today and today's date as YYYYMMDD, the form of
// PQTalGlobals.dnLastCleanup.
uint32_t TodayMidnight() { return PQTalDB::getMidnight(); }
uint32_t TodayDate() {
  const time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<uint32_t>((local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 +
                               local.tm_mday);
}

// The working day of every agent, written in time order across agents so
// that global IDs grow with time as the server hands them out: before call
// k an agent has a login (k = 0) or another state, then talks; the call
// row goes to both call tables.
bool LoadDay(RawConnection& db) {
  BatchInsert today(db, "PQTalCallLogToday", kCallColumns);
  BatchInsert week(db, "PQTalCallLogWeek", kCallColumns);
  BatchInsert states(db, "PQTalStateLogToday", kStateColumns);
  const uint32_t dayStart = TodayMidnight() + 6 * 3600;
  uint32_t gid = 0;
  for (uint32_t k = 0; k < kCallsPerUser; ++k) {
    for (uint32_t u = 1; u <= kUsers; ++u) {
      const BWString agent = Format(u"'agent%04u'", u);
      const BWString extension = Format(u"'4%03u'", u % 1000);
      const BWString team = Format(u"'team-%02u'", u % kTeams + 1);
      const uint32_t cycle = dayStart + k * 300 + u % 240;  // one call every five minutes
      const uint32_t state = k == 0 ? PQTalCache::kLoginState : kOtherStates[k % 3];
      const uint32_t stateGid = ++gid;
      if (!states.Add(Format(u"(%u, %u, %u, %u, %s, %s, %u, %u)", stateGid, cycle, cycle + 40,
                             PQTalDB::getWeekDay(cycle), agent, extension, state,
                             state == 26 ? 3u : 0u))) {
        return false;
      }
      const uint32_t callGid = ++gid;
      const uint32_t established = cycle + 40;
      const uint32_t stop = established + 60 + (callGid * 37) % 180;
      const uint32_t queue = 1 + u % 5;
      const BWString values = Format(
          u"(%u, %u, %u, %u, %u, %s, 1, %s, %s, 'inbound-sales', %u, %u, %u, %u, "
          u"'customer asked about invoice %u', 'Hotline Sales', '+49301234%04u', "
          u"'Jane Customer %u', '+49897654%04u', 'account=%u;segment=gold', "
          u"'IVR>queue %u>agent%04u', '')",
          callGid, cycle + 30, established, stop, PQTalDB::getWeekDay(cycle), agent, extension,
          team, callGid % 100000, k % 10 == 9 ? 0u : 1u, k % 4 == 3 ? 1u : 0u, queue, callGid,
          callGid % 10000, callGid, callGid % 10000, callGid, queue, u);
      if (!today.Add(values) || !week.Add(values)) return false;
      if (!states.Add(Format(u"(%u, %u, %u, %u, %s, %s, %u, 0)", callGid, established, stop,
                             PQTalDB::getWeekDay(cycle), agent, extension,
                             PQTalCache::kTalkingState))) {
        return false;
      }
    }
  }
  return today.Flush() && week.Flush() && states.Flush();
}

// One engine: a server installation (ServerWorld) whose data source
// "PQTalSvrDB" is the engine's database, and the bench's own connection to
// the same database.
class EngineWorld {
 public:
  explicit EngineWorld(Engine engine) : engine_(engine), world_("1-5") {
    std::string connection;
    if (engine == kSqlite) {
      mkdir(world_.path("db").c_str(), 0755);
      connection = "Driver=SQLite3;Database=" + world_.path("db/pqtal.db") +
                   ";Timeout=100000;JournalMode=WAL";
    } else {
      pg_ = std::make_unique<PgWorld>(FixtureDir());
      world_.usePostgres(*pg_);
      connection = "Driver=PostgreSQL Unicode;Servername=127.0.0.1;Port=" + pg_->port() +
                   ";Database=pqtaldb;UID=pqtal;PWD={" + pg_->password() + "}";
    }
    if (!CreateEmptyTables()) return;
    db_ = std::make_unique<RawConnection>(connection);
    if (!db_->connected()) {
      error_ = db_->error();
      return;
    }
    foregroundConfig_ = BvkStd::testing::ReadFile(configFile());
    ok_ = MarkCleanedToday();
  }

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  ServerWorld& server() { return world_; }
  RawConnection& db() { return *db_; }

  // Foreground mode: debug levels 1-5 and the console menu, stopped with
  // "Q". Service mode: no debug log, the service manager's notification
  // socket, stopped with SIGTERM.
  void UseMode(bool service) {
    std::string config = foregroundConfig_;
    const size_t range = config.find(kForegroundRange);
    if (service && range != std::string::npos) config.erase(range, sizeof kForegroundRange - 1);
    BvkStd::testing::WriteFile(configFile(), config);
  }
  std::vector<std::string> ServerEnvironment(bool service) const {
    if (service) return {notify_.variable()};
    return {};
  }

  bool EnsureEmpty() {
    if (!populated_) return true;
    populated_ = false;
    return CreateEmptyTables() && MarkCleanedToday();
  }

  // Loads the day in one transaction, then brings the database to a
  // settled state: the WAL folded into the SQLite file, fresh statistics
  // and visibility information in PostgreSQL.
  bool EnsurePopulated() {
    if (populated_) return true;
    const auto start = Clock::now();
    if (!db_->SetAutoCommit(false)) return Fail("cannot start a transaction");
    const bool loaded = LoadDay(*db_);
    const bool committed = loaded && db_->Commit();
    db_->SetAutoCommit(true);
    if (!committed) return Fail(db_->error());
    if (engine_ == kSqlite) {
      if (!db_->Execute("PRAGMA wal_checkpoint(TRUNCATE)")) return Fail(db_->error());
    } else {
      for (const char* table : {"PQTalCallLogToday", "PQTalCallLogWeek", "PQTalStateLogToday"}) {
        if (!db_->Execute(std::string("VACUUM ANALYZE ") + table)) return Fail(db_->error());
      }
    }
    if (!MarkCleanedToday()) return false;
    std::printf("%s: %u calls (twice) and %u states loaded in %.1f s\n", kEngineNames[engine_],
                kCalls, kStates, Seconds(Clock::now() - start));
    std::fflush(stdout);
    populated_ = true;
    return true;
  }

 private:
  bool Fail(const std::string& error) {
    error_ = error;
    return false;
  }
  static constexpr char kForegroundRange[] = "Range=1-5\n";

  std::string configFile() const { return world_.path("install/config/PQTalSvr.cfg"); }
  bool CreateEmptyTables() {
    world_.createSchema();
    if (HelpersFailed()) return Fail("cannot create the server's installation or tables");
    return true;
  }
  // The start-up's daily cleanup empties the day tables unless the stored
  // date of the last cleanup is today.
  bool MarkCleanedToday() {
    if (!db_->Execute(Format(u"UPDATE PQTalGlobals SET dnLastCleanup = %u", TodayDate())
                          .ToUTF8())) {
      return Fail(db_->error());
    }
    return true;
  }

  Engine engine_;
  std::unique_ptr<PgWorld> pg_;
  ServerWorld world_;
  NotifySocket notify_{world_.path("notify")};
  std::string foregroundConfig_;
  std::unique_ptr<RawConnection> db_;
  bool ok_ = false;
  bool populated_ = false;
  std::string error_;
};

// The engines' worlds, made on first use and ended by main before the
// PostgreSQL server stops.
std::unique_ptr<EngineWorld> worlds[2];

EngineWorld* World(benchmark::State& state, Engine engine) {
  if (!worlds[engine]) worlds[engine] = std::make_unique<EngineWorld>(engine);
  if (!worlds[engine]->ok()) {
    state.SkipWithError(("setup failed: " + worlds[engine]->error()).c_str());
    return nullptr;
  }
  return worlds[engine].get();
}

// The measured figures of each engine for the summary.
// The start-up figures are per mode: [0] foreground, [1] service.
struct Figures {
  std::vector<double> raw;
  std::vector<double> rawCpu;  // the bench process's processor time
  // Per populated start, per mode: the start over the raw read made just
  // before it, in wall-clock time and in processor time (the server's to
  // its first answer over the reading process's).
  std::vector<double> pairedRatio[2];
  std::vector<double> pairedCpuRatio[2];
  // The characters of the column values the two SELECTs give (all ASCII
  // here: as many bytes in UTF-8, twice as many in UTF-16).
  int64_t valueChars = 0;
  std::vector<double> emptyStart[2];
  std::vector<double> populatedStart[2];
  double rssIdle[2] = {};
  double rssPopulated[2] = {};
  double hwmPopulated[2] = {};
  std::vector<double> populatedCpu[2];  // the server's, up to its first answer
};
Figures& FiguresOf(Engine engine) {
  static Figures figures[2];
  return figures[engine];
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One raw read of both SELECTs: wall-clock and processor seconds; false
// (with the error in the world's connection) on a wrong row count.
struct RawRun {
  double seconds = 0;
  double cpu = 0;
  int64_t chars = 0;
};
bool ReadBoth(EngineWorld& w, std::vector<SQLWCHAR>& buffer, RawRun& run) {
  run = RawRun{};
  const auto start = Clock::now();
  const double cpuStart = ProcessCpuSeconds();
  const int64_t calls = w.db().ReadAll(kCallsSelect, buffer, run.chars);
  const int64_t states = w.db().ReadAll(kStatesSelect, buffer, run.chars);
  run.seconds = Seconds(Clock::now() - start);
  run.cpu = ProcessCpuSeconds() - cpuStart;
  return calls == kCalls && states == kStates;
}

void BM_RawRead(benchmark::State& state) {
  const Engine engine = static_cast<Engine>(state.range(0));
  EngineWorld* w = World(state, engine);
  if (w == nullptr) return;
  if (!w->EnsurePopulated()) {
    state.SkipWithError(("loading failed: " + w->error()).c_str());
    return;
  }
  std::vector<SQLWCHAR> buffer(PQVoIPODBC::kColumnBufferChars);
  // Once untimed, so that the measured reads and the server's find the
  // same warm caches.
  RawRun run;
  ReadBoth(*w, buffer, run);
  for (auto _ : state) {
    if (!ReadBoth(*w, buffer, run)) {
      state.SkipWithError(("wrong row count: " + w->db().error()).c_str());
      break;
    }
    FiguresOf(engine).raw.push_back(run.seconds);
    FiguresOf(engine).rawCpu.push_back(run.cpu);
    FiguresOf(engine).valueChars = run.chars;
  }
  state.SetItemsProcessed(state.iterations() * (kCalls + kStates));
}

// A client ORB that leaves the retrying to the bench: a call that finds
// nobody listening yet fails at once instead of being retried after a
// pause by the ORB.
CORBA::ORB_ptr PollingOrb() {
  static CORBA::ORB_ptr orb = [] {
    CORBA::ORB_ptr client = clientOrb();
    omniORB::installTransientExceptionHandler(
        nullptr, [](void*, CORBA::ULong, const CORBA::TRANSIENT&) -> CORBA::Boolean {
          return false;
        });
    return client;
  }();
  return orb;
}

// The server's object once it has answered getGlobalID with 0, polled
// every two milliseconds; nil at `deadline`.
dorurInterface_var FirstAnswer(const std::string& referenceFile, Clock::time_point deadline) {
  CORBA::ORB_ptr orb = PollingOrb();
  while (Clock::now() < deadline) {
    if (BvkStd::testing::FileExists(referenceFile)) {
      std::string reference = BvkStd::testing::ReadFile(referenceFile);
      while (!reference.empty() && reference.back() == '\n') reference.pop_back();
      try {
        CORBA::Object_var object = orb->string_to_object(reference.c_str());
        dorurInterface_var server = dorurInterface::_narrow(object);
        CORBA::ULong id = 0;
        if (!CORBA::is_nil(server) && server->getGlobalID(id) == 0) return server;
      } catch (const CORBA::SystemException&) {
        // Not listening yet, or this client's connection to an earlier run
        // on the same port, which only a call finds closed.
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return dorurInterface::_nil();
}

// The process ID of this process's child running PQTalSvr, or -1.
pid_t ServerPid() {
  const pid_t self = getpid();
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    char stateCode = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &stateCode, &parent) != 2) continue;
    if (parent == self && stat.compare(open + 1, close - open - 1, "PQTalSvr") == 0) {
      return static_cast<pid_t>(std::stol(name));
    }
  }
  return -1;
}

// The processor time (user and system) of `pid` so far, in seconds, or 0.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  // Fields after the name: state (3) ... utime (14), stime (15).
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  unsigned long long ticks = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number >= 14) ticks += std::stoull(field);
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void BM_ServerStartup(benchmark::State& state) {
  const Engine engine = static_cast<Engine>(state.range(0));
  const bool populated = state.range(1) != 0;
  const bool service = state.range(2) != 0;
  EngineWorld* w = World(state, engine);
  if (w == nullptr) return;
  w->UseMode(service);
  if (!(populated ? w->EnsurePopulated() : w->EnsureEmpty())) {
    state.SkipWithError(("preparing the tables failed: " + w->error()).c_str());
    return;
  }
  Figures& figures = FiguresOf(engine);
  PollingOrb();  // the client's ORB is not part of the server's start
  double rss = 0;
  double hwm = 0;
  double cpu = 0;
  std::vector<SQLWCHAR> buffer(PQVoIPODBC::kColumnBufferChars);
  for (auto _ : state) {
    // The baseline of this start, read just before it, so that both see
    // the same load on the shared machine.
    RawRun raw;
    if (populated) {
      state.PauseTiming();
      const bool read = ReadBoth(*w, buffer, raw);
      state.ResumeTiming();
      if (!read) {
        state.SkipWithError(("wrong row count: " + w->db().error()).c_str());
        break;
      }
    }
    const auto start = Clock::now();
    ServerProcess server(w->server(), w->ServerEnvironment(service));
    dorurInterface_var object =
        FirstAnswer(w->server().referenceFile(), start + pqtal::host_testing::kPatience);
    const double seconds = Seconds(Clock::now() - start);
    if (CORBA::is_nil(object)) {
      state.SkipWithError(("no answer; output:\n" + server.output()).c_str());
      break;
    }
    const pid_t pid = ServerPid();
    const double serverCpu = CpuSeconds(pid);
    cpu += serverCpu;
    if (populated) {
      figures.populatedCpu[service].push_back(serverCpu);
      figures.pairedRatio[service].push_back(seconds / raw.seconds);
      figures.pairedCpuRatio[service].push_back(serverCpu / raw.cpu);
    }
    state.SetIterationTime(seconds);
    (populated ? figures.populatedStart : figures.emptyStart)[service].push_back(seconds);

    // Memory once the start's threads have settled.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    rss = ProcessStatusMiB(pid, "VmRSS");
    hwm = ProcessStatusMiB(pid, "VmHWM");

    if (populated) {
      const pqtal::host_testing::UserStats stats =
          pqtal::host_testing::userStats(object, u"agent0001");
      if (stats.result != 0 || stats.totalCalls != kCallsPerUser) {
        state.SkipWithError("the cache does not hold the day's calls (daily cleanup at midnight?)");
        break;
      }
    }
    if (service) {
      server.signal(SIGTERM);
    } else {
      server.type("Q\n");
    }
    if (server.waitForExit() != 0) {
      state.SkipWithError(("unclean exit; output:\n" + server.output()).c_str());
      break;
    }
  }
  state.counters["rss_MiB"] = rss;
  state.counters["hwm_MiB"] = hwm;
  // The server's processor time up to its first answer, per start.
  state.counters["server_cpu_s"] =
      benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  (populated ? figures.rssPopulated : figures.rssIdle)[service] = rss;
  if (populated) figures.hwmPopulated[service] = hwm;
}

const char* const kModeNames[] = {"foreground", "service"};

void RegisterStartup(Engine engine, bool populated, bool service, int runs) {
  const std::string name = std::string("BM_ServerStartup/") + kEngineNames[engine] +
                           (populated ? "/populated/" : "/empty/") + kModeNames[service];
  benchmark::RegisterBenchmark(name.c_str(), BM_ServerStartup)
      ->Args({engine, populated, service})
      ->Iterations(runs)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

// Empty tables first (the schema starts empty), the baseline next to the
// populated starts.
void RegisterEngine(Engine engine, int runs) {
  RegisterStartup(engine, false, false, runs);
  RegisterStartup(engine, false, true, runs);
  benchmark::RegisterBenchmark((std::string("BM_RawRead/") + kEngineNames[engine]).c_str(),
                               BM_RawRead)
      ->Arg(engine)
      ->Iterations(runs)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  RegisterStartup(engine, true, false, runs);
  RegisterStartup(engine, true, true, runs);
}

void PrintSummary(Engine engine) {
  const Figures& f = FiguresOf(engine);
  if (f.raw.empty() && f.emptyStart[0].empty() && f.emptyStart[1].empty() &&
      f.populatedStart[0].empty() && f.populatedStart[1].empty()) {
    return;
  }
  const double raw = Median(f.raw);
  std::printf("\n%s (%u calls, %u states; medians of the runs)\n", kEngineNames[engine], kCalls,
              kStates);
  std::printf("  raw ODBC read of the two SELECTs:          %7.3f s (%zu runs)\n", raw,
              f.raw.size());
  std::printf("    processor time of the reading process:   %7.3f s%s\n", Median(f.rawCpu),
              engine == kPostgres ? " (the database server's not counted)" : "");
  for (int mode = 0; mode < 2; ++mode) {
    if (f.populatedStart[mode].empty() && f.emptyStart[mode].empty()) continue;
    const double start = Median(f.populatedStart[mode]);
    std::printf("  %s mode%s\n", kModeNames[mode],
                mode == 0 ? " (debug levels 1-5, console menu)" : " (no debug log)");
    std::printf("    start-up to first answer, populated:   %7.3f s (%zu runs)\n", start,
                f.populatedStart[mode].size());
    std::printf("    start-up to first answer, empty:       %7.3f s (%zu runs)\n",
                Median(f.emptyStart[mode]), f.emptyStart[mode].size());
    std::printf("    server's processor time to that answer:  %7.3f s\n",
                Median(f.populatedCpu[mode]));
    if (raw > 0 && start > 0) {
      std::printf("    start-up / raw read:                   %7.2f   (goal <= 1.5: %s)\n",
                  start / raw, start / raw <= 1.5 ? "met" : "NOT met");
    }
    if (!f.pairedRatio[mode].empty()) {
      const std::vector<double>& paired = f.pairedRatio[mode];
      const double worst = *std::max_element(paired.begin(), paired.end());
      std::printf("    each start / the raw read just before it: min %.2f, median %.2f, max %.2f"
                  "   (goal <= 1.5 in every run: %s)\n",
                  *std::min_element(paired.begin(), paired.end()), Median(paired), worst,
                  worst <= 1.5 ? "met" : "NOT met");
      const std::vector<double>& cpu = f.pairedCpuRatio[mode];
      std::printf("    the same in processor time:            min %.2f, median %.2f, max %.2f%s\n",
                  *std::min_element(cpu.begin(), cpu.end()), Median(cpu),
                  *std::max_element(cpu.begin(), cpu.end()),
                  engine == kPostgres ? " (the database server's not counted on either side)"
                                      : "");
    }
    std::printf("    VmRSS idle, empty tables:              %7.1f MiB\n", f.rssIdle[mode]);
    std::printf("    VmRSS idle, populated:                 %7.1f MiB (peak VmHWM %.1f MiB)\n",
                f.rssPopulated[mode], f.hwmPopulated[mode]);
    if (f.valueChars > 0 && f.rssIdle[mode] > 0 && f.rssPopulated[mode] > 0) {
      // The rows' size: the bytes of the column values the cache is filled
      // from, as text (UTF-8, as the database holds them; the raw read
      // counts their characters, and every value here is ASCII).
      const double rowsMiB = static_cast<double>(f.valueChars) / (1024.0 * 1024.0);
      const double grown = f.rssPopulated[mode] - f.rssIdle[mode];
      std::printf("    VmRSS populated - empty:               %7.1f MiB against %.1f MiB of column "
                  "values as text (%.1f MiB as UTF-16): %.2f   (goal <= 1.5: %s)\n",
                  grown, rowsMiB, 2 * rowsMiB, grown / rowsMiB,
                  grown / rowsMiB <= 1.5 ? "met" : "NOT met");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/pqtal-startup-bench.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  FixtureDir() = pattern;
  // The fixture's driver-manager files name both drivers; the bench's own
  // connections use them by name. The server gets a configuration of its
  // own from its installation.
  const bool postgres = RunFixtureScript("setup");
  if (!postgres) std::fprintf(stderr, "startup_bench: no PostgreSQL world; SQLite only\n");
  setenv("ODBCSYSINI", FixtureDir().c_str(), 1);
  setenv("ODBCINI", (FixtureDir() + "/user-odbc.ini").c_str(), 1);
  if (!postgres) {
    // The fixture script writes its files only when the server started.
    BvkStd::testing::WriteFile(
        FixtureDir() + "/odbcinst.ini",
        "[SQLite3]\nDriver=" + pqtal::host_testing::findDriver("libsqlite3odbc.so") + "\n");
  }

  const int runs = RunsSetting();
  RegisterEngine(kSqlite, runs);
  if (postgres) RegisterEngine(kPostgres, runs);
  benchmark::Initialize(&argc, argv);
  int status = 0;
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    status = 1;
  } else {
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nStart-up of PQTalSvr to its first answered request against a raw ODBC read of "
                "the rows its cache population reads (same run, same machine; other load on the "
                "machine shifts both):\n");
    PrintSummary(kSqlite);
    if (postgres) PrintSummary(kPostgres);
  }
  benchmark::Shutdown();
  for (auto& world : worlds) world.reset();
  RunFixtureScript("cleanup");
  std::error_code ignored;
  std::filesystem::remove_all(FixtureDir(), ignored);
  return status;
}
