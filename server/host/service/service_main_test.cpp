// ServiceMain and the dispatcher in a real child process, under a
// notification socket the test binds, with controls sent as signals.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/process/child_process.h"
#include "server/host/service/service_test_util.h"

extern char** environ;

namespace BvkStd::testing {
namespace {

using ::pqtal::platform::ChildOptions;
using ::pqtal::platform::ChildProcess;
using ::pqtal::platform::ChildStatus;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr auto kPatience = std::chrono::seconds(20);

class ServiceMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    notify_path_ = sandbox_.Path("notify");
    socket_fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(socket_fd_, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(notify_path_.size(), sizeof address.sun_path);
    notify_path_.copy(address.sun_path, notify_path_.size());
    ASSERT_EQ(bind(socket_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }

  void TearDown() override {
    child_.Kill();
    if (socket_fd_ >= 0) close(socket_fd_);
  }

  // Starts the child; with `as_service` under NOTIFY_SOCKET, otherwise as
  // from a console (neither NOTIFY_SOCKET nor INVOCATION_ID).
  void StartChild(bool as_service) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      if (text.rfind("NOTIFY_SOCKET=", 0) == 0 || text.rfind("INVOCATION_ID=", 0) == 0) continue;
      variables.push_back(text);
    }
    if (as_service) variables.push_back("NOTIFY_SOCKET=" + notify_path_);
    child_ = ChildProcess({PQTAL_SERVICE_TEST_CHILD, sandbox_.Path("")},
                          ChildOptions().WithEnvironment(std::move(variables)));
    ASSERT_TRUE(child_.started()) << child_.start_error();
  }

  // Notifications until one contains `wanted`; fails the test on timeout.
  void WaitFor(const std::string& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd readable = {socket_fd_, POLLIN, 0};
      if (poll(&readable, 1, 100) <= 0) continue;
      char buffer[512];
      const ssize_t got = recv(socket_fd_, buffer, sizeof buffer, 0);
      if (got <= 0) continue;
      const std::string message(buffer, static_cast<size_t>(got));
      received_.push_back(message);
      if (message.find(wanted) != std::string::npos) return;
    }
    FAIL() << "no notification with " << wanted;
  }

  int WaitForExit() {
    const std::optional<ChildStatus> status =
        child_.WaitFor(kPatience);
    return status ? status->ShellCode() : -1;
  }

  std::vector<std::string> EventCodes() const {
    std::vector<std::string> codes;
    for (const EventRecord& event : sandbox_.Events()) {
      codes.push_back(event.text.substr(0, event.text.find(' ')));
    }
    return codes;
  }

  size_t Ticks() const { return ReadFile(sandbox_.Path("ticks")).size(); }

  ServiceSandbox sandbox_;
  std::string notify_path_;
  int socket_fd_ = -1;
  ChildProcess child_;
  std::vector<std::string> received_;
};

TEST_F(ServiceMainTest, SigtermStopsOnceAndReportsStopped) {
  WriteFile(sandbox_.config_path(), "[Debug Log]\nRange=1-1\n");
  StartChild(true);
  WaitFor("READY=1");
  child_.Signal(SIGTERM);
  WaitFor("STATUS=SERVICE_STOPPED");
  EXPECT_EQ(WaitForExit(), 0);

  EXPECT_EQ(ReadFile(sandbox_.Path("actions")), "stop_all_recordings\ndisconnect_database\n");
  EXPECT_THAT(EventCodes(), ElementsAre("BV3008", "BV3009", "BV3010"));
  EXPECT_EQ(ReadFile(sandbox_.Path("shutdown")), "dispatched\n");
  // Start-pending, then running, before anything else.
  ASSERT_GE(received_.size(), 2u);
  EXPECT_EQ(received_[0], "STATUS=SERVICE_START_PENDING");
  EXPECT_THAT(sandbox_.DebugLogText(),
              HasSubstr(", 4 - SERVICE_RUNNING)\n"));
}

TEST_F(ServiceMainTest, PauseHoldsTheWorkerAndContinueReleasesIt) {
  StartChild(true);
  WaitFor("READY=1");
  child_.Signal(SIGUSR1);
  WaitFor("STATUS=SERVICE_PAUSED");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a pass in progress ends
  const size_t paused_ticks = Ticks();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Ticks(), paused_ticks);

  child_.Signal(SIGUSR2);
  WaitFor("STATUS=SERVICE_CONTINUE_PENDING");
  WaitFor("READY=1\nSTATUS=SERVICE_RUNNING");
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (Ticks() == paused_ticks && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(Ticks(), paused_ticks);

  child_.Signal(SIGTERM);
  EXPECT_EQ(WaitForExit(), 0);
  EXPECT_THAT(EventCodes(),
              ElementsAre("BV3008", "BV3011", "BV3012", "BV3013", "BV3009", "BV3010"));
}

// A stop while paused still ends the service: the gate lets the worker go.
TEST_F(ServiceMainTest, StopWhilePausedEnds) {
  StartChild(true);
  WaitFor("READY=1");
  child_.Signal(SIGUSR1);
  WaitFor("STATUS=SERVICE_PAUSED");
  child_.Signal(SIGTERM);
  WaitFor("STATUS=SERVICE_STOPPED");
  EXPECT_EQ(WaitForExit(), 0);
}

TEST_F(ServiceMainTest, UnknownControlEndsInInvalidRequest) {
  StartChild(true);
  WaitFor("READY=1");
  child_.Signal(SIGHUP);  // interrogate: no event
  child_.Signal(SIGRTMIN + 3);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (sandbox_.Events().size() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::vector<EventRecord> events = sandbox_.Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].text, "BV3017 Service User Control message\\n");
  EXPECT_EQ(events[2].text, "BV2000 Invalid Request.\\n");
  EXPECT_EQ(events[2].type, 1u);
  EXPECT_EQ(events[2].id, "0x80000004");

  child_.Signal(SIGTERM);
  EXPECT_EQ(WaitForExit(), 0);
}

TEST_F(ServiceMainTest, ShutdownStopsThenDisconnectsAgain) {
  StartChild(true);
  WaitFor("READY=1");
  child_.Signal(SIGPWR);
  WaitFor("STATUS=SERVICE_STOPPED");
  EXPECT_EQ(WaitForExit(), 0);
  EXPECT_EQ(ReadFile(sandbox_.Path("actions")),
            "stop_all_recordings\ndisconnect_database\ndisconnect_database\n");
  EXPECT_THAT(EventCodes(), ElementsAre("BV3008", "BV3015", "BV3016"));
}

TEST_F(ServiceMainTest, FromAConsoleTheDispatcherRefusesAtOnce) {
  StartChild(false);
  EXPECT_EQ(WaitForExit(), 3);
  EXPECT_EQ(ReadFile(sandbox_.Path("shutdown")), "refused\n");
  EXPECT_TRUE(sandbox_.Events().empty());
  pollfd readable = {socket_fd_, POLLIN, 0};
  EXPECT_EQ(poll(&readable, 1, 0), 0);
}

}  // namespace
}  // namespace BvkStd::testing
