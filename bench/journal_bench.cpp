// The statement journal: what making a writeCall's statements durable
// costs. Each iteration appends the two INSERTs a writeCall queues (the
// texts the database layer formats, with typical field lengths) and waits
// for them per the sync policy: every request (fdatasync, shared by the
// threads waiting at the same time) against off (appended only), with 1 and
// 8 threads. Counters: calls per second of all threads (items_per_second),
// "bytes_per_call" on disk and "syncs_per_call" (fdatasyncs per call: 1
// alone, 1/8 when eight threads share every sync).
//
// BM_SyncedAppend/<way>: what one durable append of a writeCall's journal
// bytes (1,400) costs on this disk, one way against another, one thread:
//   grow       appended at the end of a growing file, then fdatasync (the
//              file's size changes, so ext4 also commits its journal)
//   prezeroed  written over a region written with zeros and synced before,
//              then fdatasync (only the data is flushed)
//   allocated  written over a fallocate'd region (unwritten extents: the
//              first write of each block changes the extent tree), fdatasync
//   dsync      the pre-zeroed region through an O_DSYNC descriptor
//   direct     the pre-zeroed region through O_DIRECT | O_DSYNC, the last
//              4 KiB block rewritten as a WAL without the page cache does
// After the table the program prints each way's time against grow's. The
// ways run one after the other: on a shared machine run with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true and
// the medians are compared.
//
// The journal lives in a private directory under TMPDIR (default /tmp): put
// TMPDIR on the disk the installation's data directory is on to measure
// that disk.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/recording_reporter.h"
#include "platform/file.h"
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

// A private scratch directory under TMPDIR; empty when it cannot be made.
std::string makeScratchDirectory() {
  std::string pattern = pqtal::platform::TemporaryDirectory() + "/pqtal_journal_bench.XXXXXX";
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

class JournalWorld {
 public:
  explicit JournalWorld(JournalSyncPolicy policy) : path_(makeScratchDirectory()) {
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
uint64_t g_syncs_before = 0;

void BM_JournalWriteCall(benchmark::State& state) {
  const JournalSyncPolicy policy =
      state.range(0) == 1 ? JournalSyncPolicy::kEveryRequest : JournalSyncPolicy::kOff;
  if (state.thread_index() == 0) {
    g_world = new JournalWorld(policy);
    g_bytes_before = g_world->journal() ? g_world->journal()->diskBytes() : 0;
    g_syncs_before = g_world->journal() ? g_world->journal()->syncCount() : 0;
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
      state.counters["syncs_per_call"] =
          static_cast<double>(g_world->journal()->syncCount() - g_syncs_before) /
          static_cast<double>(calls);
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

enum class AppendWay { kGrow, kPrezeroed, kAllocated, kDataSync, kDirect };

constexpr size_t kCallBytes = 1400;  // a writeCall's journal record
constexpr size_t kBlock = 4096;      // O_DIRECT's unit

struct AlignedFree {
  void operator()(char* block) const { std::free(block); }
};

void BM_SyncedAppend(benchmark::State& state, AppendWay way) {
  namespace platform = pqtal::platform;
  const std::string dir = makeScratchDirectory();
  if (dir.empty()) {
    state.SkipWithError("cannot make a scratch directory");
    return;
  }
  const std::string path = dir + "/segment";
  // The region written over: room for every iteration the run may take.
  constexpr uint64_t kRegion = 64ull << 20;
  const platform::WriteMode mode = way == AppendWay::kDataSync ? platform::WriteMode::kDataSync
                                   : way == AppendWay::kDirect ? platform::WriteMode::kDirect
                                                               : platform::WriteMode::kCached;
  bool ready = true;
  {
    platform::UniqueFd prepare = platform::OpenForWriting(path, 0600);
    ready = prepare.valid();
    if (ready && way == AppendWay::kAllocated) {
      ready = platform::AllocateFile(prepare.get(), kRegion) &&
              platform::SyncFileData(prepare.get());
    } else if (ready && way != AppendWay::kGrow) {
      const std::string zeros(1 << 20, '\0');
      for (uint64_t at = 0; ready && at < kRegion; at += zeros.size()) {
        ready = platform::WriteAllAt(prepare.get(), zeros, at);
      }
      ready = ready && platform::SyncFileData(prepare.get());
    }
  }
  platform::UniqueFd fd = platform::OpenForWriting(path, 0600, mode);
  std::unique_ptr<char, AlignedFree> block(
      static_cast<char*>(std::aligned_alloc(kBlock, 2 * kBlock)));
  if (!ready || !fd.valid() || !block) {
    state.SkipWithError("cannot prepare the segment");
    std::filesystem::remove_all(dir);
    return;
  }
  std::memset(block.get(), 'x', 2 * kBlock);
  uint64_t end = 0;
  for (auto _ : state) {
    bool ok = true;
    if (way == AppendWay::kDirect) {
      // The block holding the record's start, and the next when it spills.
      const uint64_t first = end / kBlock * kBlock;
      const size_t length = (end + kCallBytes - first + kBlock - 1) / kBlock * kBlock;
      ok = platform::WriteAllAt(fd.get(), std::string_view(block.get(), length), first);
    } else {
      ok = platform::WriteAllAt(fd.get(), std::string_view(block.get(), kCallBytes), end);
      if (ok && way != AppendWay::kDataSync) ok = platform::SyncFileData(fd.get());
    }
    end += kCallBytes;
    if (!ok || end + 2 * kBlock > kRegion) {
      state.SkipWithError(ok ? "the region is used up" : "the write or sync failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  fd.Reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

struct NamedWay {
  const char* name;
  AppendWay way;
};
constexpr NamedWay kWays[] = {{"BM_SyncedAppend/grow", AppendWay::kGrow},
                              {"BM_SyncedAppend/prezeroed", AppendWay::kPrezeroed},
                              {"BM_SyncedAppend/allocated", AppendWay::kAllocated},
                              {"BM_SyncedAppend/dsync", AppendWay::kDataSync},
                              {"BM_SyncedAppend/direct", AppendWay::kDirect}};

}  // namespace

int main(int argc, char** argv) {
  for (const NamedWay& way : kWays) {
    benchmark::RegisterBenchmark(way.name, BM_SyncedAppend, way.way)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(1.0)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  pqtal::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double grow = reporter.Time(kWays[0].name);
  if (grow > 0) {
    std::printf("\nA synced append's time against appending to a growing file:\n");
    for (const NamedWay& way : kWays) {
      const double time = reporter.Time(way.name);
      if (time > 0) std::printf("  %-28s %8.0f us  %.2f\n", way.name, time, time / grow);
    }
  }
  return 0;
}
