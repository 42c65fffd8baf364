// The core's housekeeping against both engines: the daily cleanup with its
// stored date (start-up and periodic calls, clock changes of
// Europe/Berlin on 2026-03-29 and 2026-10-25), audio file removal and the
// recording heartbeat check.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/string/format.h"
#include "testing/db_test_support.h"
#include "testing/log_test_util.h"
#include "server/persistence/db/pqtal_db.h"
#include "testing/odbc_test_support.h"
#include "testing/capturing_log.h"
#include "server/request/dorur_crit_section.h"

using BvkStd::BWString;
using BvkStd::Format;

// Places and removes active recordings, which only the recording control
// creates otherwise.
class CDorurCritSectionTestAccess {
 public:
  static void put(CDorurCritSection& core, const BWString& extension, uint32_t globalID,
                  uint32_t lastHeartbeat) {
    std::lock_guard<std::recursive_mutex> hold(core.lock_);
    pqtal::ActiveRecording& recording = core._TALActiveRecordingsMap[extension];
    recording.userExtension = extension;
    recording.globalID = globalID;
    recording.lastHeartbeat = lastHeartbeat;
  }
  static void clear(CDorurCritSection& core) {
    std::lock_guard<std::recursive_mutex> hold(core.lock_);
    core._TALActiveRecordingsMap.clear();
  }
};

namespace {

namespace fs = std::filesystem;

using db_test::local;
using db_test::setStoredDate;
using pqtal::testing::AsDefaultLog;
using pqtal::testing::CapturingLog;

// What the tests look for in the capturing log: the MINOR events as
// "<code> <message>", and DEBUG lines.
std::vector<std::string> minors(const CapturingLog& log) { return log.EventTexts({"MINOR"}); }
bool has(const CapturingLog& log, const std::u16string& label, const std::string& message) {
  const std::vector<std::string> messages = log.DebugMessages(label);
  return std::find(messages.begin(), messages.end(), message) != messages.end();
}

// The lines between taking and releasing the core lock, after checking
// that the lock lines frame them.
std::vector<std::string> insideLock(const std::vector<std::string>& lines) {
  const std::string trying = "Trying critical section for thread id ";
  const std::string left = "Left critical section for thread id ";
  if (lines.size() < 2 || lines.front().rfind(trying, 0) != 0 || lines.back().rfind(left, 0) != 0) {
    ADD_FAILURE() << "not framed by the lock lines";
    return lines;
  }
  return std::vector<std::string>(lines.begin() + 1, lines.end() - 1);
}

constexpr char16_t kDaily[] = u"CDorurCritSection::cleanupDaily";
constexpr char16_t kDelete[] = u"CDorurCritSection::deleteAudioFile";
constexpr char16_t kHeartbeat[] = u"CDorurCritSection::cleanupRecordingHB";

// Marks a file immutable for its lifetime, so that not even root can
// remove it (EPERM). ok() is false where the file system or the
// process's capabilities do not allow it.
class ImmutableFile {
 public:
  explicit ImmutableFile(const fs::path& path) : fd_(open(path.c_str(), O_RDONLY)) {
    int flags = 0;
    if (fd_ < 0 || ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return;
    flags |= FS_IMMUTABLE_FL;
    ok_ = ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ~ImmutableFile() {
    if (ok_) {
      int flags = 0;
      ioctl(fd_, FS_IOC_GETFLAGS, &flags);
      flags &= ~FS_IMMUTABLE_FL;
      ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    if (fd_ >= 0) close(fd_);
  }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = false;
};

// A scratch directory that also makes small audio files.
class AudioDir {
 public:
  fs::path path() const { return dir_.path(); }
  fs::path file(const std::string& name) const {
    const fs::path p = path() / name;
    std::ofstream(p) << "RIFF";
    return p;
  }

 private:
  BvkStd::testing::ScratchDir dir_;
};

class DorurHousekeepingTest : public db_test::QueuedDbTest {
 protected:
  static void SetUpTestSuite() {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }

  void SetUp() override {
    log_.SetRange(u"1-9");
    ASSERT_NO_FATAL_FAILURE(QueuedDbTest::SetUp());
    db_test::emptyLogTables(db_);  // results unchecked
    setStoredDate(db_, 0);
    globals_.setDatabase(&db_);
  }
  void TearDown() override { setStoredDate(db_, 0); }

  uint32_t storedDate() {
    uint32_t date = 0;
    EXPECT_EQ(db_.getLastCleanup(date), kOdbcSuccess);
    return date;
  }
  bool cacheKnows(const char16_t* user) {
    UserStatsResult stats;
    return globals_.cache().getUserStats(user, stats);
  }

  // Runs what the producers queued, the results unchecked.
  void runQueued() {
    for (const BWString& statement : queued_) db_.query(statement);
    queued_.clear();
  }

  size_t rows(const char16_t* table) {
    std::vector<BWString> row;
    std::lock_guard<std::recursive_mutex> guard(db_.lock());
    OdbcResult rc = db_.query(Format(u"SELECT COUNT(*) FROM %s", table), row);
    const size_t n = rc == kOdbcSuccess ? std::stoul(row[0].ToUTF8()) : 999;
    while (rc == kOdbcSuccess) rc = db_.query(u"", row);
    return n;
  }

  void insertRecording(uint32_t globalID, uint32_t startTime, int saveFlag,
                       const fs::path& file) {
    ASSERT_EQ(db_.query(Format(
                  u"INSERT INTO PQTalRecordLog (dnGlobalID, dnRecordStartTime, dnRecordStopTime, "
                  u"dnRecordWDay, dnRecordID, dcRecordUserName, dcRecordUserTeam, "
                  u"dcRecordInitiatorID, dnRecordInitiatorType, dcAudioFileName, "
                  u"dfAudioFileSaveFlag) VALUES (%u, %u, %u, 0, 1, 'n', 't', 'i', 0, %s, %d)",
                  globalID, startTime, startTime + 60,
                  BWString(u"'") + BWString(file.string()) + u"'", saveFlag)),
              kOdbcNoColumns);
  }

  // A core of this test's own, on a record of its own: nothing it leaves
  // behind reaches another test.
  ServerGlobals globals_;
  CDorurCritSection core_{globals_};
};

// ---- The daily cleanup and its stored date ----

TEST_P(DorurHousekeepingTest, StartupRunsTheCleanupOncePerCalendarDate) {
  setStoredDate(db_, 20261209);
  globals_.cache().addCall(u"yesterday", 1, u"team", 1, 0);
  const uint32_t morning = local(2026, 12, 10, 8, 30);
  core_.cleanupDaily(true, morning);
  EXPECT_EQ(db_.todayReference(), morning);
  EXPECT_EQ(storedDate(), 20261210u);
  EXPECT_FALSE(cacheKnows(u"yesterday")) << "the cache starts the day empty";
  EXPECT_TRUE(has(log_, kDaily, "deleteTime=" + std::to_string(morning) +
                                   "{12/10/2026 08:30:00}\n"));
  EXPECT_TRUE(has(log_, kDaily, "nextDeleteTime=20261210\n"));
  EXPECT_TRUE(has(log_, kDaily, "lastDeleteTime=20261209\n"));
  EXPECT_TRUE(has(log_, kDaily, "ODBC Return Code (0:success)\n"));

  // A restart later that day: only the reference moves.
  globals_.cache().addCall(u"today", 1, u"team", 1, 0);
  log_.Clear();
  const uint32_t afternoon = local(2026, 12, 10, 15);
  core_.cleanupDaily(true, afternoon);
  EXPECT_EQ(db_.todayReference(), afternoon);
  EXPECT_EQ(storedDate(), 20261210u);
  EXPECT_TRUE(cacheKnows(u"today"));
  const std::vector<std::string> lines = insideLock(log_.DebugMessages(kDaily));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "ENTRY\n");
  EXPECT_EQ(lines.back(), "End.\n");
  // deleteTime, nextDeleteTime, the read's code, lastDeleteTime; no more.
  EXPECT_EQ(lines.size(), 6u);
}

struct NightCase {
  const char* what;
  uint32_t now;           // the periodic call, shortly before midnight
  uint32_t storedBefore;  // the date the day's start-up cleanup stored
  uint32_t storedAfter;   // the following day
  uint32_t reference;     // the same time on the following day
  uint32_t restart;       // a restart just after midnight
};

TEST_P(DorurHousekeepingTest, PeriodicCallStartsTheFollowingCalendarDay) {
  const NightCase kCases[] = {
      {"ordinary day", local(2026, 12, 9, 23, 57), 20261209, 20261210,
       local(2026, 12, 10, 23, 57), local(2026, 12, 10, 0, 10)},
      {"eve of the 23-hour day", local(2026, 3, 28, 23, 57), 20260328, 20260329,
       local(2026, 3, 29, 23, 57), local(2026, 3, 29, 0, 10)},
      {"the 23-hour day", local(2026, 3, 29, 23, 57), 20260329, 20260330,
       local(2026, 3, 30, 23, 57), local(2026, 3, 30, 0, 10)},
      {"eve of the 25-hour day", local(2026, 10, 24, 23, 57), 20261024, 20261025,
       local(2026, 10, 25, 23, 57), local(2026, 10, 25, 0, 10)},
      {"the 25-hour day", local(2026, 10, 25, 23, 57), 20261025, 20261026,
       local(2026, 10, 26, 23, 57), local(2026, 10, 26, 0, 10)},
      {"new year's eve", local(2026, 12, 31, 23, 57), 20261231, 20270101,
       local(2027, 1, 1, 23, 57), local(2027, 1, 1, 0, 10)},
  };
  for (const NightCase& c : kCases) {
    setStoredDate(db_, c.storedBefore);
    core_.cleanupDaily(false, c.now);
    EXPECT_EQ(storedDate(), c.storedAfter) << c.what;
    EXPECT_EQ(db_.todayReference(), c.reference) << c.what;
    // The new day's calls count from the coming midnight on.
    EXPECT_EQ(PQTalDB::getMidnight(db_.todayReference()), c.restart - 600) << c.what;

    // A restart in the first minutes of the new day finds its date done.
    globals_.cache().addCall(u"early caller", 1, u"team", 1, 0);
    core_.cleanupDaily(true, c.restart);
    EXPECT_EQ(storedDate(), c.storedAfter) << c.what;
    EXPECT_TRUE(cacheKnows(u"early caller")) << c.what;
    globals_.cache().clear();
  }
}

TEST_P(DorurHousekeepingTest, CleanupDeletesExpiredFilesAndRows) {
  AudioDir dir;
  const fs::path unsaved = dir.file("unsaved.wav");
  const fs::path saved = dir.file("saved.wav");
  const fs::path missing = dir.path() / "missing.wav";
  const fs::path locked = dir.file("locked.wav");
  const fs::path busy = dir.path() / "busy.wav";  // a directory: unlink fails otherwise
  fs::create_directory(busy);
  const uint32_t morning = local(2026, 12, 10, 8, 30);
  const uint32_t old = local(2026, 12, 3, 12);
  insertRecording(1, old, 0, unsaved);
  insertRecording(2, old, 1, saved);
  insertRecording(3, old, 0, missing);
  insertRecording(4, old, 0, locked);
  insertRecording(5, old, 0, busy);
  db_.setTodayReference(morning);
  db_.insertCallLog(9, morning - 100, morning - 90, morning - 10, u"u", 1, u"", u"", u"", 0, 1,
                    0, 0, u"", u"", u"", u"", u"", u"", u"", u"");
  db_.insertAgentStateLog(9, morning - 100, morning - 10, u"u", u"", 3, 0);
  runQueued();
  ASSERT_EQ(rows(u"PQTalCallLogToday"), 1u);
  setStoredDate(db_, 20261209);

  ImmutableFile immutable(locked);
  core_.cleanupDaily(true, morning);

  EXPECT_FALSE(fs::exists(unsaved));
  EXPECT_TRUE(fs::exists(saved));
  EXPECT_TRUE(fs::exists(busy));
  EXPECT_TRUE(has(log_, kDaily, "Deleting record for globalID=1 ...\n"));
  EXPECT_TRUE(has(log_, kDaily, "Deleting record for globalID=3 ...\n")) << "gone either way";
  EXPECT_TRUE(has(log_, kDelete, "ERROR: No such file or directory\n"));
  EXPECT_FALSE(has(log_, kDaily, "Deleting record for globalID=5 ...\n"));
  EXPECT_TRUE(has(log_, kDelete, "ERROR: File not removed\n"));
  if (immutable.ok()) {
    EXPECT_TRUE(fs::exists(locked));
    EXPECT_FALSE(has(log_, kDaily, "Deleting record for globalID=4 ...\n"));
    EXPECT_TRUE(has(log_, kDelete, "ERROR: Access denied\n"));
  }
  // The rows go whether or not their file could be removed.
  EXPECT_EQ(rows(u"PQTalRecordLog"), 1u);
  EXPECT_EQ(rows(u"PQTalCallLogToday"), 0u);
  EXPECT_EQ(rows(u"PQTalStateLogToday"), 0u);
  EXPECT_EQ(storedDate(), 20261210u);
  for (const std::string& line : log_.DebugMessages(kDaily)) {
    if (line.rfind("ODBC Return Code", 0) == 0) {
      EXPECT_TRUE(line == "ODBC Return Code (0:success)\n" ||
                  line.find("(29:") != std::string::npos)
          << line;
    }
  }
}

TEST_P(DorurHousekeepingTest, FailedDateReadRunsTheCleanupAgain) {
  globals_.cache().addCall(u"someone", 1, u"team", 1, 0);
  ASSERT_EQ(db_.query(u"DELETE FROM PQTalGlobals"), kOdbcNoColumns);
  core_.cleanupDaily(true, local(2026, 12, 10, 8, 30));
  EXPECT_FALSE(cacheKnows(u"someone"));
  EXPECT_TRUE(has(log_, kDaily, "lastDeleteTime=0\n"));
}

// ---- Audio file removal ----

TEST(DeleteAudioFileTest, ClassifiesWhatUnlinkSays) {
  CapturingLog log{AsDefaultLog{}};
  ServerGlobals globals;
  CDorurCritSection core(globals);
  AudioDir dir;
  struct Case {
    const char* what;
    fs::path path;
    bool gone;          // the answer
    const char* line;   // the log line, or null
    bool staysOnDisk;
  };
  const fs::path parentIsFile = dir.file("plain") / "rec.wav";
  const fs::path directory = dir.path() / "a directory.wav";
  fs::create_directory(directory);
  const Case kCases[] = {
      {"removed", dir.file("r\u00e9c 1.wav"), true, nullptr, false},
      {"missing", dir.path() / "missing.wav", true, "ERROR: No such file or directory\n", false},
      {"missing directory", dir.path() / "nodir" / "x.wav", true,
       "ERROR: No such file or directory\n", false},
      {"parent is a file", parentIsFile, true, "ERROR: No such file or directory\n", false},
      {"a directory", directory, false, "ERROR: File not removed\n", true},
  };
  for (const Case& c : kCases) {
    log.Clear();
    EXPECT_EQ(core.deleteAudioFile(BWString(c.path.string())), c.gone) << c.what;
    const std::vector<std::string> lines = log.DebugMessages(kDelete);
    if (c.line == nullptr) {
      EXPECT_TRUE(lines.empty()) << c.what;
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.what;
    }
    EXPECT_EQ(fs::exists(c.path), c.staysOnDisk) << c.what;
  }
}

TEST(DeleteAudioFileTest, FileThatMayNotBeRemovedStays) {
  CapturingLog log{AsDefaultLog{}};
  AudioDir dir;
  const fs::path file = dir.file("kept.wav");
  ImmutableFile immutable(file);
  if (!immutable.ok()) {
    GTEST_SKIP() << "cannot mark a file immutable here (file system or capability)";
  }
  ServerGlobals globals;
  EXPECT_FALSE(CDorurCritSection(globals).deleteAudioFile(BWString(file.string())));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(log.DebugMessages(kDelete), std::vector<std::string>{"ERROR: Access denied\n"});
}

// ---- Recording heartbeats ----

TEST(CleanupRecordingHBTest, StopsRecordingsSilentFor900Seconds) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  CapturingLog log{AsDefaultLog{}};
  ServerGlobals globals;
  CDorurCritSection core(globals);
  const uint32_t now = local(2026, 12, 10, 14, 5, 9);
  CDorurCritSectionTestAccess::put(core, u"4711", 11, now - 899);
  CDorurCritSectionTestAccess::put(core, u"4712", 12, now - 900);
  CDorurCritSectionTestAccess::put(core, u"4713", 13, now - 7200);
  CDorurCritSectionTestAccess::put(core, u"4714", 14, now + 30);  // clock went back
  core.cleanupRecordingHB(now);

  EXPECT_EQ(minors(log),
            (std::vector<std::string>{"DORUR402 GlobalID 12 has missed 3 heartbeats stopping recording\n",
                                      "DORUR402 GlobalID 13 has missed 3 heartbeats stopping recording\n"}));
  const std::vector<std::string> lines = insideLock(log.DebugMessages(kHeartbeat));
  const std::vector<std::string> expected = {
      "ENTRY\n",
      "currentTime=" + std::to_string(now) + "{12/10/2026 14:05:09}\n",
      "Checking record with GID=11\n",
      "Checking record with GID=12\n",
      "Checking record with GID=13\n",
      "Checking record with GID=14\n",
      "End.\n"};
  EXPECT_EQ(lines, expected);

  // Nothing to check: the same frame.
  CDorurCritSectionTestAccess::clear(core);
  log.Clear();
  core.cleanupRecordingHB(now);
  EXPECT_TRUE(minors(log).empty());
  EXPECT_EQ(insideLock(log.DebugMessages(kHeartbeat)).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Engines, DorurHousekeepingTest,
                         ::testing::Values("PQTalOdbcSqlite", "PQTalOdbcPg"));

}  // namespace
