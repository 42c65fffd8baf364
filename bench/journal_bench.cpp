// The statement journal: what making a writeCall's statements durable
// costs. Each iteration appends the two INSERTs a writeCall queues (the
// texts the database layer formats, with typical field lengths) and waits
// for them per the sync policy: every request (fdatasync, shared by the
// threads waiting at the same time) against off (appended only), with 1 and
// 8 threads. Counters: calls per second of all threads (items_per_second) and "bytes_per_call" on disk.
//
// The journal lives in a private directory under TMPDIR (default /tmp): put
// TMPDIR on the disk the installation's data directory is on to measure
// that disk.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server/persistence/db/pqtal_db.h"
#include "server/persistence/queue/journal_writer.h"

namespace {

// The two statements of one recorded call, as the database layer makes them.
std::vector<std::string> callStatements() {
  std::vector<std::string> texts;
  PQTalDB db(u"PQTalSvrDB", u"");
  db.setStatementSink([&texts](const BvkStd::BWString& text) { texts.push_back(text.ToUTF8()); });
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  db.insertCallLog(123456, now - 300, now - 280, now, u"agent.smith", 1, u"4711", u"Support",
                   u"Second line", 98765, 1, 1, 12, u"Customer asked about the invoice",
                   u"Support queue", u"+4721000000", u"Jane Doe", u"+4791234567", u"", u"", u"");
  return texts;
}

class JournalWorld {
 public:
  explicit JournalWorld(JournalSyncPolicy policy) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/pqtal_journal_bench.XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    JournalSettings settings{path_ + "/journal", policy};
    settings.disk_limit = 64ull << 30;
    JournalContents found;
    std::string error;
    journal_ = JournalWriter::open(settings, &found, &error);
  }
  ~JournalWorld() {
    journal_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  JournalWriter* journal() { return journal_.get(); }

 private:
  std::string path_;
  std::unique_ptr<JournalWriter> journal_;
};

JournalWorld* g_world = nullptr;
uint64_t g_bytes_before = 0;

void BM_JournalWriteCall(benchmark::State& state) {
  const JournalSyncPolicy policy =
      state.range(0) == 1 ? JournalSyncPolicy::kEveryRequest : JournalSyncPolicy::kOff;
  if (state.thread_index() == 0) {
    g_world = new JournalWorld(policy);
    g_bytes_before = g_world->journal() ? g_world->journal()->diskBytes() : 0;
  }
  // The other threads start once the first has set up (the benchmark
  // library lines them up at the first iteration).
  const std::vector<std::string> statements = callStatements();
  for (auto _ : state) {
    JournalWriter* journal = g_world->journal();
    if (journal == nullptr) {
      state.SkipWithError("cannot open the journal");
      break;
    }
    uint64_t last = 0;
    if (journal->append(statements, &last) != JournalWriter::Append::kAppended ||
        !journal->sync(last)) {
      state.SkipWithError("the journal failed");
      break;
    }
  }
  // items_per_second: calls per second of all threads together.
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    // Read once every thread is done: the last thread to leave the loop
    // is not known here, so the figures cover what thread 0 saw end.
    const uint64_t calls =
        g_world->journal() ? (g_world->journal()->nextSequence() - 1) / 2 : 0;
    if (calls > 0) {
      state.counters["bytes_per_call"] = static_cast<double>(
          (g_world->journal()->diskBytes() - g_bytes_before) / calls);
    }
    delete g_world;
    g_world = nullptr;
  }
}
BENCHMARK(BM_JournalWriteCall)
    ->ArgName("sync")
    ->Arg(1)
    ->Arg(0)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
