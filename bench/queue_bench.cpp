// The statement queue and its writer: how fast the writer drains a queue of
// single-row INSERTs into SQLite (WAL) and PostgreSQL, against a raw ODBC
// loop that prepares and executes the same texts on a connection of its
// own; and how much memory 100,000 queued statements take.
//
// Needs a data-source world as the ODBC tests' fixture makes it:
//   bash server/persistence/odbc/odbc_test_env.sh setup /tmp/bench-world
//   PQTAL_BENCH_ODBC_ENV=/tmp/bench-world build/bench/queue_bench
// (and "... cleanup /tmp/bench-world" afterwards).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/string/format.h"
#include "server/persistence/odbc/pq_voip_odbc.h"
#include "server/persistence/queue/db_writer_thread.h"
#include "server/persistence/queue/odbc_statement_executor.h"
#include "server/persistence/queue/queue_db.h"

using BvkStd::BWString;
using BvkStd::Format;

namespace {

constexpr int kStatements = 2000;

std::string environmentDir() {
  const char* dir = std::getenv("PQTAL_BENCH_ODBC_ENV");
  return dir ? dir : "";
}

bool prepareEnvironment(benchmark::State& state) {
  const std::string dir = environmentDir();
  if (dir.empty()) {
    state.SkipWithError("PQTAL_BENCH_ODBC_ENV is not set");
    return false;
  }
  setenv("ODBCSYSINI", dir.c_str(), 1);
  setenv("ODBCINI", (dir + "/user-odbc.ini").c_str(), 1);
  setenv("PQTAL_REGISTRY_DIR", (dir + "/registry").c_str(), 1);
  return true;
}

const char16_t* dataSource(int engine) { return engine == 0 ? u"PQTalOdbcSqlite" : u"PQTalOdbcPg"; }

// A call-log-like row: the text width of a typical queued INSERT.
BWString insertText(const BWString& table, int i) {
  return Format(u"INSERT INTO %s (dnGlobalID, dcUserID, dcCallingNumber, dcWrapup) VALUES "
                u"(%d, 'agent%03d', '+4712345%04d', 'wrap-up text of a finished call, "
                u"about as long as the desktops send it')",
                table, i, i % 500, i % 10000);
}

struct BenchTable {
  explicit BenchTable(int engine) {
    db.setDSNName(dataSource(engine));
    db.setCfgFile(BWString(environmentDir() + "/PQTalSvr.cfg"));
    name = Format(u"queue_bench_%d", static_cast<int>(getpid()));
    run(Format(u"DROP TABLE IF EXISTS %s", name));
    ok = run(Format(u"CREATE TABLE %s (dnGlobalID INTEGER, dcUserID VARCHAR(64), "
                    u"dcCallingNumber VARCHAR(64), dcWrapup VARCHAR(255))",
                    name)) == kOdbcNoColumns;
  }
  ~BenchTable() { run(Format(u"DROP TABLE IF EXISTS %s", name)); }
  OdbcResult run(const BWString& statement) {
    std::vector<BWString> row;
    return db.query(statement, row);
  }
  PQVoIPODBC db;
  BWString name;
  bool ok = false;
};

void BM_WriterDrain(benchmark::State& state) {
  if (!prepareEnvironment(state)) return;
  BenchTable table(static_cast<int>(state.range(0)));
  if (!table.ok) return state.SkipWithError("cannot create the table");
  std::vector<BWString> texts;
  for (int i = 0; i < kStatements; ++i) texts.push_back(insertText(table.name, i));
  PQVoIPODBC db;
  db.setDSNName(dataSource(static_cast<int>(state.range(0))));
  db.setCfgFile(BWString(environmentDir() + "/PQTalSvr.cfg"));
  db.connect();
  OdbcStatementExecutor executor(db);
  for (auto _ : state) {
    CQueueDB queue;
    for (const BWString& t : texts) queue.put(t);
    queue.stop();
    std::thread writer([&] { dorurTalDBThread(executor, queue); });
    writer.join();
  }
  state.SetItemsProcessed(state.iterations() * kStatements);
}

// The same texts through the driver manager directly: prepare and execute
// each, on one connection, auto-commit.
void BM_RawOdbcLoop(benchmark::State& state) {
  if (!prepareEnvironment(state)) return;
  const int engine = static_cast<int>(state.range(0));
  BenchTable table(engine);
  if (!table.ok) return state.SkipWithError("cannot create the table");
  std::vector<std::string> texts;
  for (int i = 0; i < kStatements; ++i) texts.emplace_back(insertText(table.name, i).ToUTF8());

  std::string connection = engine == 0 ? "DSN=PQTalOdbcSqlite" : "DSN=PQTalOdbcPg;UID=pqtal;PWD={";
  if (engine != 0) {
    std::string password;
    std::getline(std::ifstream(environmentDir() + "/password"), password);
    connection += password + "}";
  }
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  const SQLRETURN rc = SQLDriverConnect(
      dbc, nullptr, reinterpret_cast<SQLCHAR*>(connection.data()),
      static_cast<SQLSMALLINT>(connection.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (SQL_SUCCEEDED(rc)) SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  if (!SQL_SUCCEEDED(rc) || stmt == SQL_NULL_HSTMT) {
    state.SkipWithError("raw connect failed");
  } else {
    for (auto _ : state) {
      for (std::string& text : texts) {
        SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
        if (!SQL_SUCCEEDED(SQLExecute(stmt))) {
          state.SkipWithError("raw execute failed");
          break;
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
      }
    }
    state.SetItemsProcessed(state.iterations() * kStatements);
  }
  if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
}

// Heap taken by 100,000 queued statements of the width above.
void BM_QueueMemory(benchmark::State& state) {
  constexpr int kQueued = 100000;
  const BWString table = u"PQTalCallLogWeek";
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    {
      CQueueDB queue;
      for (int i = 0; i < kQueued; ++i) queue.put(insertText(table, i));
      const size_t after = mallinfo2().uordblks;
      state.counters["MiB"] = static_cast<double>(after - before) / (1024.0 * 1024.0);
      state.counters["bytes_per_statement"] = static_cast<double>(after - before) / kQueued;
      state.counters["chars_per_statement"] = static_cast<double>(insertText(table, 0).size());
    }
  }
}

BENCHMARK(BM_WriterDrain)->Arg(0)->Arg(1)->ArgName("pg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawOdbcLoop)->Arg(0)->Arg(1)->ArgName("pg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QueueMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
