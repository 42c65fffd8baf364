// Several processes, each with several threads, logging to one ring.

#include <gtest/gtest.h>

#include <cstdio>
#include <chrono>
#include <map>
#include <thread>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/process/child_process.h"
#include "testing/log_test_util.h"

namespace BvkStd {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::ScratchDir;
using testing::SplitLines;
using testing::WriteFile;

constexpr int kProcesses = 2;
constexpr int kThreads = 4;
constexpr int kLines = 1500;
constexpr size_t kSizeLimit = 4000;

// One line of a writer as the helper writes it, after the time stamp and
// the given prefix: "P<process> T<thread> N<number> <padding>\n" with the
// padding the helper derives from thread and number. False when the line
// does not have that form (a torn or mixed line).
bool ParseWriterLine(const std::string& line, const std::string& prefix, int* process,
                     int* thread, int* number) {
  if (!testing::HasTimeStamp(line)) return false;
  const std::string rest = line.substr(19);
  if (rest.compare(0, prefix.size(), prefix) != 0) return false;
  int consumed = 0;
  if (std::sscanf(rest.c_str() + prefix.size(), "P%d T%d N%d %n", process, thread, number,
                  &consumed) != 3) {
    return false;
  }
  const std::string padding(1 + (*number * 7 + *thread) % 40, 'x');
  return rest.substr(prefix.size() + consumed) == padding + "\n";
}

// Checks one ring: files 1..N without gaps, the index naming N, every file
// but the last filled to the limit (a writer that advanced the ring past
// another's fresh file would leave a short one), and every line whole, once,
// and in its thread's order. `prefixes` are the forms of the ring's lines
// between the time stamp and the writer's text; each counts separately.
void CheckRing(const ScratchDir& dir, const char* extension,
               const std::vector<std::string>& prefixes) {
  SCOPED_TRACE(extension);
  auto ring_file = [&](int index) {
    char name[40];
    std::snprintf(name, sizeof(name), "PQTalSvr%04d.%s", index, extension);
    return dir / name;
  };

  // (form, process, thread) -> next line number
  std::map<std::tuple<size_t, int, int>, int> next;
  int last = 0;
  while (FileExists(ring_file(last + 1))) ++last;
  ASSERT_GT(last, 2) << "the test should make the ring rotate";
  ASSERT_LT(last, 1000) << "the ring wrapped: lines were overwritten";
  EXPECT_EQ(ReadFile(dir / (std::string("PQTalSvr_") + extension + ".idx")),
            "BvkLog - DO NOT EDIT\nIndexOfLastLog=" + std::to_string(last) + "\n");

  int total = 0;
  for (int index = 1; index <= last; ++index) {
    const std::string text = ReadFile(ring_file(index));
    if (index < last) {
      EXPECT_GE(text.size(), kSizeLimit) << "file " << index;
    }
    for (const std::string& line : SplitLines(text)) {
      int process = -1;
      int thread = -1;
      int number = -1;
      size_t form = 0;
      while (form < prefixes.size() &&
             !ParseWriterLine(line, prefixes[form], &process, &thread, &number)) {
        ++form;
      }
      ASSERT_LT(form, prefixes.size()) << "torn line: " << line;
      const auto writer = std::make_tuple(form, process, thread);
      ASSERT_EQ(number, next[writer]) << "file " << index << ": " << line;
      ++next[writer];
      ++total;
    }
  }
  EXPECT_EQ(total, static_cast<int>(prefixes.size()) * kProcesses * kThreads * kLines);
  EXPECT_EQ(next.size(), prefixes.size() * kProcesses * kThreads);
  for (const auto& [writer, count] : next) EXPECT_EQ(count, kLines);
}

TEST(LogMultiProcessTest, ProcessesAndThreadsShareOneRingWithoutLoss) {
  ScratchDir dir;
  const std::string config = dir / "PQTalSvr.cfg";
  const std::string limit = std::to_string(kSizeLimit);
  WriteFile(config, "[Program Log]\nSize=" + limit + "\nFiles=1000\n[Debug Log]\nRange=1\nSize=" +
                        limit + "\nFiles=1000\n");
  const std::string go = dir / "go";

  std::vector<pqtal::platform::ChildProcess> writers;
  for (int process = 0; process < kProcesses; ++process) {
    writers.emplace_back(std::vector<std::string>{
        LOG_RING_WRITER_PATH, config, dir / "PQTalSvr.log", dir / "PQTalSvr.dbg", go,
        std::to_string(process), std::to_string(kThreads), std::to_string(kLines)});
    ASSERT_TRUE(writers.back().started());
  }
  // Let both initialise before either writes, so their writes overlap.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  WriteFile(go, "");
  for (pqtal::platform::ChildProcess& writer : writers) {
    ASSERT_EQ(writer.Wait().ExitCode(), 0);
  }

  CheckRing(dir, "log", {" INFO   w     "});
  CheckRing(dir, "dbg", {" INFO   w      ", " DEBUG1 w "});
  for (const std::string& name : testing::ListDir(dir.path())) {
    EXPECT_EQ(name.find("__slock"), std::string::npos) << "lock file left behind: " << name;
  }
}

}  // namespace
}  // namespace BvkStd
