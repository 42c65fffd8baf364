// Test and benchmark support: the pqtal-web program (PQTAL_WEB_PROGRAM,
// its page from PQTAL_WEB_STATIC) as a child process in front of the
// PQTalSvr of a ServerWorld, on a free loopback port.

#ifndef PQTAL_TOOLS_PQTAL_WEB_WEB_PROCESS_TEST_UTIL_H_
#define PQTAL_TOOLS_PQTAL_WEB_WEB_PROCESS_TEST_UTIL_H_

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/process/child_process.h"
#include "testing/server_process_test_util.h"

namespace pqtal::web {

using pqtal::host_testing::ServerWorld;
using pqtal::host_testing::waitUntil;

// The pqtal-web program as a child, its output in a file.
class WebProcess {
 public:
  WebProcess(ServerWorld& world, const std::vector<std::string>& extra) : world_(world) {
    std::vector<std::string> argv = {PQTAL_WEB_PROGRAM, "serve", "--port", "0", "--static",
                                     PQTAL_WEB_STATIC, "--ior", "@" + world.referenceFile()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    static int instance = 0;
    output_name_ = "web" + std::to_string(++instance) + ".out";
    const std::string output = world.path(output_name_);
    child_ = pqtal::platform::ChildProcess(
        argv, pqtal::platform::ChildOptions()
                  .WithEnvironment(world.env())
                  .WithOutput(pqtal::platform::ChildStream::File(output))
                  .WithErrors(pqtal::platform::ChildStream::SameAsOut()));
    EXPECT_TRUE(child_.started()) << child_.start_error();
    const std::regex listening("listening on https?://127\\.0\\.0\\.1:([0-9]+)/");
    EXPECT_TRUE(waitUntil([&] {
      std::smatch match;
      const std::string text = BvkStd::testing::ReadFile(output);
      if (!std::regex_search(text, match, listening)) return false;
      port_ = std::stoi(match[1]);
      return true;
    }, std::chrono::seconds(30))) << BvkStd::testing::ReadFile(output);
  }
  ~WebProcess() {
    if (!child_.running()) return;
    // A stop signal ends the program cleanly, with exit code 0 (in the
    // sanitizer builds also without leaks or other reports).
    child_.Signal(SIGTERM);
    const std::optional<pqtal::platform::ChildStatus> status =
        child_.WaitFor(std::chrono::seconds(10));
    if (!status) {
      ADD_FAILURE() << "pqtal-web did not end after SIGTERM";
      return;  // the child's owner kills and reaps it
    }
    EXPECT_EQ(status->ShellCode(), 0) << "pqtal-web ended with status " << status->ShellCode()
                                       << ":\n"
                                       << BvkStd::testing::ReadFile(world_.path(output_name_));
  }
  int port() const { return port_; }
  std::string output() const { return BvkStd::testing::ReadFile(world_.path(output_name_)); }

 private:
  ServerWorld& world_;
  std::string output_name_;
  pqtal::platform::ChildProcess child_;
  int port_ = 0;
};

}  // namespace pqtal::web

#endif  // PQTAL_TOOLS_PQTAL_WEB_WEB_PROCESS_TEST_UTIL_H_
