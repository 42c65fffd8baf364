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
//     journal_bytes_per_call is its disk use. journal:2 hands the statements
//     over one by one, each appended and synced on its own (two syncs per
//     call): journal:1 against journal:2 is what the shared sync gains.
//   BM_SustainedWriteCall: the highest writeCall rate that the writer
//     keeps up with: 8 paced clients, rates doubled and then bisected in
//     short trials, the best one confirmed over a longer window in which the
//     queue must not grow. Counters: calls_per_s (the confirmed rate),
//     statements_per_s, queue_max, queue_end, client_limited (1 when the
//     clients could not send faster, so the writer was never the limit).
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
  // journal: 0 none, 1 a call's statements together, 2 one by one.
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
// By engine, then without the journal, with it, with it one by one.
std::unique_ptr<EngineWorld> worlds[6];

EngineWorld* world(benchmark::State& state, int engine, int journal = 0) {
  if (environmentDir().empty()) {
    state.SkipWithError("PQTAL_BENCH_ODBC_ENV is not set");
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(worlds_mutex);
  std::unique_ptr<EngineWorld>& slot = worlds[engine * 3 + journal];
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
    }
  }
}

struct Trial {
  double rate = 0;      // asked, calls per second
  double achieved = 0;  // sent, calls per second
  size_t queue_max = 0;
  size_t queue_end = 0;
  bool kept_up = false;
  bool client_limited = false;
};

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
  const auto start = Clock::now();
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
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t size = w.queue().size();
    trial.queue_max = std::max(trial.queue_max, size);
    if (Clock::now() - start > std::chrono::seconds(seconds) / 2) late_max = std::max(late_max, size);
  }
  for (std::thread& client : clients) client.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  trial.queue_end = w.queue().size();
  trial.achieved = static_cast<double>(sent.load()) / elapsed;
  trial.client_limited = trial.achieved < 0.97 * rate;
  trial.kept_up = !failed && !trial.client_limited && late_max <= bound && trial.queue_end <= bound;
  return trial;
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
BENCHMARK(BM_QueuedStatementMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The writers finish what is queued before the process ends.
  serverGlobals().setDatabase(nullptr);
  for (auto& w : worlds) w.reset();
  return 0;
}
