#include "platform/debug_output.h"

#include "platform/process/child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace pqtal::platform {
namespace {

// The child half of EnvironmentSwitchesChannel: started as a fresh process
// so that the environment is read for the first time.
constexpr char kChildMarker[] = "PQTAL_DEBUG_OUTPUT_TEST_CHILD";

TEST(DebugOutputChild, WritesText) {
  if (std::getenv(kChildMarker) == nullptr) GTEST_SKIP() << "runs only as a child process";
  OutputDebugText("first line\n");
  OutputDebugText("second line\n");
}

// Runs this test program's child test with PQTAL_DEBUG_OUTPUT set to
// `value` (unset for null); returns what the child wrote to stderr.
std::string ChildStderr(const char* value) {
  std::vector<std::string> environment = {std::string(kChildMarker) + "=1"};
  if (value != nullptr) environment.push_back(std::string(kDebugOutputVariable) + "=" + value);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind(kDebugOutputVariable, 0) != 0) environment.push_back(text);
  }
  ChildProcess child(
      {"/proc/self/exe", "--gtest_filter=DebugOutputChild.WritesText"},
      ChildOptions().WithEnvironment(std::move(environment)).WithErrors(ChildStream::Capture()));
  EXPECT_TRUE(child.started()) << child.start_error();
  EXPECT_EQ(child.Wait().ExitCode(), 0);
  return child.ErrorOutput();
}

TEST(DebugOutputTest, EnvironmentSwitchesChannel) {
  struct Case {
    const char* value;
    bool enabled;
  };
  for (const Case c : {Case{nullptr, false}, Case{"", false}, Case{"0", false},
                       Case{"1", true}, Case{"yes", true}}) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EXPECT_EQ(ChildStderr(c.value), c.enabled ? "first line\nsecond line\n" : "");
  }
}

}  // namespace
}  // namespace pqtal::platform
