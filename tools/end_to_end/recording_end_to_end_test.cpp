// Recording calls end to end: the PQTalSvr program as a child process with
// the directory (a private slapd, after which the server loads its recording
// client), the recording client library of this build and pqtal-recorder
// capturing live on loopback. This test is the desktop: over IIOP it starts,
// refreshes, stops, keeps and deletes recordings while pqtal-sipcall plays
// calls to the recorded extension; the audio files are read back with
// libsndfile, and the recorder's own view comes from its control protocol.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "components/recorder/test_calls.h"
#include "platform/process/child_process.h"
#include "testing/server_directory_test_util.h"

namespace pqtal::host_testing {
namespace {

using BvkStd::testing::FileExists;
using BvkStd::testing::ReadFile;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using recorder::testing::ControlClient;
using recorder::testing::ReadWav;
using recorder::testing::TonePower;
using recorder::testing::Wav;

constexpr CORBA::ULong kEveryRecording = 4294967295u;

// A child program with its standard output and error in a file; killed
// when still running at the end of the test.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& output)
      : output_(output),
        child_(argv, pqtal::platform::ChildOptions()
                         .WithOutput(pqtal::platform::ChildStream::File(output, true))
                         .WithErrors(pqtal::platform::ChildStream::SameAsOut())) {
    EXPECT_TRUE(child_.started()) << child_.start_error();
  }
  ~Child() {
    if (!child_.running()) return;
    child_.Signal(SIGTERM);
    child_.WaitFor(10s);  // still running then: the owner kills and reaps it
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool running() { return child_.running() && !child_.WaitFor(0ms).has_value(); }
  // The exit code (128 + signal), or -1 when still running after `limit`.
  int waitFor(std::chrono::seconds limit = kPatience) {
    if (!child_.running()) return child_.status() ? child_.status()->ShellCode() : -1;
    const std::optional<pqtal::platform::ChildStatus> status = child_.WaitFor(limit);
    return status ? status->ShellCode() : -1;
  }
  std::string output() const { return FileExists(output_) ? ReadFile(output_) : std::string(); }

 private:
  std::string output_;
  pqtal::platform::ChildProcess child_;
};

// The .wav files of a directory.
std::vector<std::string> audioFiles(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0) names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The frames the recorder holds for its recording of `extension`, or -1
// when it records none.
int64_t recordedFrames(ControlClient& control, const std::string& extension) {
  const std::string status = control.Ask("STATUS");
  int recordings = 0;
  if (std::sscanf(status.c_str(), "OK %d", &recordings) != 1) return -1;
  int64_t frames = -1;
  for (int i = 0; i < recordings; ++i) {
    std::istringstream line(control.Line());
    std::string rec, id, ext;
    int64_t held = 0;
    if (line >> rec >> id >> ext >> held && ext == extension) frames = held;
  }
  return frames;
}

// One recording-log row as getRecordLog returns it.
struct Row {
  CORBA::Long startTime = 0, stopTime = 0, recordID = 0, saveFlag = 0;
  std::string audioFile, userName, userTeam, initiatorID;
  CORBA::ULong initiatorType = 0;
};

std::vector<Row> recordLog(dorurInterface_ptr server, CORBA::ULong globalID) {
  RecordLogList_var records;
  std::vector<Row> rows;
  const short result = server->getRecordLog(globalID, 0, text(u""), -1, records.out());
  if (result != 0) return rows;
  for (CORBA::ULong i = 0; i < records->length(); ++i) {
    const RecordLogRecord& r = records[i];
    Row row;
    row.startTime = r.recordStartTime;
    row.stopTime = r.recordStopTime;
    row.recordID = r.recordID;
    row.saveFlag = r.audioFileSaveFlag;
    row.audioFile = pqtal::FromWideText(r.audioFile).Narrow();
    row.userName = pqtal::FromWideText(r.userName).Narrow();
    row.userTeam = pqtal::FromWideText(r.userTeam).Narrow();
    row.initiatorID = pqtal::FromWideText(r.initiatorID).Narrow();
    row.initiatorType = r.initiatorType;
    rows.push_back(row);
  }
  return rows;
}

// The single row of `globalID` once `done` holds for it (the recording log
// is written by the server's statement writer, a moment after the answer).
Row waitForRow(dorurInterface_ptr server, CORBA::ULong globalID,
               const std::function<bool(const Row&)>& done) {
  Row found;
  EXPECT_TRUE(waitUntil([&] {
    const std::vector<Row> rows = recordLog(server, globalID);
    if (rows.size() != 1 || !done(rows[0])) return false;
    found = rows[0];
    return true;
  })) << "recording-log row of global ID " << globalID;
  return found;
}

short start(dorurInterface_ptr server, CORBA::ULong globalID, const std::string& extension) {
  return server->startRecording(globalID, text(u"Anna Berg"), 1, text(u"sales"),
                                pqtal::ToWideText(BvkStd::BWString(extension)), text(u"sup7"),
                                2);
}

class ServerRecordingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { slapd_ = new Slapd(); }
  static void TearDownTestSuite() {
    delete slapd_;
    slapd_ = nullptr;
  }

  // An installation whose directory client points at this program's slapd,
  // with the audio directory and the limits in the registry (1 MB must stay
  // free: any scratch file system has that).
  static void prepare(ServerWorld& world, int maxRecordings) {
    mkdir(world.path("db").c_str(), 0755);
    world.createSchema();
    slapd_->configure(world);
    world.setString(kSetupKey, "Audio Directory", audioDirectory(world));
    world.setDword(kSetupKey, "Maximum Concurrent Recordings", maxRecordings);
    world.setDword(kSetupKey, "Maximum Recording Harddrive Space Limit", 1);
  }
  static std::string audioDirectory(const ServerWorld& world) {
    return world.path("install/audio");
  }

  // pqtal-recorder capturing on loopback, its files confined to the
  // installation's audio directory; its control port, or 0 when it could
  // not start (see capturing()).
  static int startRecorder(ServerWorld& world, std::unique_ptr<Child>& recorder) {
    const std::string portFile = world.path("recorder.port");
    recorder = std::make_unique<Child>(
        std::vector<std::string>{PQTAL_RECORDER_PROGRAM, "--interface", "lo", "--listen",
                                 "127.0.0.1:0", "--port-file", portFile, "--audio-root",
                                 audioDirectory(world), "--jitter-ms", "200"},
        world.path("recorder.out"));
    int port = 0;
    waitUntil([&] {
      std::ifstream(portFile) >> port;
      return port > 0 || !recorder->running();
    });
    return port;
  }

  // False when the recorder ended because it may not capture on loopback
  // here (live capture needs root or CAP_NET_RAW).
  static bool capturing(Child& recorder) {
    return recorder.output().find("cannot capture from lo") == std::string::npos;
  }

  // The server's environment: the recording client of this build, pointed
  // at the recorder, and a short pause before the directory registration.
  static std::vector<std::string> serverEnv(int recorderPort,
                                            const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = {
        "PQTAL_DIRECTORY_RETRY_MS=200", std::string("LD_LIBRARY_PATH=") + PQTAL_CLIENT_DIR,
        "PQVMS_RECORDER_ADDRESS=127.0.0.1:" + std::to_string(recorderPort),
        "PQVMS_TIMEOUT_MS=5000", "LDAPNOINIT=1"};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  // True once the server has logged in to the recorder.
  static bool recordingClientReady(const ServerWorld& world) {
    return waitUntil(
        [&] { return world.countEvents("Connected to VoIP Monitor server.") == 1; });
  }

  // An extension of this test program only: other tests may play calls on
  // loopback at the same time, and the recorder sees them all.
  static std::string extension(int n) { return std::to_string(n) + std::to_string(getpid()); }

  static Slapd* slapd_;
};

Slapd* ServerRecordingTest::slapd_ = nullptr;

TEST_F(ServerRecordingTest, RecordsAPlayedCallThenKeepsAndDeletesRecordings) {
  ServerWorld world("1-5");
  prepare(world, 4);
  std::unique_ptr<Child> recorder;
  const int recorderPort = startRecorder(world, recorder);
  if (recorderPort == 0 && !capturing(*recorder)) GTEST_SKIP() << recorder->output();
  ASSERT_GT(recorderPort, 0) << recorder->output();
  ServerProcess server(world, serverEnv(recorderPort));
  dorurInterface_var desktop = server.client();
  ASSERT_FALSE(CORBA::is_nil(desktop));
  ASSERT_TRUE(recordingClientReady(world)) << server.output() << logText(world);

  // A call recorded from start to stop, refreshed by a heartbeat.
  const std::string agent = extension(6);
  const CORBA::ULong played = nextGlobalID(desktop);
  ASSERT_EQ(start(desktop, played, agent), 0) << logText(world);
  ASSERT_EQ(start(desktop, played, agent), 0);
  const std::string heartbeat = "Already recording extension {" + agent +
                                "}, Agent {Anna Berg} with GID:" + std::to_string(played) +
                                " RID:";
  EXPECT_TRUE(waitUntil([&] { return count(logText(world), heartbeat) == 1; }))
      << logText(world);
  const Row started = waitForRow(desktop, played, [](const Row&) { return true; });
  const std::string file = started.audioFile;
  EXPECT_THAT(file, MatchesRegex(audioDirectory(world) + "/[0-9]{14}1" + agent + "\\.wav"));
  EXPECT_TRUE(FileExists(file));
  EXPECT_EQ(started.stopTime, 0);
  EXPECT_EQ(started.userName, "Anna Berg");
  EXPECT_EQ(started.userTeam, "sales");
  EXPECT_EQ(started.initiatorID, "sup7");
  EXPECT_EQ(started.initiatorType, 2u);

  Child player({PQTAL_SIPCALL_PROGRAM, "--extension", agent, "--seconds", "2", "--agent",
                "127.0.0.1", "--other", "127.0.0.2"},
               world.path("sipcall.out"));
  ASSERT_EQ(player.waitFor(), 0) << player.output();
  // The recorder has heard the whole call once its recording holds two
  // seconds of audio (STATUS: one "REC id extension frames file" line per
  // recording).
  ControlClient control(static_cast<uint16_t>(recorderPort));
  ASSERT_EQ(control.Ask("LOGIN e2e"), "OK");
  EXPECT_TRUE(waitUntil([&] { return recordedFrames(control, agent) >= 2 * 8000 - 320; }, 30s))
      << recordedFrames(control, agent) << " frames\n" << recorder->output();
  ASSERT_EQ(desktop->stopRecording(played), 0);
  EXPECT_EQ(desktop->stopRecording(played), -20) << "no longer recording";

  const Row stopped = waitForRow(desktop, played, [](const Row& r) { return r.stopTime != 0; });
  EXPECT_EQ(stopped.audioFile, file);
  EXPECT_GE(stopped.stopTime, stopped.startTime);
  const Wav audio = ReadWav(file);
  ASSERT_TRUE(audio.ok) << file;
  EXPECT_EQ(audio.channels, 2);
  EXPECT_EQ(audio.rate, 8000);
  EXPECT_NEAR(audio.frames, 2 * 8000, 400) << "two seconds played";
  // pqtal-sipcall's tones: 440 Hz from the agent (channel 1), 1000 Hz from
  // the other party (channel 2).
  for (int64_t from = 800; from + 800 <= audio.frames - 800; from += 4000) {
    EXPECT_GT(TonePower(audio, 0, from, from + 800, 440),
              20 * TonePower(audio, 0, from, from + 800, 1000))
        << from;
    EXPECT_GT(TonePower(audio, 1, from, from + 800, 1000),
              20 * TonePower(audio, 1, from, from + 800, 440))
        << from;
  }
  EXPECT_EQ(recordedFrames(control, agent), -1) << "the recorder's recording has ended";

  // Kept: the save flag is set, and deleting the call's recordings skips it.
  ASSERT_EQ(desktop->saveRecording(played, stopped.startTime, stopped.recordID, 1), 0);
  waitForRow(desktop, played, [](const Row& r) { return r.saveFlag == 1; });

  // A second call on the extension stops the first one's recording before
  // its own starts; in the same second the second file gets a name of its
  // own.
  const CORBA::ULong first = nextGlobalID(desktop);
  const CORBA::ULong second = nextGlobalID(desktop);
  ASSERT_EQ(start(desktop, first, agent), 0);
  ASSERT_EQ(start(desktop, second, agent), 0);
  const Row firstRow = waitForRow(desktop, first, [](const Row& r) { return r.stopTime != 0; });
  ASSERT_EQ(desktop->stopRecording(second), 0);
  const Row secondRow = waitForRow(desktop, second, [](const Row& r) { return r.stopTime != 0; });
  EXPECT_NE(firstRow.audioFile, secondRow.audioFile);
  for (const Row* row : {&firstRow, &secondRow}) {
    EXPECT_TRUE(FileExists(row->audioFile)) << row->audioFile;
    EXPECT_TRUE(ReadWav(row->audioFile).ok) << row->audioFile;
  }

  // Deleting removes unsaved files only, and never a row.
  ASSERT_EQ(desktop->deleteRecording(first, kEveryRecording), 0);
  ASSERT_EQ(desktop->deleteRecording(second, static_cast<CORBA::ULong>(secondRow.recordID)), 0);
  ASSERT_EQ(desktop->deleteRecording(played, kEveryRecording), 0);
  EXPECT_FALSE(FileExists(firstRow.audioFile));
  EXPECT_FALSE(FileExists(secondRow.audioFile));
  EXPECT_TRUE(FileExists(file)) << "a saved recording is kept";
  EXPECT_EQ(audioFiles(audioDirectory(world)).size(), 1u);
  for (CORBA::ULong id : {played, first, second}) EXPECT_EQ(recordLog(desktop, id).size(), 1u);

  // The audit command sees the same: the two rows whose files were
  // deleted, no file without a row (exit status 3: they differ).
  const std::string audit = world.path("audit.json");
  EXPECT_EQ(run({PQTAL_AUDIT_PROGRAM, "--dsn", "PQTalSvrDB", "--config",
                 world.path("install/config/PQTalSvr.cfg"), "--dir", audioDirectory(world),
                 "--json"},
                world.env(), audit),
            3)
      << ReadFile(audit);
  const std::string report = ReadFile(audit);
  EXPECT_THAT(report, HasSubstr("{\"filesWithoutRow\":[],\"rowsWithoutFile\":[{"));
  EXPECT_THAT(report, HasSubstr("\"path\":\"" + firstRow.audioFile + "\",\"globalID\":" +
                                    std::to_string(first)));
  EXPECT_THAT(report, HasSubstr("\"path\":\"" + secondRow.audioFile + "\",\"globalID\":" +
                                    std::to_string(second)));
  EXPECT_THAT(report, Not(HasSubstr(file)));

  server.type("Q\n");
  EXPECT_EQ(server.waitForExit(), 0) << server.output();
}

// The limit of concurrent recordings, and the end of the server stopping
// a running recording: as a service (SIGTERM) and in the foreground (Q).
TEST_F(ServerRecordingTest, LimitAndServerStopEndRunningRecordings) {
  struct Case {
    const char* name;
    const char* debugRange;  // with 5: the foreground
    bool service;
  };
  const Case cases[] = {{"service stop", "1-3", true}, {"foreground quit", "1-5", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerWorld world(c.debugRange);
    prepare(world, 1);
    std::unique_ptr<Child> recorder;
    const int recorderPort = startRecorder(world, recorder);
    if (recorderPort == 0 && !capturing(*recorder)) GTEST_SKIP() << recorder->output();
    ASSERT_GT(recorderPort, 0) << recorder->output();
    NotifySocket notify(world.path("notify"));
    std::vector<std::string> extra;
    if (c.service) extra.push_back(notify.variable());
    CORBA::ULong running = 0;
    {
      ServerProcess server(world, serverEnv(recorderPort, extra));
      dorurInterface_var desktop = server.client();
      ASSERT_FALSE(CORBA::is_nil(desktop));
      ASSERT_TRUE(recordingClientReady(world)) << server.output() << logText(world);

      running = nextGlobalID(desktop);
      ASSERT_EQ(start(desktop, running, extension(3)), 0) << logText(world);
      const CORBA::ULong refused = nextGlobalID(desktop);
      EXPECT_EQ(start(desktop, refused, extension(4)), -40);
      EXPECT_EQ(world.countEvents("Maximum number of concurrent recordings of 1 has been reached."),
                1);
      waitForRow(desktop, running, [](const Row&) { return true; });
      EXPECT_TRUE(recordLog(desktop, refused).empty());
      EXPECT_EQ(audioFiles(audioDirectory(world)).size(), 1u) << "no file for the refused start";

      if (c.service) {
        server.signal(SIGTERM);
      } else {
        server.type("Q\n");
      }
      EXPECT_EQ(server.waitForExit(), 0) << server.output();
    }
    // The stop time was written before the database disconnected, and the
    // recorder was told: its file is complete and readable.
    const std::string row = world.sql(
        "SELECT dnRecordStopTime >= dnRecordStartTime AND dnRecordStopTime > 0, dcAudioFileName "
        "FROM PQTalRecordLog WHERE dnGlobalID = " + std::to_string(running) + ";");
    ASSERT_THAT(row, MatchesRegex("1\\|.*\\.wav\n")) << logText(world);
    const std::string file = row.substr(2, row.size() - 3);
    EXPECT_TRUE(ReadWav(file).ok) << file;
    EXPECT_THAT(logText(world), Not(HasSubstr("VoIP Monitor Error")));
    EXPECT_EQ(world.countEvents("End of Server Main program"), 1);
  }
}

}  // namespace
}  // namespace pqtal::host_testing
