// The log facility against its baselines, in one run:
//   - a DEBUG call at a disabled level against an empty function call that
//     the compiler may not inline (goal: within 3x);
//   - an enabled DEBUG line to the debug log against fputs + fflush of the
//     same finished line to a plain file (goal: at least half its rate);
//   - a write that rotates the ring against one that does not (the
//     difference is the cost of one rotation).
// The ratios are printed after the table (from the medians when run with
// --benchmark_repetitions). Files go to a scratch directory
// that is removed at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/recording_reporter.h"
#include "common/log/log.h"
#include "common/log/log_file.h"

namespace {

const char16_t* const kLabel = u"CDorurCritSection::startRecording";
const char16_t* const kFormat = u"Trying critical section for thread id %d\n";
// What the log writes for the DEBUG 2 line above.
const char* const kFinishedLine =
    "14:03:27 09/22/2003 DEBUG2 CDorurCritSection::startRecording "
    "Trying critical section for thread id 123456\n";

std::string& ScratchDir() {
  static std::string dir = [] {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/log_bench.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return dir;
}

std::string InScratch(const std::string& name) { return ScratchDir() + "/" + name; }

// A log whose debug log is on with levels 1-2 and limits large enough that
// the measured lines never rotate.
BvkStd::BLog& BenchLog() {
  static BvkStd::BLog log;
  static const bool initialised = [] {
    const std::string config = InScratch("bench.cfg");
    std::ofstream(config) << "[Program Log]\nSize=2000000000\n"
                             "[Debug Log]\nRange=1-2\nSize=2000000000\n";
    return log.Init(BvkStd::BPath(config), BvkStd::BPath(InScratch("log/bench.log")),
                    BvkStd::BPath(InScratch("log/bench.dbg")), true);
  }();
  if (!initialised) std::abort();
  return log;
}

__attribute__((noinline)) void EmptyFunction(int level, const char16_t* label, int argument) {
  asm volatile("" : : "r"(level), "r"(label), "r"(argument) : "memory");
}

void BM_EmptyFunctionCall(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) EmptyFunction(4, kLabel, ++i);
}
BENCHMARK(BM_EmptyFunctionCall);

void BM_DisabledDebugCall(benchmark::State& state) {
  BvkStd::BLog& log = BenchLog();
  int i = 0;
  for (auto _ : state) log.Debug(4, kLabel, kFormat, ++i);
}
BENCHMARK(BM_DisabledDebugCall);

void BM_FputsFflushLine(benchmark::State& state) {
  FILE* file = std::fopen(InScratch("baseline.txt").c_str(), "a");
  for (auto _ : state) {
    std::fputs(kFinishedLine, file);
    std::fflush(file);
  }
  std::fclose(file);
}
BENCHMARK(BM_FputsFflushLine);

void BM_EnabledDebugLine(benchmark::State& state) {
  BvkStd::BLog& log = BenchLog();
  int i = 0;
  for (auto _ : state) log.Debug(2, kLabel, kFormat, ++i);
}
BENCHMARK(BM_EnabledDebugLine);

// BLogFile alone, so that the configuration re-read of BLog stays out of
// the rotation figure.
void LogFileWrites(benchmark::State& state, const char* name, int32_t size_limit) {
  BvkStd::BLogFile file;
  file.Configure(BvkStd::BPath(InScratch(name)), size_limit, 10);
  if (!file.Open()) std::abort();
  const BvkStd::BWString line(kFinishedLine);
  for (auto _ : state) file.Write(line);
}

void BM_LogFileWrite(benchmark::State& state) {
  LogFileWrites(state, "plain/plain.log", 2000000000);
}
BENCHMARK(BM_LogFileWrite);

void BM_LogFileWriteRotatingEveryLine(benchmark::State& state) {
  LogFileWrites(state, "rotating/rotating.log", 0);
}
BENCHMARK(BM_LogFileWriteRotatingEveryLine);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  pqtal::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto ns = [&](const char* name) { return reporter.Time(name); };
  const double empty = ns("BM_EmptyFunctionCall");
  const double disabled = ns("BM_DisabledDebugCall");
  const double fputs_line = ns("BM_FputsFflushLine");
  const double enabled = ns("BM_EnabledDebugLine");
  const double plain = ns("BM_LogFileWrite");
  const double rotating = ns("BM_LogFileWriteRotatingEveryLine");
  if (empty > 0 && disabled > 0) {
    std::printf("disabled DEBUG / empty call:            %.2fx (goal <= 3x)\n", disabled / empty);
  }
  if (fputs_line > 0 && enabled > 0) {
    std::printf("enabled DEBUG rate / fputs+fflush rate:  %.2f (goal >= 0.5)\n",
                fputs_line / enabled);
  }
  if (plain > 0 && rotating > 0) {
    std::printf("one rotation costs about:               %.1f us\n", (rotating - plain) / 1000);
  }
  benchmark::Shutdown();

  std::error_code ignored;
  std::filesystem::remove_all(ScratchDir(), ignored);
  return 0;
}
