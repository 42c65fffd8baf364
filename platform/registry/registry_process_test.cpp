// Several real processes on one store: concurrent writers, a writer killed
// in the middle of its writes, and readers seeing other processes' changes.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/process/child_process.h"
#include "platform/process/run_program.h"
#include "platform/registry/registry.h"
#include "testing/registry_test_util.h"

namespace pqtal::registry {
namespace {

using pqtal::platform::ChildOptions;
using pqtal::platform::ChildProcess;
using pqtal::platform::ChildStream;
using pqtal::platform::RunProgram;
using testing::ScopedRegistryDirs;

const std::string kChild = PQTAL_REGISTRY_TEST_CHILD;
// The writers run with no input and their output dropped.
const ChildOptions kQuiet = ChildOptions()
                                .WithInput(ChildStream::Null())
                                .WithOutput(ChildStream::Null())
                                .WithErrors(ChildStream::Null());

class RegistryProcessTest : public ::testing::Test {
 protected:
  static LONG QueryDword(const char* path, const char* name, DWORD* number) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) return rc;
    DWORD size = sizeof *number;
    rc = RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(number), &size);
    RegCloseKey(key);
    return rc;
  }
  ScopedRegistryDirs dirs_;
};

TEST_F(RegistryProcessTest, TwoWritersAtOnceBothKeepEveryChange) {
  constexpr int kCount = 150;
  ChildProcess a({kChild, "set-many", "SOFTWARE\\Shared", "A", "150"}, kQuiet);
  ChildProcess b({kChild, "set-many", "SOFTWARE\\Shared", "B", "150"}, kQuiet);
  ASSERT_EQ(0, a.Wait().ExitCode());
  ASSERT_EQ(0, b.Wait().ExitCode());
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", 0, KEY_READ, &key));
  for (const char* prefix : {"A", "B"}) {
    for (int i = 0; i < kCount; ++i) {
      const std::string name = prefix + std::to_string(i);
      char buffer[32] = {};
      DWORD size = sizeof buffer;
      ASSERT_EQ(ERROR_SUCCESS, RegQueryValueEx(key, name.c_str(), nullptr, nullptr,
                                               reinterpret_cast<BYTE*>(buffer), &size))
          << name;
      EXPECT_EQ(std::string(prefix) + "-" + std::to_string(i), buffer);
    }
  }
  RegCloseKey(key);
}

// The child sets v0..v9 to round r, one durable change at a time, round
// after round. Whenever it dies, each value holds a whole round number and
// the values, read in order, hold round r then possibly r-1: every change
// made was kept, none half-made.
TEST_F(RegistryProcessTest, WriterKilledMidWriteLeavesOldOrNewValues) {
  constexpr int kValues = 10;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::string path = "SOFTWARE\\Loop" + std::to_string(attempt);
    ChildProcess child({kChild, "loop", path, "10"}, kQuiet);
    // Let it get some rounds done, then kill it at a different moment each time.
    DWORD last = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((QueryDword(path.c_str(), "v9", &last) != ERROR_SUCCESS || last < 2u + attempt) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(700 * attempt));
    ASSERT_TRUE(child.Signal(SIGKILL));
    ASSERT_EQ(-1, child.Wait().ExitCode());

    RegResetCacheForTesting();
    ::testing::internal::CaptureStderr();
    DWORD rounds[kValues];
    for (int v = 0; v < kValues; ++v) {
      const std::string name = "v" + std::to_string(v);
      ASSERT_EQ(ERROR_SUCCESS, QueryDword(path.c_str(), name.c_str(), &rounds[v])) << name;
    }
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());  // the file is clean
    for (int v = 1; v < kValues; ++v) {
      EXPECT_TRUE(rounds[v] == rounds[0] || rounds[v] + 1 == rounds[0])
          << "v0=" << rounds[0] << " v" << v << "=" << rounds[v];
      EXPECT_LE(rounds[v], rounds[v - 1]);
    }
    EXPECT_GE(rounds[kValues - 1], 2u + attempt);
  }
}

TEST_F(RegistryProcessTest, CachedReaderSeesAnotherProcessesChange) {
  ASSERT_EQ(0, RunProgram({kChild, "set-many", "SOFTWARE\\Seen", "X", "1"}).exit_code);
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Seen", 0, KEY_READ, &key));
  DWORD size = 0;
  ASSERT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueEx(key, "X1", nullptr, nullptr, nullptr, &size));
  // Two quick writes in a row: the second must be noticed even when the
  // file's timestamps cannot tell them apart.
  ASSERT_EQ(0, RunProgram({kChild, "set-many", "SOFTWARE\\Seen", "X", "2"}).exit_code);
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueEx(key, "X1", nullptr, nullptr, nullptr, &size));
  RegCloseKey(key);
}

}  // namespace
}  // namespace pqtal::registry
