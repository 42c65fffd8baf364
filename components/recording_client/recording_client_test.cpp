// The recording client library as the server uses it: loaded through the
// server's loader, talking to a real recorder over loopback TCP.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>
#include <sstream>

#include "platform/process/run_program.h"
#include "testing/log_test_util.h"
#include "components/recorder/control_server.h"
#include "components/recorder/recorder.h"
#include "components/recorder/result_codes.h"
#include "server/request/recording_client_loader.h"

namespace pqtal::recorder {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using BvkStd::testing::ScratchDir;

// The library as the server's loader finds it.
const RecordingClientEntryPoints& Client() {
  static std::unique_ptr<RecordingClientLibrary> library = [] {
    std::string path = fs::path(PQTAL_CLIENT_LIBRARY).parent_path() / "PQVoIPMonClientRec.dll";
    std::string error;
    auto loaded = RecordingClientLibrary::Load(path, &error);
    EXPECT_TRUE(loaded) << error;
    return loaded;
  }();
  return library->entryPoints();
}

void UseRecorderAt(uint16_t port) {
  std::string address = "127.0.0.1:" + std::to_string(port);
  ::setenv("PQVMS_RECORDER_ADDRESS", address.c_str(), 1);
  ::setenv("PQVMS_CLIENT_CONFIG", "/nonexistent/PQVoIPMonClientRec.conf", 1);
}

// A recorder with its control server on a loopback port.
struct RecorderOnPort {
  explicit RecorderOnPort(uint16_t port = 0) : recorder(RecorderSettings{}) {
    std::string error;
    for (int i = 0; i < 100 && !server; ++i) {
      server = ControlServer::Start("127.0.0.1:" + std::to_string(port), recorder, &error);
      if (!server) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(server) << error;
  }
  Recorder recorder;
  std::unique_ptr<ControlServer> server;
};

TEST(RecordingClientTest, ExportsTheEightFunctionsAndNothingElse) {
  const pqtal::platform::ProgramResult nm = pqtal::platform::RunProgram(
      {pqtal::platform::FindProgram("nm"), "-D", "--defined-only", PQTAL_CLIENT_LIBRARY});
  ASSERT_EQ(nm.exit_code, 0) << nm.err;
  std::set<std::string> names;
  std::istringstream lines(nm.out);
  std::string text;
  while (std::getline(lines, text)) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    size_t space = text.rfind(' ');
    std::string name = text.substr(space + 1);
    if (name.find("@@") != std::string::npos) name = name.substr(0, name.find("@@"));
    names.insert(name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"pqvmsRecSetLog", "pqvmsRecAutoRecoverConnection",
                                          "pqvmsRecLogin", "pqvmsRecStart", "pqvmsRecStop",
                                          "pqvmsRecErrString", "pqvmsRecLogout",
                                          "pqvmsRecSpecialMessage"}));
}

TEST(RecordingClientTest, StartStopAndErrorTextsThroughTheServersLoader) {
  ScratchDir dir;
  RecorderOnPort recorder;
  UseRecorderAt(recorder.server->port());
  const RecordingClientEntryPoints& c = Client();
  uint32_t id = 0;
  EXPECT_EQ(c.start("2001", (dir / "early.wav").c_str(), &id), kNotLoggedIn);
  EXPECT_EQ(c.setLog(nullptr), 0);
  c.autoRecoverConnection(0, 0, 1);
  ASSERT_EQ(c.login("PQTalSvr"), 0);

  EXPECT_EQ(c.start("2001", (dir / "missing/x.wav").c_str(), &id), PQVMS_REC_FILE_NOT_CREATED);
  EXPECT_STREQ(c.errString(-10), "the audio file could not be created");
  EXPECT_EQ(c.start("2001", (dir / "a\nSTOP 1.wav").c_str(), &id), kBadArgument);
  EXPECT_EQ(c.start("20 01", (dir / "a.wav").c_str(), &id), kBadArgument);

  ASSERT_EQ(c.start("2001", (dir / "a.wav").c_str(), &id), 0);
  EXPECT_TRUE(fs::exists(dir / "a.wav"));
  ASSERT_EQ(recorder.recorder.Recordings().size(), 1u);
  EXPECT_EQ(recorder.recorder.Recordings()[0].id, id);
  EXPECT_EQ(c.stop(id), 0);
  EXPECT_EQ(c.stop(id), kUnknownRecording);
  EXPECT_STREQ(c.errString(kUnknownRecording), "no recording with this ID");
  EXPECT_STREQ(c.errString(12345), "unknown recording error");
  EXPECT_EQ(c.specialMessage("PING"), 0);
  EXPECT_EQ(c.specialMessage("Reset VoIP"), kUnknownCommand);

  EXPECT_EQ(c.logout(), 0);
  EXPECT_EQ(c.start("2001", (dir / "b.wav").c_str(), &id), kNotLoggedIn);
}

TEST(RecordingClientTest, ReconnectsByItselfAfterTheRecorderRestarts) {
  ScratchDir dir;
  auto recorder = std::make_unique<RecorderOnPort>();
  uint16_t port = recorder->server->port();
  UseRecorderAt(port);
  const RecordingClientEntryPoints& c = Client();
  c.autoRecoverConnection(0, 0, 1);
  ASSERT_EQ(c.login("PQTalSvr"), 0);
  uint32_t id = 0;
  ASSERT_EQ(c.start("2001", (dir / "1.wav").c_str(), &id), 0);

  // Gone: the call says so at once.
  recorder.reset();
  auto started = Clock::now();
  EXPECT_EQ(c.start("2001", (dir / "2.wav").c_str(), &id), kUnreachable);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));

  // Back on the same port: the next call reconnects and logs in again.
  recorder = std::make_unique<RecorderOnPort>(port);
  ASSERT_EQ(c.start("2001", (dir / "3.wav").c_str(), &id), 0);
  EXPECT_EQ(c.stop(id), 0);

  // Restarted between two calls on a live connection: the same.
  recorder.reset();
  recorder = std::make_unique<RecorderOnPort>(port);
  ASSERT_EQ(c.start("2001", (dir / "4.wav").c_str(), &id), 0);

  // Without auto-recovery a lost connection stays lost until the next login.
  c.autoRecoverConnection(0, 0, 0);
  recorder.reset();
  recorder = std::make_unique<RecorderOnPort>(port);
  EXPECT_EQ(c.start("2001", (dir / "5.wav").c_str(), &id), kUnreachable);
  EXPECT_EQ(c.start("2001", (dir / "5.wav").c_str(), &id), kUnreachable);
  ASSERT_EQ(c.login("PQTalSvr"), 0);
  EXPECT_EQ(c.start("2001", (dir / "5.wav").c_str(), &id), 0);
}

TEST(RecordingClientTest, EveryCallReturnsWithinTwoSecondsWhenTheRecorderHangs) {
  // A recorder that accepts connections (the kernel does, from the
  // backlog) and never answers.
  int hung = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(hung, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(hung, 16), 0);
  socklen_t length = sizeof a;
  ::getsockname(hung, reinterpret_cast<sockaddr*>(&a), &length);
  UseRecorderAt(ntohs(a.sin_port));
  ::unsetenv("PQVMS_TIMEOUT_MS");

  const RecordingClientEntryPoints& c = Client();
  c.autoRecoverConnection(0, 0, 1);
  auto timed = [](auto call, int expected) {
    auto started = Clock::now();
    EXPECT_EQ(call(), expected);
    auto took = Clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::milliseconds(2500));
  };
  timed([&] { return c.login("PQTalSvr"); }, kTimedOut);
  uint32_t id = 0;
  timed([&] { return c.start("2001", "/tmp/never.wav", &id); }, kTimedOut);
  timed([&] { return c.stop(7); }, kTimedOut);

  // Two callers at once: neither waits longer than the bound.
  auto one = std::async(std::launch::async, [&] {
    auto s = Clock::now();
    c.stop(8);
    return Clock::now() - s;
  });
  auto two = std::async(std::launch::async, [&] {
    auto s = Clock::now();
    c.stop(9);
    return Clock::now() - s;
  });
  EXPECT_LT(one.get(), std::chrono::milliseconds(2500));
  EXPECT_LT(two.get(), std::chrono::milliseconds(2500));
  ::close(hung);

  // A shorter bound from the settings.
  ::setenv("PQVMS_TIMEOUT_MS", "300", 1);
  int again = ::socket(AF_INET, SOCK_STREAM, 0);
  a.sin_port = 0;
  ASSERT_EQ(::bind(again, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(again, 16), 0);
  length = sizeof a;
  ::getsockname(again, reinterpret_cast<sockaddr*>(&a), &length);
  UseRecorderAt(ntohs(a.sin_port));
  auto started = Clock::now();
  EXPECT_EQ(c.login("PQTalSvr"), kTimedOut);
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(800));
  ::close(again);
  ::unsetenv("PQVMS_TIMEOUT_MS");
}

TEST(RecordingClientTest, SettingsComeFromTheConfigurationFile) {
  ScratchDir dir;
  RecorderOnPort recorder;
  {
    std::FILE* f = std::fopen((dir / "client.conf").c_str(), "w");
    std::fprintf(f, "# recorder of this site\naddress = 127.0.0.1:%u\ntimeout-ms = 1500\n",
                 recorder.server->port());
    std::fclose(f);
  }
  ::unsetenv("PQVMS_RECORDER_ADDRESS");
  ::setenv("PQVMS_CLIENT_CONFIG", (dir / "client.conf").c_str(), 1);
  const RecordingClientEntryPoints& c = Client();
  ASSERT_EQ(c.login("PQTalSvr"), 0);
  uint32_t id = 0;
  EXPECT_EQ(c.start("2001", (dir / "x.wav").c_str(), &id), 0);
  EXPECT_EQ(c.stop(id), 0);

  // Without the variable, a file beside the library is read.
  ::unsetenv("PQVMS_CLIENT_CONFIG");
  RecorderOnPort second;
  fs::path beside = fs::path(PQTAL_CLIENT_LIBRARY).parent_path() / "PQVoIPMonClientRec.conf";
  ASSERT_FALSE(fs::exists(beside));
  {
    std::FILE* f = std::fopen(beside.c_str(), "w");
    std::fprintf(f, "address = 127.0.0.1:%u\n", second.server->port());
    std::fclose(f);
  }
  int login = c.login("PQTalSvr");
  fs::remove(beside);
  ASSERT_EQ(login, 0);
  EXPECT_EQ(c.start("2001", (dir / "y.wav").c_str(), &id), 0);
  EXPECT_EQ(second.recorder.Recordings().size(), 1u);
}

}  // namespace
}  // namespace pqtal::recorder
