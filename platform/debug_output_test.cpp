#include "platform/debug_output.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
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
  char stderr_path[] = "/tmp/debug_output_test.XXXXXX";
  const int fd = ::mkstemp(stderr_path);
  EXPECT_GE(fd, 0);

  std::vector<std::string> environment = {std::string(kChildMarker) + "=1"};
  if (value != nullptr) environment.push_back(std::string(kDebugOutputVariable) + "=" + value);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind(kDebugOutputVariable, 0) != 0) environment.push_back(text);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string filter = "--gtest_filter=DebugOutputChild.WritesText";
  std::string self = "/proc/self/exe";
  char* argv[] = {self.data(), filter.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, STDERR_FILENO);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(fd);

  std::ifstream in(stderr_path);
  std::ostringstream text;
  text << in.rdbuf();
  ::unlink(stderr_path);
  return text.str();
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
