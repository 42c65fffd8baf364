// The statement queue and its writer: how fast the writer drains a queue of
// single-row INSERTs into SQLite (WAL) and PostgreSQL, against a raw ODBC
// loop that prepares and executes the same texts on a connection of its
// own; the same one statement at a time (BM_TrickleVsRaw); and how much
// memory 100,000 queued statements take.
//
// BM_WriterDrain and BM_RawOdbcLoop run one after the other, so a change of
// the machine's load between them shows in their ratio. BM_DrainVsRaw runs
// both in every iteration, in alternating order, and reports the ratios
// directly: "ratio" (puts and drain against the raw loop, as the two
// separate rows compare), "ratio_drain_only" (the writer's drain of a
// filled queue) and "cpu_ratio" (CPU time of the raw loop's thread against
// that of the producer and the writer thread, which load on the machine
// disturbs least).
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

#include <time.h>

#include <chrono>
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
  // `suffix` tells the tables of one process apart.
  explicit BenchTable(int engine, const char16_t* suffix = u"") {
    db.setDSNName(dataSource(engine));
    db.setCfgFile(BWString(environmentDir() + "/PQTalSvr.cfg"));
    name = Format(u"queue_bench_%d%s", static_cast<int>(getpid()), suffix);
    // The writer's commit mark, as the schema tool makes it (already there
    // after the first run): the writer runs as it does in the server.
    run(u"CREATE TABLE PQTalWriterMark (dnWriterID BIGINT NOT NULL PRIMARY KEY, "
        u"dnCommitted BIGINT NOT NULL)");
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

// A connection of its own through the driver manager directly, running
// texts with prepare and execute, auto-commit.
class RawConnection {
 public:
  explicit RawConnection(int engine) {
    std::string connection = engine == 0 ? "DSN=PQTalOdbcSqlite" : "DSN=PQTalOdbcPg;UID=pqtal;PWD={";
    if (engine != 0) {
      std::string password;
      std::getline(std::ifstream(environmentDir() + "/password"), password);
      connection += password + "}";
    }
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    const SQLRETURN rc = SQLDriverConnect(
        dbc_, nullptr, reinterpret_cast<SQLCHAR*>(connection.data()),
        static_cast<SQLSMALLINT>(connection.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (SQL_SUCCEEDED(rc)) SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
  }
  ~RawConnection() {
    if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool ok() const { return stmt_ != SQL_NULL_HSTMT; }
  // False at the first statement that fails.
  bool run(std::vector<std::string>& texts) {
    for (std::string& text : texts) {
      SQLPrepare(stmt_, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
      if (!SQL_SUCCEEDED(SQLExecute(stmt_))) return false;
      SQLFreeStmt(stmt_, SQL_CLOSE);
    }
    return true;
  }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

// The same texts through the driver manager directly: prepare and execute
// each, on one connection, auto-commit.
void BM_RawOdbcLoop(benchmark::State& state) {
  if (!prepareEnvironment(state)) return;
  const int engine = static_cast<int>(state.range(0));
  BenchTable table(engine);
  if (!table.ok) return state.SkipWithError("cannot create the table");
  std::vector<std::string> texts;
  for (int i = 0; i < kStatements; ++i) texts.emplace_back(insertText(table.name, i).ToUTF8());
  RawConnection raw(engine);
  if (!raw.ok()) return state.SkipWithError("raw connect failed");
  for (auto _ : state) {
    if (!raw.run(texts)) {
      state.SkipWithError("raw execute failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kStatements);
}

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs both, the one that went first last time now second, so that a
// change of the machine's load falls on both alike.
template <typename Writer, typename Raw>
void runAlternately(bool& writer_first, Writer& writer, Raw& raw) {
  if (writer_first) {
    writer();
    raw();
  } else {
    raw();
    writer();
  }
  writer_first = !writer_first;
}

// The writer's executor and a raw connection on one engine, each with a
// table and `count` INSERT texts of its own.
struct WriterVersusRaw {
  WriterVersusRaw(int engine, int count)
      : writer_table(engine), raw_table(engine, u"r"), executor(db), raw(engine) {
    for (int i = 0; i < count; ++i) {
      texts.push_back(insertText(writer_table.name, i));
      raw_texts.emplace_back(insertText(raw_table.name, i).ToUTF8());
    }
    db.setDSNName(dataSource(engine));
    db.setCfgFile(BWString(environmentDir() + "/PQTalSvr.cfg"));
    db.connect();
  }
  // Null when ready, else what failed.
  const char* problem() const {
    if (!writer_table.ok || !raw_table.ok) return "cannot create the tables";
    return raw.ok() ? nullptr : "raw connect failed";
  }

  BenchTable writer_table;
  BenchTable raw_table;
  std::vector<BWString> texts;
  std::vector<std::string> raw_texts;
  PQVoIPODBC db;
  OdbcStatementExecutor executor;
  RawConnection raw;
};

// The writer and the raw loop in every iteration, alternating which runs
// first, each on its own connection and table; the ratios are the raw
// loop's times over the writer's.
void BM_DrainVsRaw(benchmark::State& state) {
  if (!prepareEnvironment(state)) return;
  WriterVersusRaw bench(static_cast<int>(state.range(0)), kStatements);
  if (const char* problem = bench.problem()) return state.SkipWithError(problem);
  const std::vector<BWString>& texts = bench.texts;
  std::vector<std::string>& raw_texts = bench.raw_texts;
  OdbcStatementExecutor& executor = bench.executor;
  RawConnection& raw = bench.raw;

  double writer_wall = 0, drain_wall = 0, writer_cpu = 0, raw_wall = 0, raw_cpu = 0;
  bool writer_first = true;
  for (auto _ : state) {
    auto runWriter = [&] {
      const auto start = std::chrono::steady_clock::now();
      const double cpu_start = threadCpuSeconds();
      CQueueDB queue;
      for (const BWString& t : texts) queue.put(t);
      queue.stop();
      writer_cpu += threadCpuSeconds() - cpu_start;
      const auto drain_start = std::chrono::steady_clock::now();
      double drain_cpu = 0;
      std::thread writer([&] {
        const double begin = threadCpuSeconds();
        dorurTalDBThread(executor, queue);
        drain_cpu = threadCpuSeconds() - begin;
      });
      writer.join();
      writer_cpu += drain_cpu;
      drain_wall += secondsSince(drain_start);
      writer_wall += secondsSince(start);
    };
    auto runRaw = [&] {
      const auto start = std::chrono::steady_clock::now();
      const double cpu_start = threadCpuSeconds();
      if (!raw.run(raw_texts)) state.SkipWithError("raw execute failed");
      raw_cpu += threadCpuSeconds() - cpu_start;
      raw_wall += secondsSince(start);
    };
    runAlternately(writer_first, runWriter, runRaw);
  }
  if (writer_wall > 0 && drain_wall > 0 && writer_cpu > 0) {
    state.counters["ratio"] = raw_wall / writer_wall;
    state.counters["ratio_drain_only"] = raw_wall / drain_wall;
    state.counters["cpu_ratio"] = raw_cpu / writer_cpu;
    state.counters["writer_per_s"] = state.iterations() * kStatements / writer_wall;
    state.counters["raw_per_s"] = state.iterations() * kStatements / raw_wall;
  }
}

// One statement at a time: each put waits until the writer has committed
// it, so every statement is a transaction of its own with the commit mark
// (the writer's worst case; a backlog drains in groups), against the raw
// loop running the same statements one by one in auto-commit. Alternating
// order, as above; "ratio" is the raw loop's time over the writer's.
void BM_TrickleVsRaw(benchmark::State& state) {
  if (!prepareEnvironment(state)) return;
  constexpr int kTrickle = 300;
  WriterVersusRaw bench(static_cast<int>(state.range(0)), kTrickle);
  if (const char* problem = bench.problem()) return state.SkipWithError(problem);
  const std::vector<BWString>& texts = bench.texts;
  std::vector<std::string>& raw_texts = bench.raw_texts;
  OdbcStatementExecutor& executor = bench.executor;
  RawConnection& raw = bench.raw;
  CQueueDB queue;
  std::thread writer([&] { dorurTalDBThread(executor, queue); });

  double writer_wall = 0, raw_wall = 0;
  bool writer_first = true;
  for (auto _ : state) {
    auto runWriter = [&] {
      const auto start = std::chrono::steady_clock::now();
      for (const BWString& t : texts) {
        queue.put(t);
        while (queue.size() != 0) std::this_thread::yield();
      }
      writer_wall += secondsSince(start);
    };
    auto runRaw = [&] {
      const auto start = std::chrono::steady_clock::now();
      if (!raw.run(raw_texts)) state.SkipWithError("raw execute failed");
      raw_wall += secondsSince(start);
    };
    runAlternately(writer_first, runWriter, runRaw);
  }
  queue.stop();
  writer.join();
  if (writer_wall > 0 && raw_wall > 0) {
    state.counters["ratio"] = raw_wall / writer_wall;
    state.counters["writer_per_s"] = state.iterations() * kTrickle / writer_wall;
    state.counters["raw_per_s"] = state.iterations() * kTrickle / raw_wall;
  }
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
BENCHMARK(BM_DrainVsRaw)->Arg(0)->Arg(1)->ArgName("pg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TrickleVsRaw)->Arg(0)->Arg(1)->ArgName("pg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QueueMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
