// Test and benchmark support: the pqtal-web program (PQTAL_WEB_PROGRAM,
// its page from PQTAL_WEB_STATIC) as a child process in front of the
// PQTalSvr of a ServerWorld, on a free loopback port.

#ifndef PQTAL_TOOLS_PQTAL_WEB_WEB_PROCESS_TEST_UTIL_H_
#define PQTAL_TOOLS_PQTAL_WEB_WEB_PROCESS_TEST_UTIL_H_

#include <regex>
#include <string>
#include <vector>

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
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    static int instance = 0;
    output_name_ = "web" + std::to_string(++instance) + ".out";
    const std::string output = world.path(output_name_);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::vector<std::string> env = world.env();
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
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
    if (pid_ > 0) {
      // A stop signal ends the program cleanly, with exit code 0 (in the
      // sanitizer builds also without leaks or other reports).
      kill(pid_, SIGTERM);
      int status = 0;
      if (!waitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; },
                     std::chrono::seconds(10))) {
        ADD_FAILURE() << "pqtal-web did not end after SIGTERM";
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "pqtal-web ended with status " << status << ":\n"
            << BvkStd::testing::ReadFile(world_.path(output_name_));
      }
    }
  }
  int port() const { return port_; }
  std::string output() const { return BvkStd::testing::ReadFile(world_.path(output_name_)); }

 private:
  ServerWorld& world_;
  std::string output_name_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace pqtal::web

#endif  // PQTAL_TOOLS_PQTAL_WEB_WEB_PROCESS_TEST_UTIL_H_
