// The log and statistics queries, measured in one run against baselines:
//   - getCallLog answering 10,000 rows over IIOP (the servant on loopback,
//     the core, the database layer, the records and their marshalling)
//     against the raw ODBC fetch of the same SELECT on a connection of its
//     own (SQLExecDirect, SQLFetch and SQLGetData of every column as wide
//     text into one reused buffer, nothing kept) and against the ODBC
//     layer's row protocol (PQVoIPODBC::query), on SQLite and PostgreSQL;
//     with the database layer's read and the core's answer in the process
//     as the steps in between;
//   - getTeamStats of a 200-member team over IIOP, against the cache's
//     own getTeamStats in the process.
// Rows (or team answers) per second are items_per_second; the ratios are
// printed after the table.
//
// The databases are a world of the bench's own, prepared in a temporary
// directory by the ODBC tests' fixture script (a private PostgreSQL server
// and an SQLite file) and removed at the end.

#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/odbc_world.h"
#include "bench/recording_reporter.h"
#include "common/string/format.h"
#include "idl/giop_limits.h"
#include "server/cache/pqtal_cache.h"
#include "server/core/server_globals.h"
#include "server/persistence/db/pqtal_db.h"
#include "server/persistence/db/schema.h"
#include "server/request/dorur_crit_section.h"
#include "testing/loopback_orb_server.h"
#include "server/request/wide_text.h"

using BvkStd::BWString;
using BvkStd::Format;

namespace {

constexpr uint32_t kRows = 10000;
constexpr uint32_t kTeamMembers = 200;

const char* const kEngines[] = {"PQTalOdbcSqlite", "PQTalOdbcPg"};

// The statement getCallLog runs without filters.
constexpr char kCallLogSelect[] =
    "SELECT dnGlobalID, dnCallStartTime, dnCallStopTime, dcUserID, dnUserType, "
    "dcUserExtension, dcUserTeam, dcUserWorkFlowGroup, dnCallID, dfCallAnswered, "
    "dnCallDirection, dnCallQueueID, dcCallWrapupData, dcCalledPartyName, "
    "dcCalledPartyNumber, dcCallingPartyName, dcCallingPartyNumber, dcEnterpriseCallData, "
    "dcEnterpriseCallHistory, dcGenericCallData FROM PQTalCallLogWeek ORDER BY dnCallStartTime";

using pqtal::bench::RunWorldScript;
using pqtal::bench::SetUpWorld;
using pqtal::bench::WorldDir;

// One database object per engine, connected, with the schema and kRows
// calls of realistic length.
PQTalDB& Database(int engine) {
  static std::map<int, std::unique_ptr<PQTalDB>> databases;
  auto found = databases.find(engine);
  if (found != databases.end()) return *found->second;
  auto db = std::make_unique<PQTalDB>(BWString(kEngines[engine]),
                                      BWString(WorldDir() + "/PQTalSvr.cfg"));
  if (db->connectToDBServer() != kOdbcSuccess) throw std::runtime_error("no connection");
  const auto schemaEngine = schemaEngineOf(*db);
  if (!schemaEngine || createSchema(*db, *schemaEngine, true) != kOdbcSuccess) {
    throw std::runtime_error("no schema");
  }
  const uint32_t base = 1780000000;
  db->turnOffAutoCommit();
  for (uint32_t first = 1; first <= kRows; first += 100) {
    BWString statement(
        u"INSERT INTO PQTalCallLogWeek (dnGlobalID, dnCallStartTime, dnCallEstabTime, "
        u"dnCallStopTime, dnCallWDay, dcUserID, dnUserType, dcUserExtension, dcUserTeam, "
        u"dcUserWorkFlowGroup, dnCallID, dfCallAnswered, dnCallDirection, dnCallQueueID, "
        u"dcCallWrapupData, dcCalledPartyName, dcCalledPartyNumber, dcCallingPartyName, "
        u"dcCallingPartyNumber, dcEnterpriseCallData, dcEnterpriseCallHistory, "
        u"dcGenericCallData) VALUES ");
    for (uint32_t id = first; id < first + 100; ++id) {
      if (id != first) statement += u", ";
      statement += Format(
          u"(%u, %u, %u, %u, %u, 'agent%04u', 1, '47%02u', 'team-%u', 'sales', %u, 1, 0, 3, "
          u"'customer asked about invoice %u', 'Hotline Sales', '+49301234%04u', "
          u"'Jane Customer %u', '+49897654%04u', 'account=%u;priority=2', "
          u"'queue 3 -> agent%04u', 'campaign=autumn')",
          id, base + id * 7, base + id * 7 + 5, base + id * 7 + 65,
          PQTalDB::getWeekDay(base + id * 7), id % 300, id % 100, id % 20, id, id, id % 10000,
          id, id % 10000, id, id % 300);
    }
    if (db->query(statement) != kOdbcNoColumns) throw std::runtime_error("insert failed");
  }
  if (SQLEndTran(SQL_HANDLE_DBC, db->getConnectionHandle(), SQL_COMMIT) != SQL_SUCCESS) {
    throw std::runtime_error("commit failed");
  }
  db->turnOnAutoCommit();
  PQTalDB& result = *db;
  databases.emplace(engine, std::move(db));
  return result;
}

// A second connection to the same data source, for the baselines.
PQTalDB& OwnConnection(int engine) {
  static std::map<int, std::unique_ptr<PQTalDB>> connections;
  auto& slot = connections[engine];
  if (!slot) {
    Database(engine);
    slot = std::make_unique<PQTalDB>(BWString(kEngines[engine]),
                                     BWString(WorldDir() + "/PQTalSvr.cfg"));
    if (slot->connectToDBServer() != kOdbcSuccess) throw std::runtime_error("no connection");
  }
  return *slot;
}

void BM_RawOdbcFetch(benchmark::State& state) {
  PQTalDB& db = OwnConnection(static_cast<int>(state.range(0)));
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, db.getConnectionHandle(), &stmt))) {
    state.SkipWithError("no statement handle");
    return;
  }
  std::vector<SQLWCHAR> buffer(PQVoIPODBC::kColumnBufferChars);
  for (auto _ : state) {
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)kCallLogSelect, SQL_NTS))) {
      state.SkipWithError("execute failed");
      break;
    }
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    uint32_t rows = 0;
    while (SQLFetch(stmt) == SQL_SUCCESS) {
      for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
        SQLLEN indicator = 0;
        SQLGetData(stmt, c, SQL_C_WCHAR, buffer.data(), buffer.size() * sizeof(SQLWCHAR),
                   &indicator);
        benchmark::DoNotOptimize(indicator);
      }
      ++rows;
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    if (rows != kRows) state.SkipWithError("wrong row count");
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RowProtocolFetch(benchmark::State& state) {
  PQTalDB& db = OwnConnection(static_cast<int>(state.range(0)));
  const BWString statement(kCallLogSelect);
  const BWString next;
  std::vector<BWString> row;
  for (auto _ : state) {
    uint32_t rows = 0;
    for (OdbcResult rc = db.PQVoIPODBC::query(statement, row); rc == kOdbcSuccess;
         rc = db.PQVoIPODBC::query(next, row)) {
      ++rows;
    }
    if (rows != kRows) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_GetCallLogOverIiop(benchmark::State& state) {
  PQTalDB& db = Database(static_cast<int>(state.range(0)));
  serverGlobals().setDatabase(&db);
  dorurInterface_var client = pqtal::testing::LoopbackOrbServer::Get().NewClient();
  const WideText empty;
  for (auto _ : state) {
    CallLogList_var records;
    const CORBA::Short result =
        client->getCallLog(0, 0, empty, 0xFFFFFFFFu, empty, empty, records.out());
    if (result != 0 || records->length() != kRows) state.SkipWithError("wrong answer");
  }
  serverGlobals().setDatabase(nullptr);
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The same answer without the ORB: the core's getCallLog filling the
// sequence in the process; the difference to the row above is the wire.
void BM_CoreGetCallLog(benchmark::State& state) {
  PQTalDB& db = Database(static_cast<int>(state.range(0)));
  serverGlobals().setDatabase(&db);
  for (auto _ : state) {
    CallLogList records;
    if (CDorurCritSection::instance().getCallLog(0, 0, BWString(), 0xFFFFFFFFu, BWString(),
                                                 BWString(), records) != 0 ||
        records.length() != kRows) {
      state.SkipWithError("wrong answer");
    }
  }
  serverGlobals().setDatabase(nullptr);
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The database layer alone: the rows as records, nothing copied further.
void BM_DatabaseGetCallLog(benchmark::State& state) {
  PQTalDB& db = Database(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<CallLogRow> rows;
    if (db.getCallLog(0, 0, BWString(), 0xFFFFFFFFu, BWString(), BWString(), rows) != 0 ||
        rows.size() != kRows) {
      state.SkipWithError("wrong answer");
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void RegisterEngines(const char* name, void (*function)(benchmark::State&)) {
  for (int engine = 0; engine < 2; ++engine) {
    benchmark::RegisterBenchmark((std::string(name) + "/" + kEngines[engine]).c_str(), function)
        ->Arg(engine)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

// kTeamMembers agents of one team, each with a working day: a login, ten
// calls and thirty intervals of five other states.
const std::u16string& Team() {
  static const std::u16string team = [] {
    const std::u16string name = u"bench-team";
    PQTalCache& cache = serverGlobals().cache();
    uint32_t gid = 1;
    for (uint32_t member = 0; member < kTeamMembers; ++member) {
      const std::u16string user = Format(u"bench-agent%03u", member);
      uint32_t t = 1780000000;
      cache.addAgentState(user, PQTalCache::kLoginState, 0, t, t + 20);
      for (uint32_t i = 0; i < 30; ++i, t += 100) {
        cache.addAgentState(user, 1 + i % 5, 0, t, t + 40 + i);
      }
      for (uint32_t i = 0; i < 10; ++i, t += 300) {
        cache.addCall(user, 1, name, i % 3 == 0 ? 0 : 1, i % 2);
        cache.addAgentState(user, PQTalCache::kTalkingState, gid++, t, t + 120 + i);
      }
    }
    return name;
  }();
  return team;
}

void BM_CacheTeamStats(benchmark::State& state) {
  const std::u16string& team = Team();
  for (auto _ : state) {
    std::vector<UserStatsResult> list;
    if (!serverGlobals().cache().getTeamStats(team, list) || list.size() != kTeamMembers) {
      state.SkipWithError("wrong answer");
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheTeamStats)->UseRealTime();

void BM_GetTeamStatsOverIiop(benchmark::State& state) {
  const WideText team = pqtal::ToWideText(Team());
  dorurInterface_var client = pqtal::testing::LoopbackOrbServer::Get().NewClient();
  const WideText empty;
  for (auto _ : state) {
    UserStatisticsList_var stats;
    if (client->getTeamStats(team, empty, 0, stats.out()) != 0 ||
        stats->length() != kTeamMembers) {
      state.SkipWithError("wrong answer");
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetTeamStatsOverIiop)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // 10,000 call records make a reply of about 5 MB, beyond omniORB's
  // default message limit of 2 MB (the reply would fail with MARSHAL). The
  // one ORB of this process serves and calls; omniORB takes the setting
  // from the environment the process started with, so start again with it.
  if (getenv("ORBgiopMaxMsgSize") == nullptr) {
    setenv("ORBgiopMaxMsgSize", pqtal::kGiopMaxMessageBytes, 1);
    execv("/proc/self/exe", argv);
    return 1;
  }
  int status = 0;
  try {
    SetUpWorld("/tmp/pqtal-query-bench.XXXXXX");

    RegisterEngines("BM_RawOdbcFetch", BM_RawOdbcFetch);
    RegisterEngines("BM_RowProtocolFetch", BM_RowProtocolFetch);
    RegisterEngines("BM_DatabaseGetCallLog", BM_DatabaseGetCallLog);
    RegisterEngines("BM_CoreGetCallLog", BM_CoreGetCallLog);
    RegisterEngines("BM_GetCallLogOverIiop", BM_GetCallLogOverIiop);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) throw std::runtime_error("arguments");
    // Times in each benchmark's own unit: milliseconds for the call log,
    // nanoseconds for the team statistics.
    pqtal::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    for (const char* engine : kEngines) {
      const std::string suffix = std::string("/") + engine;
      const double raw = reporter.Time("BM_RawOdbcFetch" + suffix);
      const double layer = reporter.Time("BM_RowProtocolFetch" + suffix);
      const double iiop = reporter.Time("BM_GetCallLogOverIiop" + suffix);
      if (raw > 0 && iiop > 0) {
        std::printf("%s: getCallLog over IIOP rate / raw ODBC fetch rate:     %.2f (goal >= 0.8)\n",
                    engine, raw / iiop);
      }
      if (layer > 0 && iiop > 0) {
        std::printf("%s: getCallLog over IIOP rate / ODBC row protocol rate:  %.2f\n", engine,
                    layer / iiop);
      }
    }
    const double cache = reporter.Time("BM_CacheTeamStats");
    const double team = reporter.Time("BM_GetTeamStatsOverIiop");
    if (cache > 0 && team > 0) {
      std::printf("getTeamStats (200 members) over IIOP: %.0f per second; in-process cache / IIOP: %.2fx\n",
                  1e9 / team, team / cache);
    }
    benchmark::Shutdown();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "query_bench: %s\n", e.what());
    status = 1;
  }
  try {
    RunWorldScript("cleanup");
  } catch (const std::exception&) {
  }
  std::error_code ignored;
  std::filesystem::remove_all(WorldDir(), ignored);
  return status;
}
