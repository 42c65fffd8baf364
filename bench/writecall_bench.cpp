// writeCall end to end: a desktop's call over IIOP on loopback to the
// servant (LoopbackOrbServer), the core, the database layer formatting the
// inserts onto a statement queue, and the writer thread running them on a
// real engine (SQLite in WAL mode, PostgreSQL), in one run:
//
//   BM_GetGlobalID / BM_WriteCall, 1 and 8 client threads: round trips per
//     second; getGlobalID (an in-memory counter) is the baseline, so the
//     ratio of their items_per_second is what writeCall costs beyond the
//     ORB. The writer drains in parallel, on the same two cores.
//   BM_WriteCall with journal:1: the same with the statement journal as
//     the server runs it (each call's two statements appended together and
//     synced once before the answer, writer id for journal mode): its rate
//     against journal:0 is the journal's cost; the counter
//     journal_bytes_per_call is its disk use, syncs_per_call the fdatasyncs
//     per call (requests waiting at the same time share one), sync_ms the
//     average fdatasync and sync_bound_per_s the most calls per second those
//     syncs allow: clients / sync_ms. journal:2 hands the statements over one
//     by one, each appended and synced on its own (two syncs per call):
//     journal:1 against journal:2 is what the shared sync gains. After the
//     table the program prints, per engine and thread count, writeCall with
//     the journal against without it and against getGlobalID.
//   The 8 client threads each get a connection of their own, as desktops
//     in their own processes have (omniORB's client side would otherwise
//     share 5 connections between them, ORBmaxGIOPConnectionPerServer).
//   BM_SustainedWriteCall: the highest writeCall rate that the writer
//     keeps up with: 8 paced clients, rates doubled and then bisected in
//     short trials, the best one confirmed over a longer window in which the
//     queue must not grow. Counters: calls_per_s (the confirmed rate),
//     statements_per_s, queue_max, queue_end, client_limited (1 when the
//     clients could not send faster, so the writer was never the limit).
//   BM_SustainedAtRate: 8 paced clients at one fixed rate
//     (PQTAL_BENCH_TARGET_RATE calls/s, default 10,000) for the long window,
//     with the statement backlog (statements queued so far minus those the
//     writer has finished) sampled every second; then the time until every
//     call is in the tables. journal:0 without the journal, journal:1 with
//     it syncing every 100 ms (syncing every request, the disk's fdatasync
//     bounds the clients long before the writer: BM_WriteCall shows that).
//     Counters: sent_per_s, stored_per_s (calls in the tables over the time
//     from the first call until the last one was stored), backlog_slope
//     (statements per second, least squares over the window),
//     backlog_max/backlog_end, kept_up, writer_cores and process_cores
//     (processor time of the writer thread and of the whole process,
//     clients included, over the window's wall time), writer_us_per_call
//     and rest_us_per_call (the same per call sent), pg_fsync. The
//     per-second backlog goes to standard error. PostgreSQL's fsync is the
//     server's setting (the fixture starts it with fsync=off): switch it
//     with ALTER SYSTEM SET fsync = on and pg_reload_conf() as its owner.
//   BM_QueuedStatementMemory: heap taken by 100,000 queued statements of
//     writeCall (50,000 calls, each a Today and a Week insert), against the
//     statements' own UTF-16 text as the baseline.
//
// Needs a data-source world as the ODBC tests' fixture makes it (the
// server's tables are created in it, replacing any there):
//   bash server/persistence/odbc/odbc_test_env.sh setup /tmp/bench-world
//   PQTAL_BENCH_ODBC_ENV=/tmp/bench-world build/bench/writecall_bench
// Windows: PQTAL_BENCH_SUSTAIN_SECONDS (confirmation, default 60) and
// PQTAL_BENCH_TRIAL_SECONDS (each search trial, default 10).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/recording_reporter.h"
#include "common/string/bwstring.h"
#include "idl/result_messages.h"
#include "server/core/server_globals.h"
#include "server/persistence/db/pqtal_db.h"
#include "server/persistence/db/schema.h"
#include "server/persistence/queue/db_writer_thread.h"
#include "server/persistence/queue/journal_writer.h"
#include "server/persistence/queue/odbc_statement_executor.h"
#include "server/persistence/queue/queue_db.h"
#include "testing/loopback_orb_server.h"
#include "server/request/wide_text.h"

using BvkStd::BWString;
using pqtal::testing::LoopbackOrbServer;
using Clock = std::chrono::steady_clock;

namespace {

std::string environmentDir() {
  const char* dir = std::getenv("PQTAL_BENCH_ODBC_ENV");
  return dir ? dir : "";
}

int secondsSetting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int value = text ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

const char16_t* dataSource(int engine) { return engine == 0 ? u"PQTalOdbcSqlite" : u"PQTalOdbcPg"; }

// One engine's database object, statement queue and writer thread, as the
// server runs them, kept for the whole run.
class EngineWorld {
 public:
  // journal: 0 none, 1 a call's statements together synced every request
  // (the server's default), 2 one by one synced every request, 3 together
  // synced every 100 ms.
  EngineWorld(int engine, int journal)
      : journaled_(journal != 0),
        db_(dataSource(engine), BWString(environmentDir() + "/PQTalSvr.cfg")),
        executor_(db_, &db_.lock(),
                  journal != 0 ? OdbcStatementExecutor::kJournalWriterId
                            : OdbcStatementExecutor::kServerWriterId) {
    if (db_.connectToDBServer() != kOdbcSuccess) return;
    ok_ = createSchema(db_, engine == 0 ? SchemaEngine::kSqlite : SchemaEngine::kPostgreSql,
                       true) == kOdbcSuccess;
    if (ok_ && journaled_) {
      JournalSettings settings;
      settings.directory =
          environmentDir() + "/journal-" + std::to_string(engine) + "-" + std::to_string(journal);
      if (journal == 3) settings.policy = JournalSyncPolicy::kInterval;
      std::filesystem::remove_all(settings.directory);
      JournalContents found;
      std::string error;
      journal_ = JournalWriter::open(settings, &found, &error);
      ok_ = journal_ != nullptr;
      if (ok_) queue_.attachJournal(journal_.get());
    }
    if (journal == 2) {
      db_.setStatementSink([this](const BWString& statement) { queue_.put(statement); });
    } else {
      db_.setStatementGroupSink(
          [this](const std::vector<BWString>& statements) { queue_.put(statements); });
    }
    writer_ = std::thread([this] { dorurTalDBThread(executor_, queue_); });
  }
  ~EngineWorld() {
    queue_.stop();
    if (writer_.joinable()) writer_.join();
  }
  EngineWorld(const EngineWorld&) = delete;
  EngineWorld& operator=(const EngineWorld&) = delete;

  bool ok() const { return ok_; }
  CQueueDB& queue() { return queue_; }
  JournalWriter* journal() { return journal_.get(); }

  void waitUntilDrained() {
    while (queue_.size() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Statements the writer has finished so far.
  uint64_t written() const {
    const uint64_t queued = queue_.writeMark();
    const size_t left = queue_.size();
    return queued > left ? queued - left : 0;
  }
  // Processor seconds the writer thread has used.
  double writerCpuSeconds() {
    clockid_t clock;
    timespec used{};
    if (pthread_getcpuclockid(writer_.native_handle(), &clock) != 0 ||
        clock_gettime(clock, &used) != 0) {
      return 0;
    }
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
  }
  // The first column of the first row of `select`, -1 when it fails.
  long long scalar(const BWString& select) {
    std::vector<BWString> row;
    if (db_.query(select, row) != kOdbcSuccess || row.empty()) return -1;
    const long long value = std::atoll(row[0].ToUTF8());
    while (db_.query(u"", row) == kOdbcSuccess) {
    }
    return value;
  }
  // Empty call tables and this engine as the server's database; the
  // caller has waited for every engine's queue to drain.
  void makeCurrent() {
    for (const char16_t* table : {u"PQTalCallLogWeek", u"PQTalCallLogToday"}) {
      db_.query(BWString(u"DELETE FROM ") + table);
    }
    serverGlobals().setDatabase(&db_);
  }

 private:
  const bool journaled_;
  PQTalDB db_;
  std::unique_ptr<JournalWriter> journal_;  // outlives the queue's use of it
  CQueueDB queue_;
  OdbcStatementExecutor executor_;
  std::thread writer_;
  bool ok_ = false;
};

std::mutex worlds_mutex;
// By engine, then by journal mode (none, together, one by one, every 100 ms).
std::unique_ptr<EngineWorld> worlds[8];

EngineWorld* world(benchmark::State& state, int engine, int journal = 0) {
  if (environmentDir().empty()) {
    state.SkipWithError("PQTAL_BENCH_ODBC_ENV is not set");
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(worlds_mutex);
  std::unique_ptr<EngineWorld>& slot = worlds[engine * 4 + journal];
  if (!slot) {
    const std::string dir = environmentDir();
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir + "/user-odbc.ini").c_str(), 1);
    setenv("PQTAL_REGISTRY_DIR", (dir + "/registry").c_str(), 1);
    slot = std::make_unique<EngineWorld>(engine, journal);
  }
  if (!slot->ok()) {
    state.SkipWithError("cannot connect, create the schema or open the journal");
    return nullptr;
  }
  return slot.get();
}

// Waits for the writers of every engine, so that no backlog of an earlier
// benchmark shares the machine with the next, then makes `w` current.
void makeCurrent(EngineWorld& w) {
  for (auto& each : worlds) {
    if (each) each->waitUntilDrained();
  }
  w.makeCurrent();
}

std::atomic<uint32_t> next_global_id{1};

// A finished call as a desktop reports it: texts of typical width.
struct CallTexts {
  WideText user = pqtal::ToWideText(u"agent042");
  WideText extension = pqtal::ToWideText(u"4711");
  WideText team = pqtal::ToWideText(u"team-north");
  WideText workflow = pqtal::ToWideText(u"inbound-sales");
  WideText wrapup = pqtal::ToWideText(u"customer asked about the invoice; call back on Monday");
  WideText name = pqtal::ToWideText(u"Jane O'Connor");
  WideText number = pqtal::ToWideText(u"+4712345678");
  WideText data = pqtal::ToWideText(u"account=778812;segment=gold");
  WideText history = pqtal::ToWideText(u"IVR>queue 3>agent042");
  WideText other = pqtal::ToWideText(u"");
};

ResultCode sendCall(dorurInterface_ptr client, const CallTexts& t) {
  return client->writeCall(next_global_id++, 95, 80, t.user, 1, t.extension, t.team, t.workflow,
                           12345, 1, 0, 3, t.wrapup, t.name, t.number, t.name, t.number, t.data,
                           t.history, t.other);
}

void BM_GetGlobalID(benchmark::State& state) {
  EngineWorld* w = world(state, static_cast<int>(state.range(0)));
  if (w == nullptr) return;
  if (state.thread_index() == 0) makeCurrent(*w);
  dorurInterface_var client = LoopbackOrbServer::Get().NewClient();
  CORBA::ULong id = 0;
  for (auto _ : state) benchmark::DoNotOptimize(client->getGlobalID(id));
  state.SetItemsProcessed(state.iterations());
}

void BM_WriteCall(benchmark::State& state) {
  EngineWorld* w = world(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (w == nullptr) return;
  if (state.thread_index() == 0) makeCurrent(*w);
  const uint64_t journalStart = w->journal() ? w->journal()->nextSequence() : 0;
  const uint64_t bytesStart = w->journal() ? w->journal()->diskBytes() : 0;
  const uint64_t syncsStart = w->journal() ? w->journal()->syncCount() : 0;
  const auto syncTimeStart =
      w->journal() ? w->journal()->syncTime() : std::chrono::nanoseconds::zero();
  dorurInterface_var client = LoopbackOrbServer::Get().NewClient();
  const CallTexts texts;
  for (auto _ : state) {
    if (sendCall(client, texts) != pqtal::kResultSuccess) {
      state.SkipWithError("writeCall failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  // Left for the writer; counted so that a reader sees the backlog.
  if (state.thread_index() == 0) {
    state.counters["queued_at_end"] = static_cast<double>(w->queue().size());
    if (w->journal() != nullptr) {
      // Two statements per call; segments cut meanwhile make this a lower
      // bound, so it is taken from the appended entries' count instead.
      const double entries = static_cast<double>(w->journal()->nextSequence() - journalStart);
      const double bytes = static_cast<double>(w->journal()->diskBytes()) -
                           static_cast<double>(bytesStart);
      if (entries > 0 && bytes > 0) state.counters["journal_bytes_per_call"] = 2 * bytes / entries;
      const double syncs = static_cast<double>(w->journal()->syncCount() - syncsStart);
      if (entries > 0) state.counters["syncs_per_call"] = 2 * syncs / entries;
      // What bounds the rate: each client's call waits for one sync (two
      // one after the other in journal:2), so with every client in every
      // sync the calls per second can be at most clients / (syncs a call
      // waits for x sync time).
      if (syncs > 0) {
        const double seconds =
            std::chrono::duration<double>(w->journal()->syncTime() - syncTimeStart).count() / syncs;
        state.counters["sync_ms"] = seconds * 1000;
        state.counters["sync_bound_per_s"] =
            state.threads() / ((state.range(1) == 2 ? 2 : 1) * seconds);
      }
    }
  }
}

struct Trial {
  double rate = 0;      // asked, calls per second
  double achieved = 0;  // sent, calls per second
  uint64_t sent = 0;
  Clock::time_point start;
  double elapsed = 0;   // seconds of the window
  size_t queue_max = 0;
  size_t queue_end = 0;
  std::vector<size_t> backlog;  // at the end of every second
  double writer_cpu = 0;        // processor seconds in the window
  double process_cpu = 0;
  bool kept_up = false;
  bool client_limited = false;
};

double processCpuSeconds() {
  timespec used{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

// 8 clients send `rate` calls per second between them for `seconds`, each
// on a fixed schedule (a late call goes at once, none is skipped), while the
// queue is sampled every 100 ms. The writer keeps up when the clients
// reached the rate, the queue never held more than half a second's
// statements in the second half of the window and was back under that at
// the end.
Trial runPaced(EngineWorld& w, double rate, int seconds) {
  constexpr int kClients = 8;
  makeCurrent(w);
  Trial trial;
  trial.rate = rate;
  const double writer_cpu_start = w.writerCpuSeconds();
  const double process_cpu_start = processCpuSeconds();
  const auto start = Clock::now();
  trial.start = start;
  const auto end = start + std::chrono::seconds(seconds);
  std::atomic<uint64_t> sent{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      dorurInterface_var client = LoopbackOrbServer::Get().NewClient();
      const CallTexts texts;
      const auto period = std::chrono::duration<double>(kClients / rate);
      auto next = start + std::chrono::duration_cast<Clock::duration>(period * c / kClients);
      while (next < end) {
        std::this_thread::sleep_until(next);
        if (sendCall(client, texts) != pqtal::kResultSuccess) failed = true;
        ++sent;
        next += std::chrono::duration_cast<Clock::duration>(period);
      }
    });
  }
  const size_t bound = std::max<size_t>(100, static_cast<size_t>(rate));  // 2 statements a call
  size_t late_max = 0;
  auto next_sample = start + std::chrono::milliseconds(100);
  for (int sample = 1; next_sample <= end; ++sample) {
    std::this_thread::sleep_until(next_sample);
    next_sample += std::chrono::milliseconds(100);
    const size_t size = w.queue().size();
    trial.queue_max = std::max(trial.queue_max, size);
    if (sample % 10 == 0) trial.backlog.push_back(size);
    if (Clock::now() - start > std::chrono::seconds(seconds) / 2) late_max = std::max(late_max, size);
  }
  for (std::thread& client : clients) client.join();
  trial.elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  trial.writer_cpu = w.writerCpuSeconds() - writer_cpu_start;
  trial.process_cpu = processCpuSeconds() - process_cpu_start;
  trial.queue_end = w.queue().size();
  trial.sent = sent.load();
  trial.achieved = static_cast<double>(trial.sent) / trial.elapsed;
  trial.client_limited = trial.achieved < 0.97 * rate;
  trial.kept_up = !failed && !trial.client_limited && late_max <= bound && trial.queue_end <= bound;
  return trial;
}

// Least-squares slope of `samples` taken one second apart.
double slopePerSecond(const std::vector<size_t>& samples) {
  const size_t n = samples.size();
  if (n < 2) return 0;
  double mean_x = 0, mean_y = 0;
  for (size_t i = 0; i < n; ++i) {
    mean_x += static_cast<double>(i);
    mean_y += static_cast<double>(samples[i]);
  }
  mean_x /= static_cast<double>(n);
  mean_y /= static_cast<double>(n);
  double sxy = 0, sxx = 0;
  for (size_t i = 0; i < n; ++i) {
    const double dx = static_cast<double>(i) - mean_x;
    sxy += dx * (static_cast<double>(samples[i]) - mean_y);
    sxx += dx * dx;
  }
  return sxy / sxx;
}

void BM_SustainedWriteCall(benchmark::State& state) {
  EngineWorld* w = world(state, static_cast<int>(state.range(0)));
  if (w == nullptr) return;
  const int trial_seconds = secondsSetting("PQTAL_BENCH_TRIAL_SECONDS", 10);
  const int sustain_seconds = secondsSetting("PQTAL_BENCH_SUSTAIN_SECONDS", 60);
  for (auto _ : state) {
    // Doubling until the writer falls behind or the clients cannot send
    // faster, then two bisection steps between the last good rate and the
    // first bad one.
    double good = 0;
    double bad = 0;
    bool client_limited = false;
    for (double rate = 250; rate <= 64000; rate *= 2) {
      const Trial t = runPaced(*w, rate, trial_seconds);
      if (t.kept_up) {
        good = rate;
        continue;
      }
      bad = rate;
      client_limited = t.client_limited;
      break;
    }
    for (int step = 0; step < 2 && good > 0 && bad > 0 && !client_limited; ++step) {
      const double middle = (good + bad) / 2;
      const Trial t = runPaced(*w, middle, trial_seconds);
      (t.kept_up ? good : bad) = middle;
    }
    // Confirmation over the long window, a tenth lower each time it fails.
    Trial confirmed;
    for (double rate = good; rate > 0; rate *= 0.9) {
      confirmed = runPaced(*w, rate, sustain_seconds);
      if (confirmed.kept_up) break;
    }
    state.counters["calls_per_s"] = confirmed.kept_up ? confirmed.rate : 0;
    state.counters["statements_per_s"] = confirmed.kept_up ? 2 * confirmed.rate : 0;
    state.counters["achieved_per_s"] = confirmed.achieved;
    state.counters["queue_max"] = static_cast<double>(confirmed.queue_max);
    state.counters["queue_end"] = static_cast<double>(confirmed.queue_end);
    state.counters["first_failing_rate"] = bad;
    state.counters["client_limited"] = client_limited ? 1 : 0;
    state.counters["window_s"] = sustain_seconds;
  }
  w->waitUntilDrained();
}

void BM_SustainedAtRate(benchmark::State& state) {
  const int engine = static_cast<int>(state.range(0));
  EngineWorld* w = world(state, engine, state.range(1) != 0 ? 3 : 0);
  if (w == nullptr) return;
  const double rate = secondsSetting("PQTAL_BENCH_TARGET_RATE", 10000);
  const int seconds = secondsSetting("PQTAL_BENCH_SUSTAIN_SECONDS", 60);
  for (auto _ : state) {
    const Trial t = runPaced(*w, rate, seconds);
    // Until the last call sent is stored: the end-to-end time.
    w->waitUntilDrained();
    const double total = std::chrono::duration<double>(Clock::now() - t.start).count();
    const long long rows = w->scalar(u"SELECT COUNT(*) FROM PQTalCallLogWeek");
    state.counters["sent_per_s"] = t.achieved;
    state.counters["rows_stored"] = static_cast<double>(rows);
    state.counters["calls_sent"] = static_cast<double>(t.sent);
    state.counters["stored_per_s"] = static_cast<double>(rows) / total;
    state.counters["backlog_slope"] = slopePerSecond(t.backlog);
    state.counters["backlog_max"] = static_cast<double>(t.queue_max);
    state.counters["backlog_end"] = static_cast<double>(t.queue_end);
    state.counters["kept_up"] = t.kept_up ? 1 : 0;
    state.counters["writer_cores"] = t.writer_cpu / t.elapsed;
    // Processor time per call: the writer's, and everything else's (the
    // clients, the ORB, the request path, the journal).
    if (t.sent > 0) {
      state.counters["writer_us_per_call"] = 1e6 * t.writer_cpu / static_cast<double>(t.sent);
      state.counters["rest_us_per_call"] =
          1e6 * (t.process_cpu - t.writer_cpu) / static_cast<double>(t.sent);
    }
    state.counters["process_cores"] = t.process_cpu / t.elapsed;
    state.counters["stored_after_s"] = total;
    if (engine == 1) {
      state.counters["pg_fsync"] = static_cast<double>(w->scalar(
          u"SELECT CASE WHEN current_setting('fsync') = 'on' THEN 1 ELSE 0 END"));
    }
    std::fprintf(stderr, "backlog per second (%s, journal %d, %.0f calls/s):",
                 engine == 0 ? "SQLite" : "PostgreSQL", static_cast<int>(state.range(1)), rate);
    for (size_t b : t.backlog) std::fprintf(stderr, " %zu", b);
    std::fprintf(stderr, "\n");
  }
}

void BM_QueuedStatementMemory(benchmark::State& state) {
  constexpr int kCalls = 50000;
  PQTalDB db(u"PQTalOdbcSqlite", u"unused.cfg");  // formats only; never connects
  for (auto _ : state) {
    CQueueDB queue;
    size_t text_bytes = 0;
    db.setStatementSink([&](const BWString& statement) {
      text_bytes += statement.size() * sizeof(char16_t);
      queue.put(statement);
    });
    const uint32_t now = static_cast<uint32_t>(time(nullptr));
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < kCalls; ++i) {
      db.insertCallLog(static_cast<uint32_t>(i) + 1, now - 95, now - 80, now, u"agent042", 1,
                       u"4711", u"team-north", u"inbound-sales", 12345, 1, 0, 3,
                       u"customer asked about the invoice; call back on Monday", u"Jane O'Connor",
                       u"+4712345678", u"Jane O'Connor", u"+4712345678",
                       u"account=778812;segment=gold", u"IVR>queue 3>agent042", u"");
    }
    const size_t after = mallinfo2().uordblks;
    const double heap = static_cast<double>(after - before);
    state.counters["statements"] = static_cast<double>(queue.size());
    state.counters["MiB"] = heap / (1024.0 * 1024.0);
    state.counters["bytes_per_statement"] = heap / static_cast<double>(queue.size());
    state.counters["text_MiB"] = static_cast<double>(text_bytes) / (1024.0 * 1024.0);
    state.counters["heap_over_text"] = heap / static_cast<double>(text_bytes);
    db.setStatementSink(nullptr);
  }
}

BENCHMARK(BM_GetGlobalID)->Arg(0)->Arg(1)->ArgName("pg")->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_WriteCall)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"pg", "journal"})
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(BM_SustainedWriteCall)->Arg(0)->Arg(1)->ArgName("pg")->Iterations(1)
    ->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SustainedAtRate)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"pg", "journal"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_QueuedStatementMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void printRatios(const pqtal::bench::RecordingReporter& reporter) {
  bool header = false;
  for (const char* pg : {"0", "1"}) {
    for (const char* threads : {"1", "8"}) {
      const std::string tail = std::string("/real_time/threads:") + threads;
      const double id = reporter.Rate(std::string("BM_GetGlobalID/pg:") + pg + tail);
      const double off = reporter.Rate(std::string("BM_WriteCall/pg:") + pg + "/journal:0" + tail);
      const double on = reporter.Rate(std::string("BM_WriteCall/pg:") + pg + "/journal:1" + tail);
      if (on <= 0 || (off <= 0 && id <= 0)) continue;
      if (!header) {
        std::printf("\nwriteCall with the journal syncing every request, calls/s and ratios:\n");
        header = true;
      }
      std::printf("  %-10s %s thread(s): journal %8.0f, off %8.0f (%.2f), getGlobalID %8.0f (%.2f)\n",
                  *pg == '0' ? "SQLite" : "PostgreSQL", threads, on, off, off > 0 ? on / off : 0,
                  id, id > 0 ? on / id : 0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A connection per client thread (see above); a value in the environment
  // is kept. Read by the ORB when the loopback server starts it.
  setenv("ORBmaxGIOPConnectionPerServer", "16", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  pqtal::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  printRatios(reporter);
  // The writers finish what is queued before the process ends.
  serverGlobals().setDatabase(nullptr);
  for (auto& w : worlds) w.reset();
  return 0;
}
