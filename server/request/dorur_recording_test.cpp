// Recording control against both engines: starts with their heartbeats,
// the two limits, the audio file names, the recording client's failures,
// stops, deletes and the stop of all recordings. The recording client is a
// library of the tests that writes the files it is asked for; the free
// space comes from a source the tests set.

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "common/string/format.h"
#include "platform/disk_space.h"
#include "server/core/directory_reader.h"
#include "server/persistence/db/pqtal_db.h"
#include "server/request/dorur_crit_section.h"
#include "server/request/recording_client_loader.h"
#include "testing/capturing_log.h"
#include "testing/db_test_support.h"
#include "testing/log_test_util.h"
#include "testing/odbc_test_support.h"

using BvkStd::BWString;
using BvkStd::Format;
using pqtal::testing::CapturingLog;

// Reads the active recordings, which only the core itself changes.
class CDorurCritSectionTestAccess {
 public:
  static std::map<BWString, pqtal::ActiveRecording> map(CDorurCritSection& core) {
    std::lock_guard<std::recursive_mutex> hold(core.lock_);
    return core._TALActiveRecordingsMap;
  }
  static void setHeartbeat(CDorurCritSection& core, const BWString& extension, uint32_t time) {
    std::lock_guard<std::recursive_mutex> hold(core.lock_);
    core._TALActiveRecordingsMap.at(extension).lastHeartbeat = time;
  }
};

namespace {

namespace fs = std::filesystem;
using Access = CDorurCritSectionTestAccess;

constexpr char16_t kStart[] = u"CDorurCritSection::startRecording";
constexpr char16_t kStop[] = u"CDorurCritSection::stopRecording";
constexpr char16_t kDisk[] = u"CDorurCritSection::checkHarddriveFreespace";
constexpr uint64_t kMB = 1048576;

// What the tests look for in the capturing log: the MAJOR and INFO events
// as "<code> <message>", and DEBUG lines.
bool hasEvent(const CapturingLog& log, const std::string& event) {
  const std::vector<std::string> events = log.EventTexts({"MAJOR", "INFO"});
  return std::find(events.begin(), events.end(), event) != events.end();
}
bool hasEventCode(const CapturingLog& log, const std::string& code) {
  for (const std::string& e : log.EventTexts({"MAJOR", "INFO"})) {
    if (e.rfind(code + " ", 0) == 0) return true;
  }
  return false;
}
bool has(const CapturingLog& log, const std::u16string& label, const std::string& message) {
  const std::vector<std::string> messages = log.DebugMessages(label);
  return std::find(messages.begin(), messages.end(), message) != messages.end();
}

// Free space the tests choose; a query that fails when `fails` is set.
class FixedDiskSpace final : public pqtal::platform::DiskSpaceSource {
 public:
  bool Query(const std::string& /*path*/, pqtal::platform::DiskSpace* space) const override {
    if (fails) {
      errno = EIO;
      return false;
    }
    space->free_bytes = freeBytes;
    space->available_bytes = freeBytes;
    space->total_bytes = 1000 * kMB;
    return true;
  }
  bool fails = false;
  uint64_t freeBytes = 500 * kMB;
};

// A directory that answers "Config Root Path" with `root` (empty: fails).
class FixedDirectory final : public pqtal::DirectoryReader {
 public:
  BWString readString(const BWString& application, const BWString& key,
                      const BWString& defaultValue, BWString& error) override {
    if (application == u"DIZ Oredavo" && key == u"Config Root Path" && !root.empty()) {
      return root;
    }
    error = u"no such entry";
    return defaultValue;
  }
  int32_t readNumber(const BWString&, const BWString&, int32_t defaultValue, BWString&) override {
    return defaultValue;
  }
  BWString lookupAgentName(const BWString& agentID) override { return agentID; }
  BWString root;
};

class DorurRecordingTest : public db_test::QueuedDbTest {
 protected:
  void SetUp() override {
    log_.SetRange(u"1-9");
    ASSERT_NO_FATAL_FAILURE(QueuedDbTest::SetUp());
    db_test::emptyLogTables(db_);
    globals_.setDatabase(&db_);
    std::string error;
    std::shared_ptr<pqtal::RecordingClientLibrary> library =
        pqtal::RecordingClientLibrary::Load("PQVoIPMonClientRecFiles.dll", &error);
    ASSERT_TRUE(library) << error;
    globals_.setRecordingClient({library, true, 1});
    audio_ = fs::path(scratch_.path()) / "AudioFiles";
    fs::create_directory(audio_);
    setLimits(-1, 100);
    core_.setDiskSpaceSource(&disk_);
  }

  void setLimits(int32_t maxRecordings, int32_t diskMB) {
    RecordingSettings settings;
    settings.audioDirectory = BWString(audio_.string());
    settings.maxConcurrentRecordings = maxRecordings;
    settings.diskSpaceLimitMB = diskMB;
    globals_.setRecordingSettings(settings);
  }

  short start(uint32_t globalID, const BWString& extension, int32_t userType = 1) {
    return core_.startRecording(globalID, u"Anna", userType, u"Team A", extension, u"init", 2);
  }

  // The recording log's rows of `globalID` as (record ID, stop time,
  // file, save flag), in record ID order.
  db_test::Rows rows(uint32_t globalID) {
    return select(Format(
        u"SELECT dnRecordID, dnRecordStopTime, dcAudioFileName, dfAudioFileSaveFlag "
        u"FROM PQTalRecordLog WHERE dnGlobalID = %u ORDER BY dnRecordID",
        globalID));
  }

  std::vector<fs::path> audioFiles() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(scratch_.path())) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
  }

  BvkStd::testing::ScratchDir scratch_;
  fs::path audio_;
  FixedDiskSpace disk_;
  ServerGlobals globals_;
  CDorurCritSection core_{globals_};
};

// ---- Starts and heartbeats ----

TEST_P(DorurRecordingTest, StartWritesTheFileTheRowAndTheEntry) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
  ASSERT_EQ(start(7, u"4711", 3), 0);
  const auto map = Access::map(core_);
  ASSERT_EQ(map.size(), 1u);
  const pqtal::ActiveRecording& r = map.at(u"4711");
  EXPECT_EQ(r.globalID, 7u);
  EXPECT_EQ(r.recordID, 100u);
  EXPECT_EQ(r.userName, u"Anna");
  EXPECT_GE(r.recordStartTime, before);

  const db_test::Rows row = rows(7);
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0][0], u"100");
  EXPECT_EQ(row[0][1], u"0");
  const std::string file = row[0][2].ToUTF8();
  EXPECT_TRUE(fs::exists(file)) << file;
  // <directory>/<yyyymmddhhmmss><user type><extension>.wav, local time.
  const time_t t = r.recordStartTime;
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  EXPECT_EQ(file, (audio_ / (std::string(stamp) + "34711.wav")).string());
  EXPECT_TRUE(has(log_, kStart, "audio file name=(" + file + ")\n"));
  EXPECT_TRUE(has(log_, kStart, "End. returnCode: 0.\n"));
}

TEST_P(DorurRecordingTest, RepeatedStartIsAHeartbeatAndANewCallReplacesTheOld) {
  ASSERT_EQ(start(1, u"4711"), 0);
  Access::setHeartbeat(core_, u"4711", 1000);
  const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
  EXPECT_EQ(start(1, u"4711"), 0);
  auto map = Access::map(core_);
  EXPECT_GE(map.at(u"4711").lastHeartbeat, before);
  EXPECT_TRUE(has(log_, kStart, "Already recording extension {4711}, Agent {Anna} with GID:1 "
                               "RID:100\n"));
  EXPECT_EQ(rows(1).size(), 1u) << "a heartbeat adds no row";

  // Another call on the same extension, in the same second: the first
  // recording ends with its stop time, its file is kept, the new one gets
  // a name of its own.
  ASSERT_EQ(start(2, u"4711"), 0);
  map = Access::map(core_);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at(u"4711").globalID, 2u);
  const db_test::Rows first = rows(1);
  const db_test::Rows second = rows(2);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(first[0][1], u"0") << "stop time written";
  EXPECT_EQ(second[0][1], u"0");
  EXPECT_TRUE(fs::exists(first[0][2].ToUTF8()));
  EXPECT_TRUE(fs::exists(second[0][2].ToUTF8()));
  EXPECT_EQ(audioFiles().size(), 2u);
}

TEST_P(DorurRecordingTest, SameNameInTheSameSecondGetsASuffix) {
  // Two extensions whose names collide with user types 1 and 12:
  // "...1" + "24711" and "...12" + "4711"; and the same extension twice.
  ASSERT_EQ(start(1, u"24711", 1), 0);
  ASSERT_EQ(start(2, u"4711", 12), 0);
  ASSERT_EQ(start(3, u"4711", 12), 0);
  std::set<std::string> names;
  for (uint32_t gid : {1u, 2u, 3u}) {
    const db_test::Rows row = rows(gid);
    ASSERT_EQ(row.size(), 1u);
    const std::string file = row[0][2].ToUTF8();
    EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(fs::path(file).parent_path(), audio_);
    EXPECT_EQ(fs::path(file).extension(), ".wav");
    names.insert(file);
  }
  // Starts in one second give three different names; across a second
  // boundary they differ anyway.
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(audioFiles().size(), 3u);
}

// ---- Limits ----

TEST_P(DorurRecordingTest, ConcurrencyLimitRefusesWithoutFileOrRow) {
  setLimits(1, 100);
  ASSERT_EQ(start(1, u"100"), 0);
  EXPECT_EQ(start(2, u"200"), -40);
  EXPECT_TRUE(hasEvent(log_, "DORUR230 Maximum number of concurrent recordings of 1 has been "
                            "reached.\n"));
  EXPECT_TRUE(rows(2).empty());
  EXPECT_EQ(audioFiles().size(), 1u);
  EXPECT_EQ(Access::map(core_).size(), 1u);
  // The heartbeat of the running one still passes.
  EXPECT_EQ(start(1, u"100"), 0);
}

TEST_P(DorurRecordingTest, FreeSpaceFloorIsInclusiveAndAFullDiskEndsTheHeartbeat) {
  disk_.freeBytes = 100 * kMB;  // exactly the limit
  ASSERT_EQ(start(1, u"100"), 0);
  EXPECT_TRUE(has(log_, kDisk, "Server Harddrive Status --> Total disk space: 1000 MB, Free "
                              "space: 100 MB, FreeBytesToCaller: 100 MB, Percentage free: 10 %\n"));

  disk_.freeBytes = 99 * kMB;
  EXPECT_EQ(start(2, u"200"), -41);
  EXPECT_TRUE(hasEvent(log_, "DORUR231 Maximum harddisk size limit of 100 MB has been reached.\n"));
  EXPECT_TRUE(has(log_, kDisk, "Recording harddrive capacity reached (100 MB), recording "
                              "disabled...\n"));
  EXPECT_TRUE(rows(2).empty());

  // The heartbeat on the full disk stops the running recording.
  EXPECT_EQ(start(1, u"100"), -41);
  EXPECT_TRUE(Access::map(core_).empty());
  const db_test::Rows row = rows(1);
  ASSERT_EQ(row.size(), 1u);
  EXPECT_NE(row[0][1], u"0");

  // An unreadable disk does not block recording; the unset limit does.
  disk_.fails = true;
  EXPECT_EQ(start(3, u"300"), 0);
  EXPECT_TRUE(log_.HasDebugLine(kDisk, u"Call to GetDiskFreeSpaceEx failed with return code = "));
  disk_.fails = false;
  setLimits(-1, -1);
  disk_.freeBytes = 1000 * kMB;
  EXPECT_EQ(start(4, u"400"), -41);
}

// ---- The recording client and the recording log failing ----

TEST_P(DorurRecordingTest, ClientFailuresAnswerMinus18) {
  EXPECT_EQ(start(1, u"busy1"), -18);
  EXPECT_TRUE(has(log_, kStart, "VoIP Monitor Error = {-7:recorder busy}\n"));

  fs::remove_all(audio_);
  EXPECT_EQ(start(2, u"4711"), -18);
  EXPECT_TRUE(hasEventCode(log_, "DORUR226"));
  fs::create_directory(audio_);

  globals_.setRecordingClient({});
  EXPECT_EQ(start(3, u"4711"), -18);
  EXPECT_TRUE(log_.HasDebugLine(kStart, u"The VoIP Monitor client is not loaded"));
  EXPECT_EQ(core_.stopRecording(3), -20);
  EXPECT_TRUE(Access::map(core_).empty());
  EXPECT_TRUE(rows(1).empty());
  EXPECT_TRUE(rows(2).empty());
  EXPECT_TRUE(rows(3).empty());
  EXPECT_TRUE(audioFiles().empty());
}

TEST_P(DorurRecordingTest, SlowClientCallIsLogged) {
  ASSERT_EQ(start(1, u"slow1"), 0);
  EXPECT_TRUE(log_.HasDebugLine(kStart, u"Recording client call pqvmsRecStart took "));
}

TEST_P(DorurRecordingTest, FailedRecordLogInsertLeavesNoEntryAndNoFile) {
  // A database object that never connected: every statement fails.
  PQTalDB unconnected(u"PQTalNoSuchSource", odbc_test::configFile());
  globals_.setDatabase(&unconnected);
  EXPECT_EQ(start(1, u"4711"), -14);
  EXPECT_TRUE(Access::map(core_).empty());
  EXPECT_TRUE(audioFiles().empty());
  globals_.setDatabase(&db_);
}

// ---- Extensions that cannot be part of a file name ----

TEST_P(DorurRecordingTest, ExtensionsThatWouldLeaveTheDirectoryAreRefused) {
  struct Case {
    std::u16string extension;
    const char* logged;  // as the event names it
  };
  const Case kCases[] = {
      {u"../../etc/x", "../../etc/x"},
      {u"a/b", "a/b"},
      {u"..\\x", "..\\x5cx"},
      {std::u16string(u"47\0/x", 5), "47\\x00/x"},
      {u"47\n11", "47\\x0a11"},
      {u"47\x7f", "47\\x7f"},
  };
  for (const Case& c : kCases) {
    log_.Clear();
    EXPECT_EQ(start(1, BWString(c.extension)), -18) << c.logged;
    EXPECT_TRUE(hasEvent(log_, std::string("DORUR238 Refused to record extension \"") + c.logged +
                              "\": it cannot be part of an audio file name.\n"))
        << c.logged;
  }
  EXPECT_TRUE(audioFiles().empty());
  EXPECT_TRUE(rows(1).empty());
  // Dots without a separator stay a plain name inside the directory.
  ASSERT_EQ(start(2, u".."), 0);
  ASSERT_EQ(audioFiles().size(), 1u);
  EXPECT_EQ(audioFiles()[0].parent_path(), audio_);
}

// ---- The audio directory from the directory ----

TEST_P(DorurRecordingTest, UnsetAudioDirectoryComesFromTheDirectory) {
  RecordingSettings settings = globals_.recordingSettings();
  settings.audioDirectory.clear();
  globals_.setRecordingSettings(settings);

  // No answer: DORUR203, and without a directory nothing is recorded.
  FixedDirectory directory;
  globals_.setDirectoryReader(&directory);
  EXPECT_EQ(start(1, u"4711"), -18);
  EXPECT_TRUE(hasEvent(log_, "DORUR203 Unable to read App:  DIZ Oredavo, Key:  Config Root Path, "
                            "from LDAP:  no such entry\n"));
  EXPECT_TRUE(audioFiles().empty());

  directory.root = BWString(scratch_.path());
  EXPECT_EQ(start(1, u"4711"), 0);
  EXPECT_TRUE(hasEvent(log_, "DORUR305 " + audio_.string() + "\n"));
  EXPECT_EQ(globals_.recordingSettings().audioDirectory, BWString(audio_.string()));
  ASSERT_EQ(audioFiles().size(), 1u);
  EXPECT_EQ(audioFiles()[0].parent_path(), audio_);
  globals_.setDirectoryReader(nullptr);
}

// ---- Stops, deletes, saves ----

TEST_P(DorurRecordingTest, StopOfAnUnknownCallChangesNothing) {
  ASSERT_EQ(start(1, u"4711"), 0);
  EXPECT_EQ(core_.stopRecording(99), -20);
  EXPECT_EQ(Access::map(core_).size(), 1u);
  EXPECT_EQ(rows(1)[0][1], u"0");
  EXPECT_EQ(core_.stopRecording(1), 0);
  EXPECT_TRUE(has(log_, kStop, "FOUND globalID=1\n"));
  EXPECT_TRUE(Access::map(core_).empty());
  EXPECT_NE(rows(1)[0][1], u"0");
  EXPECT_EQ(core_.stopRecording(1), -20);
}

TEST_P(DorurRecordingTest, DeleteRecordingRemovesUnsavedFilesOnly) {
  for (const char16_t* extension : {u"1", u"2", u"3"}) {
    ASSERT_EQ(start(5, extension), 0);
  }
  const uint32_t startTime = Access::map(core_).at(u"2").recordStartTime;
  core_.stopAllRecordings();
  ASSERT_EQ(core_.saveRecording(5, static_cast<int32_t>(startTime), 101, 1), 0);
  runQueued();
  db_test::Rows row = rows(5);
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(row[1][3], u"1");

  // One recording by its ID, a saved one skipped, then all of the call.
  EXPECT_EQ(core_.deleteRecording(5, 100), 0);
  EXPECT_FALSE(fs::exists(row[0][2].ToUTF8()));
  EXPECT_TRUE(fs::exists(row[2][2].ToUTF8()));
  EXPECT_EQ(core_.deleteRecording(5, 101), 0);
  EXPECT_TRUE(fs::exists(row[1][2].ToUTF8()));
  EXPECT_EQ(core_.deleteRecording(5, 4294967295u), 0);
  EXPECT_TRUE(fs::exists(row[1][2].ToUTF8()));
  EXPECT_FALSE(fs::exists(row[2][2].ToUTF8()));
  EXPECT_TRUE(has(log_, u"CDorurCritSection::deleteRecording",
                       std::string("skipping audio file=(") + row[1][2].ToUTF8() + "), save=1(Y)\n"));
  EXPECT_EQ(rows(5).size(), 3u) << "rows stay";
  EXPECT_EQ(core_.deleteRecording(77, 4294967295u), 0);
}

TEST_P(DorurRecordingTest, StopAllRecordingsWritesEveryStopTime) {
  for (uint32_t gid : {1u, 2u, 3u}) {
    ASSERT_EQ(start(gid, BWString(Format(u"%u", 4710 + gid))), 0);
  }
  core_.stopAllRecordings();
  EXPECT_TRUE(Access::map(core_).empty());
  for (uint32_t gid : {1u, 2u, 3u}) {
    const db_test::Rows row = rows(gid);
    ASSERT_EQ(row.size(), 1u);
    EXPECT_NE(row[0][1], u"0") << gid;
  }
}

TEST_P(DorurRecordingTest, DeleteCallAndTheHeartbeatCheckStopRecordings) {
  ASSERT_EQ(start(1, u"100"), 0);
  ASSERT_EQ(start(2, u"200"), 0);
  EXPECT_EQ(core_.deleteCall(1), 0);
  EXPECT_EQ(Access::map(core_).count(u"100"), 0u);
  core_.cleanupRecordingHB(static_cast<uint32_t>(std::time(nullptr)) + 900);
  EXPECT_TRUE(Access::map(core_).empty());
  EXPECT_NE(rows(2)[0][1], u"0");
}

TEST_P(DorurRecordingTest, ResetVoIPAnswersZero) {
  EXPECT_EQ(core_.resetVoIP(), 0);
  EXPECT_TRUE(has(log_, u"CDorurCritSection::resetVoIP", "TALVEN already logged into VoIP\n"));
  globals_.setRecordingClient({});
  EXPECT_EQ(core_.resetVoIP(), 0);
  EXPECT_TRUE(has(log_, u"CDorurCritSection::resetVoIP", "Resetting VoIP login...\n"));
}

INSTANTIATE_TEST_SUITE_P(Engines, DorurRecordingTest,
                         ::testing::Values("PQTalOdbcSqlite", "PQTalOdbcPg"));

}  // namespace
