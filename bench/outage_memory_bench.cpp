// Resident memory of the real PQTalSvr through a database outage: the
// program as a child process on SQLite (a scratch installation, the server
// process tests' helpers), the database held by another connection (an
// sqlite3 shell inside BEGIN IMMEDIATE) so that nothing can be written,
// while clients send writeCall at a steady rate. Every few seconds the
// server's VmRSS (/proc/<pid>/status) and the journal's disk use are
// sampled and printed; at the end the database is released and the time
// the backlog takes to drain is measured. The baseline is the RSS sampled
// before the first call: the counters give the RSS at the middle and the
// end of the outage against it and the slope over the outage's second
// half, after the first fill of the queue's memory.
//
//   build/release/bench/outage_memory_bench                    500 calls/s for 60 s
//   build/release/bench/outage_memory_bench --seconds 3600     the one-hour outage
//   build/release/bench/outage_memory_bench --seconds 3600 --fast
//       the same number of calls (1,800,000) as fast as the clients can
//       send them, the journal's sync policy "off": an hour simulated in
//       minutes
//
// Other options: --rate N (calls per second, default 500), --clients N
// (default 8), --sample N (seconds between samples, default 5), --memory-mb
// N ("Journal Memory Limit MB", default the server's), --disk-mb N
// ("Journal Disk Limit MB", default room for every call). Google
// Benchmark's own options follow these.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/server_process_test_util.h"

namespace {

using namespace pqtal::host_testing;
using Clock = std::chrono::steady_clock;

struct Options {
  int seconds = 60;
  int rate = 500;
  int clients = 8;
  int sample = 5;
  int memory_mb = 0;  // the server's default
  int disk_mb = 0;    // room for every call
  bool fast = false;
};

Options options;

// Journal bytes per call, measured about 1.4 KB; with room to spare.
constexpr double kJournalBytesPerCall = 2048;

double directoryMiB(const std::string& directory) {
  uintmax_t bytes = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(directory, error), end;
       !error && entry != end; entry.increment(error)) {
    std::error_code size_error;
    const uintmax_t size = entry->file_size(size_error);
    if (!size_error) bytes += size;
  }
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

struct Sample {
  double seconds = 0;
  double rss_mib = 0;
  double journal_mib = 0;
  uint64_t acknowledged = 0;
};

// Least-squares slope of RSS over time, MiB per hour.
double slopePerHour(const std::vector<Sample>& samples) {
  if (samples.size() < 2) return 0;
  double mean_t = 0, mean_r = 0;
  for (const Sample& s : samples) {
    mean_t += s.seconds;
    mean_r += s.rss_mib;
  }
  mean_t /= samples.size();
  mean_r /= samples.size();
  double num = 0, den = 0;
  for (const Sample& s : samples) {
    num += (s.seconds - mean_t) * (s.rss_mib - mean_r);
    den += (s.seconds - mean_t) * (s.seconds - mean_t);
  }
  return den > 0 ? num / den * 3600 : 0;
}

uint64_t storedCalls(ServerWorld& world) {
  const std::vector<std::string> rows = lines(world.sql("SELECT COUNT(*) FROM PQTalCallLogWeek;"));
  return rows.empty() ? 0 : std::stoull(rows.front());
}

void BM_OutageMemory(benchmark::State& state) {
  const uint64_t calls = static_cast<uint64_t>(options.rate) * options.seconds;
  for (auto _ : state) {
    ServerWorld world("5");
    mkdir(world.path("db").c_str(), 0700);
    world.createSchema();
    const int disk_mb = options.disk_mb > 0
                            ? options.disk_mb
                            : static_cast<int>(calls * kJournalBytesPerCall / (1 << 20)) + 64;
    world.setDword(kSetupKey, "Journal Disk Limit MB", disk_mb);
    if (options.memory_mb > 0) {
      world.setDword(kSetupKey, "Journal Memory Limit MB", options.memory_mb);
    }
    if (options.fast) world.setString(kSetupKey, "Journal Sync Policy", "off");
    ServerProcess server(world);
    dorurInterface_var object = server.client();
    if (CORBA::is_nil(object)) {
      state.SkipWithError("the server did not start");
      return;
    }
    const CORBA::ULong first_id = nextGlobalID(object);
    const std::string journal = world.path("install/data/journal");
    std::vector<Sample> samples;
    const auto start = Clock::now();
    std::atomic<uint64_t> next{0};
    std::atomic<uint64_t> acknowledged{0};
    std::atomic<uint64_t> refused{0};
    const auto sample = [&] {
      Sample s;
      s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      s.rss_mib = ProcessStatusMiB(server.pid(), "VmRSS");
      s.journal_mib = directoryMiB(journal);
      s.acknowledged = acknowledged.load();
      samples.push_back(s);
      std::printf("%8.1f s  RSS %8.1f MiB  journal %9.1f MiB  calls %10llu\n", s.seconds,
                  s.rss_mib, s.journal_mib, static_cast<unsigned long long>(s.acknowledged));
      std::fflush(stdout);
    };
    {
      WriteLockHolder lock(world, "db/pqtal.db");
      sample();
      std::vector<std::thread> clients;
      for (int c = 0; c < options.clients; ++c) {
        clients.emplace_back([&, c] {
          dorurInterface_var client = server.client();
          const auto period = std::chrono::duration<double>(
              static_cast<double>(options.clients) / options.rate);
          auto due = start + std::chrono::duration_cast<Clock::duration>(period * c /
                                                                          options.clients);
          for (;;) {
            const uint64_t n = next++;
            if (n >= calls) break;
            if (!options.fast) {
              std::this_thread::sleep_until(due);
              due += std::chrono::duration_cast<Clock::duration>(period);
            }
            short result = -1;
            try {
              result = writeCall(client, first_id + static_cast<CORBA::ULong>(n), u"agent7");
            } catch (const CORBA::Exception&) {
            }
            (result == 0 ? acknowledged : refused)++;
          }
        });
      }
      std::atomic<bool> sending{true};
      std::thread sampler([&] {
        auto due = Clock::now();
        while (sending) {
          due += std::chrono::seconds(options.sample);
          while (sending && Clock::now() < due) std::this_thread::sleep_for(50ms);
          if (sending) sample();
        }
      });
      for (std::thread& client : clients) client.join();
      sending = false;
      sampler.join();
      sample();
      lock.release();
    }
    // The outage is over: the writer drains the journal.
    const auto released = Clock::now();
    std::vector<Sample> drain;
    while (storedCalls(world) < acknowledged.load()) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const double rss = ProcessStatusMiB(server.pid(), "VmRSS");
      drain.push_back(Sample{std::chrono::duration<double>(Clock::now() - released).count(), rss,
                             directoryMiB(journal), 0});
      if (drain.size() % static_cast<size_t>(std::max(1, options.sample)) == 0) {
        std::printf("drain %6.1f s  RSS %8.1f MiB  journal %9.1f MiB\n", drain.back().seconds,
                    rss, drain.back().journal_mib);
        std::fflush(stdout);
      }
      if (!server.running()) break;
    }
    const double drain_seconds =
        std::chrono::duration<double>(Clock::now() - released).count();
    const uint64_t stored = storedCalls(world);
    server.signal(SIGTERM);
    server.waitForExit();

    // The outage's samples: the first before any call, the last at its end.
    const Sample& first = samples.front();
    const Sample& middle = samples[samples.size() / 2];
    const Sample& last = samples.back();
    const std::vector<Sample> second_half(samples.begin() + samples.size() / 2, samples.end());
    double drain_peak = 0;
    for (const Sample& s : drain) drain_peak = std::max(drain_peak, s.rss_mib);
    std::printf("RSS start %.1f MiB, middle %.1f MiB, end %.1f MiB; slope %.1f MiB/h over the "
                "outage, %.1f MiB/h over its second half; journal %.1f MiB; drained %llu calls "
                "in %.1f s (peak RSS %.1f MiB)\n",
                first.rss_mib, middle.rss_mib, last.rss_mib, slopePerHour(samples),
                slopePerHour(second_half), last.journal_mib,
                static_cast<unsigned long long>(stored), drain_seconds, drain_peak);
    state.counters["calls"] = static_cast<double>(calls);
    state.counters["acknowledged"] = static_cast<double>(acknowledged.load());
    state.counters["refused"] = static_cast<double>(refused.load());
    state.counters["stored"] = static_cast<double>(stored);
    state.counters["send_s"] = last.seconds;
    state.counters["rss_start_MiB"] = first.rss_mib;
    state.counters["rss_middle_MiB"] = middle.rss_mib;
    state.counters["rss_end_MiB"] = last.rss_mib;
    state.counters["rss_end_over_middle"] = middle.rss_mib > 0 ? last.rss_mib / middle.rss_mib : 0;
    state.counters["slope_MiB_per_h"] = slopePerHour(samples);
    state.counters["slope_second_half_MiB_per_h"] = slopePerHour(second_half);
    state.counters["journal_MiB"] = last.journal_mib;
    state.counters["journal_bytes_per_call"] =
        acknowledged.load() > 0 ? last.journal_mib * (1 << 20) / acknowledged.load() : 0;
    state.counters["drain_s"] = drain_seconds;
    state.counters["drain_peak_rss_MiB"] = drain_peak;
  }
}

BENCHMARK(BM_OutageMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Takes this program's own options out of argv; false on a bad one.
bool takeOptions(int* argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const std::string arg = argv[i];
    const auto number = [&](int* out) {
      if (i + 1 >= *argc) return false;
      *out = std::atoi(argv[++i]);
      return *out > 0;
    };
    bool ok = true;
    if (arg == "--seconds") {
      ok = number(&options.seconds);
    } else if (arg == "--rate") {
      ok = number(&options.rate);
    } else if (arg == "--clients") {
      ok = number(&options.clients);
    } else if (arg == "--sample") {
      ok = number(&options.sample);
    } else if (arg == "--memory-mb") {
      ok = number(&options.memory_mb);
    } else if (arg == "--disk-mb") {
      ok = number(&options.disk_mb);
    } else if (arg == "--fast") {
      options.fast = true;
    } else {
      argv[kept++] = argv[i];
      continue;
    }
    if (!ok) {
      std::fprintf(stderr, "%s needs a positive number\n", arg.c_str());
      return false;
    }
  }
  *argc = kept;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!takeOptions(&argc, argv)) return 2;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
