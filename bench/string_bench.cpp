// Text helpers against their plain baselines, in one run:
//   - Format of a typical log line (label, two numbers, two texts), with a
//     wide and with a narrow format, against snprintf of the same line;
//   - Base64 encode and decode throughput against a plain loop over the
//     same bytes.
// Compare the rows of one run with each other; absolute times vary by machine.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "common/string/base64.h"
#include "common/string/format.h"

namespace {

const char* const kLabel = "CDorurCritSection::startRecording";
const char16_t* const kWideLabel = u"CDorurCritSection::startRecording";
const char* const kUser = "agent0042";
const char16_t* const kWideUser = u"agent0042";
const char* const kFile = "/var/lib/pqtal/audio/2026121507063442.wav";
const char16_t* const kWideFile = u"/var/lib/pqtal/audio/2026121507063442.wav";

void BM_Snprintf_LogLine(benchmark::State& state) {
  char buffer[257];
  unsigned id = 4000000000u;
  for (auto _ : state) {
    int n = std::snprintf(buffer, sizeof buffer, "%s: call %u of user %s, channel %d, file %s\n", kLabel,
                          id++, kUser, 7, kFile);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(BM_Snprintf_LogLine);

void BM_Format_WideLogLine(benchmark::State& state) {
  unsigned id = 4000000000u;
  for (auto _ : state) {
    BvkStd::BWString line =
        BvkStd::Format(u"%s: call %u of user %s, channel %d, file %s\n", kWideLabel, id++, kWideUser, 7, kWideFile);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_Format_WideLogLine);

void BM_Format_NarrowLogLine(benchmark::State& state) {
  unsigned id = 4000000000u;
  for (auto _ : state) {
    BvkStd::BWString line =
        BvkStd::Format("%s: call %u of user %s, channel %d, file %s\n", kLabel, id++, kUser, 7, kFile);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_Format_NarrowLogLine);

std::string RandomBytes(size_t n) {
  std::mt19937 random(1);
  std::string bytes(n, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

void BM_PlainLoop(benchmark::State& state) {
  const std::string bytes = RandomBytes(state.range(0));
  std::string copy(bytes.size(), '\0');
  for (auto _ : state) {
    // Touch every byte once: a copy that the compiler may not turn into memcpy.
    for (size_t i = 0; i < bytes.size(); ++i) {
      copy[i] = static_cast<char>(bytes[i] ^ static_cast<char>(i));
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_PlainLoop)->Arg(64)->Arg(64 * 1024);

void BM_Base64Encode(benchmark::State& state) {
  const std::string bytes = RandomBytes(state.range(0));
  for (auto _ : state) {
    std::string text = BvkStd::Base64Encode(bytes);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_Base64Encode)->Arg(64)->Arg(64 * 1024);

void BM_Base64Decode(benchmark::State& state) {
  const std::string bytes = RandomBytes(state.range(0));
  const std::string text = BvkStd::Base64Encode(bytes);
  std::string decoded;
  for (auto _ : state) {
    BvkStd::Base64Decode(text, &decoded);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_Base64Decode)->Arg(64)->Arg(64 * 1024);

}  // namespace

BENCHMARK_MAIN();
