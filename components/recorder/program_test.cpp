// The control protocol over real TCP, and the pqtal-recorder program run as
// a child process on capture files replayed in real time.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process/child_process.h"
#include "testing/log_test_util.h"
#include "components/recorder/capture.h"
#include "components/recorder/control_server.h"
#include "components/recorder/program_settings.h"
#include "components/recorder/result_codes.h"
#include "components/recorder/test_calls.h"

namespace pqtal::recorder {
namespace {

using namespace testing;  // NOLINT
namespace fs = std::filesystem;

using BvkStd::testing::ScratchDir;

TEST(ControlProtocolTest, LoginStartStopStatusAndErrorsOverTcp) {
  ScratchDir dir;
  Recorder recorder(RecorderSettings{});
  std::string error;
  auto server = ControlServer::Start("127.0.0.1:0", recorder, &error);
  ASSERT_TRUE(server) << error;
  ASSERT_NE(server->port(), 0);
  ControlClient client(server->port());
  ASSERT_TRUE(client.connected());

  EXPECT_EQ(client.Ask("PING"), "OK");
  EXPECT_EQ(client.Ask("START 2001 " + (dir / "a.wav")), "ERR -9 not logged in to the recorder");
  EXPECT_EQ(client.Ask("LOGIN PQTalSvr"), "OK");
  EXPECT_EQ(client.Ask("START 2001 " + (dir / "no/such/dir.wav")),
            "ERR -10 the audio file could not be created");
  EXPECT_EQ(client.Ask("START 2001"), "ERR -4 invalid extension or audio file name");
  EXPECT_EQ(client.Ask("DANCE"), "ERR -1 the recorder does not know this request");

  // A file name with spaces is the rest of the line; CRLF is accepted.
  std::string answer = client.Ask("START 2001 " + (dir / "with space.wav") + "\r");
  ASSERT_EQ(answer.rfind("OK ", 0), 0u) << answer;
  std::string id = answer.substr(3);
  EXPECT_TRUE(fs::exists(dir / "with space.wav"));
  EXPECT_EQ(client.Ask("STATUS"), "OK 1 0 0");
  EXPECT_EQ(client.Line(), "REC " + id + " 2001 0 " + (dir / "with space.wav"));
  EXPECT_EQ(client.Ask("STOP " + id), "OK");
  EXPECT_EQ(client.Ask("STOP " + id), "ERR -5 no recording with this ID");
  EXPECT_EQ(client.Ask("STOP x1"), "ERR -4 invalid extension or audio file name");
  EXPECT_EQ(client.Ask("STOP 99999999999"), "ERR -4 invalid extension or audio file name");
  Wav wav = ReadWav(dir / "with space.wav");
  EXPECT_TRUE(wav.ok);
  EXPECT_EQ(wav.channels, 2);

  // Login is per connection; an over-long line ends the connection.
  ControlClient other(server->port());
  EXPECT_EQ(other.Ask("STATUS"), "ERR -9 not logged in to the recorder");
  other.Send(std::string(5000, 'x'));
  EXPECT_EQ(other.Line(), "ERR -1 the recorder does not know this request");
  EXPECT_EQ(other.Line(), "<closed>");
  EXPECT_EQ(client.Ask("QUIT"), "OK");
  EXPECT_EQ(client.Line(), "<closed>");
}

TEST(ProgramSettingsTest, CommandLineAndConfigurationFile) {
  ScratchDir dir;
  {
    std::ofstream config(dir / "recorder.conf");
    config << "# site settings\ninterface = eth1\nlisten = 0.0.0.0:6000\n"
              "phone = 2001 = 10.0.0.5\nmax-recordings = 50\nrealtime\n";
  }
  std::string config = dir / "recorder.conf";
  std::vector<std::string> args = {"pqtal-recorder", "--config", config, "--jitter-ms=300",
                                   "--listen", "127.0.0.1:0"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  ProgramSettings settings;
  bool help = false;
  std::string error;
  ASSERT_TRUE(ParseProgramSettings(static_cast<int>(argv.size()), argv.data(), &settings, &help,
                                   &error))
      << error;
  EXPECT_EQ(settings.interface, "eth1");
  EXPECT_EQ(settings.listen, "127.0.0.1:0");  // the command line wins
  EXPECT_EQ(settings.recorder.jitter_ms, 300);
  EXPECT_EQ(settings.recorder.max_recordings, 50u);
  EXPECT_TRUE(settings.realtime);
  EXPECT_EQ(IpAddressText(settings.recorder.phones.at("2001")), "10.0.0.5");

  struct Bad {
    std::vector<std::string> args;
    std::string error;
  };
  for (const Bad& bad : std::vector<Bad>{
           {{"--read", "x", "--interface", "lo"}, "give exactly one of --interface and --read"},
           {{}, "give exactly one of --interface and --read"},
           {{"--read", "x", "--jitter-ms", "5"}, "bad value for jitter-ms: 5"},
           {{"--read", "x", "--phone", "2001=nowhere"}, "not an IP address: nowhere"},
           {{"--read", "x", "--record", "2001"}, "option record wants EXTENSION=FILE"},
           {{"--read", "x", "--colour", "red"}, "unknown option colour"},
           {{"--config", dir / "missing.conf"}, "cannot read " + (dir / "missing.conf")},
       }) {
    std::vector<std::string> all = {"pqtal-recorder"};
    all.insert(all.end(), bad.args.begin(), bad.args.end());
    std::vector<char*> v;
    for (auto& a : all) v.push_back(a.data());
    ProgramSettings s;
    EXPECT_FALSE(ParseProgramSettings(static_cast<int>(v.size()), v.data(), &s, &help, &error));
    EXPECT_EQ(error, bad.error);
  }
}

// A call of `seconds` seconds between extension 2001 (440 Hz) and an
// outside number (1000 Hz), starting 50 ms into the capture.
void WriteToneCall(const std::string& path, int seconds) {
  SipParty agent{"2001", MakeEndpoint("10.0.0.10", 5060), MakeEndpoint("10.0.0.10", 40000)};
  SipParty other{"5551234", MakeEndpoint("10.0.1.10", 5060), MakeEndpoint("10.0.1.10", 50000)};
  CaptureWriter capture(path);
  int64_t base = 1700000000LL * 1000000;
  capture.Udp(base, agent.signalling, other.signalling,
              SipRequest("INVITE", "c1", agent, "a", other, "", 1, true));
  capture.Udp(base + 20000, other.signalling, agent.signalling,
              SipResponse(200, "INVITE", "c1", agent, "a", other, "b", 1, true));
  int packets = seconds * 50;
  for (int i = 0; i < packets; ++i) {
    int64_t t = base + 50000 + int64_t{i} * 20000;
    uint32_t ts = static_cast<uint32_t>(i) * 160;
    capture.Udp(t, agent.media, other.media,
                ToneRtp(0, static_cast<uint16_t>(i), ts, 1, 440, int64_t{i} * 160));
    capture.Udp(t + 1000, other.media, agent.media,
                ToneRtp(0, static_cast<uint16_t>(i), ts, 2, 1000, int64_t{i} * 160));
  }
  capture.Udp(base + 50000 + int64_t{packets} * 20000, agent.signalling, other.signalling,
              SipRequest("BYE", "c1", agent, "a", other, "b", 2, false));
}

// `program` (the recorder unless named) with `args`, killed when the test
// is done with it.
pqtal::platform::ChildProcess Program(std::vector<std::string> args,
                                      const char* program = PQTAL_RECORDER_PROGRAM) {
  args.insert(args.begin(), program);
  pqtal::platform::ChildProcess child(args);
  EXPECT_TRUE(child.started()) << child.start_error();
  return child;
}

uint16_t WaitForPort(const std::string& port_file) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(port_file);
    int port = 0;
    if (in >> port && port > 0) return static_cast<uint16_t>(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

void ExpectTones(const Wav& wav, int64_t frames) {
  for (int64_t from = 80; from + 800 <= frames; from += 800) {
    EXPECT_GT(TonePower(wav, 0, from, from + 800, 440), 20 * TonePower(wav, 0, from, from + 800, 1000))
        << from;
    EXPECT_GT(TonePower(wav, 1, from, from + 800, 1000), 20 * TonePower(wav, 1, from, from + 800, 440))
        << from;
  }
}

TEST(RecorderProgramTest, RecordsOnRequestAndStopCompletesTheFile) {
  ScratchDir dir;
  WriteToneCall(dir / "call.pcap", 2);
  auto program = Program({"--read", dir / "call.pcap", "--realtime", "--keep-running", "--listen",
                          "127.0.0.1:0", "--port-file", dir / "port", "--jitter-ms", "200"});
  uint16_t port = WaitForPort(dir / "port");
  ASSERT_NE(port, 0);
  ControlClient client(port);
  ASSERT_EQ(client.Ask("LOGIN test"), "OK");
  std::string answer = client.Ask("START 2001 " + (dir / "call.wav"));
  ASSERT_EQ(answer.rfind("OK ", 0), 0u) << answer;
  // Wait for the replay to reach the end (203 packets).
  for (int i = 0; i < 100; ++i) {
    std::string status = client.Ask("STATUS");
    client.Line();  // the recording's line
    if (status == "OK 1 0 203") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(client.Ask("STOP " + answer.substr(3)), "OK");
  Wav wav = ReadWav(dir / "call.wav");
  ASSERT_TRUE(wav.ok);
  EXPECT_GT(wav.frames, 8000 * 3 / 2);  // the start raced the first packets a little
  EXPECT_LE(wav.frames, 2 * 8000 + 160);
  ExpectTones(wav, wav.frames);

  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait().ExitCode(), 0);
}

TEST(RecorderProgramTest, KilledMidCallLeavesAReadableFile) {
  ScratchDir dir;
  WriteToneCall(dir / "call.pcap", 6);
  auto program = Program({"--read", dir / "call.pcap", "--realtime", "--listen", "127.0.0.1:0",
                          "--port-file", dir / "port", "--record", "2001=" + (dir / "call.wav")});
  ASSERT_NE(WaitForPort(dir / "port"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(3600));
  program.Signal(SIGKILL);
  program.Wait();
  Wav wav = ReadWav(dir / "call.wav");
  ASSERT_TRUE(wav.ok);
  // 3.5 s captured: all but the jitter window and the part not yet written
  // out is readable.
  EXPECT_GE(wav.frames, 8000);
  EXPECT_LT(wav.frames, 6 * 8000);
  ExpectTones(wav, wav.frames);
}

TEST(RecorderLiveTest, RecordsACallPlayedOnLoopback) {
  std::string error;
  if (!Capture::OpenLive("lo", 1, &error)) {
    GTEST_SKIP() << "live capture on lo needs root or CAP_NET_RAW (" << error << ")";
  }
  ScratchDir dir;
  auto program = Program({"--interface", "lo", "--listen", "127.0.0.1:0", "--port-file",
                          dir / "port", "--jitter-ms", "200"});
  uint16_t port = WaitForPort(dir / "port");
  ASSERT_NE(port, 0);
  ControlClient client(port);
  ASSERT_EQ(client.Ask("LOGIN test"), "OK");
  // An extension of this run only: other tests may play calls at the same time.
  std::string extension = "7" + std::to_string(::getpid());
  std::string answer = client.Ask("START " + extension + " " + (dir / "live.wav"));
  ASSERT_EQ(answer.rfind("OK ", 0), 0u) << answer;

  auto player = Program(
      {"--extension", extension, "--seconds", "2", "--agent", "127.0.0.1", "--other", "127.0.0.2"},
      PQTAL_SIPCALL_PROGRAM);
  ASSERT_EQ(player.Wait().ExitCode(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(client.Ask("STOP " + answer.substr(3)), "OK");
  Wav wav = ReadWav(dir / "live.wav");
  ASSERT_TRUE(wav.ok);
  EXPECT_NEAR(wav.frames, 2 * 8000, 400);
  ExpectTones(wav, wav.frames);
}

TEST(RecorderProgramTest, BadOptionsEndWithUsage) {
  auto program = Program({"--interface"});
  EXPECT_EQ(program.Wait().ExitCode(), 2);
}

}  // namespace
}  // namespace pqtal::recorder
