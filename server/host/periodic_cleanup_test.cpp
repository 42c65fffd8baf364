// One cycle of the periodic cleanup with a driven clock, against the real
// core and both engines: when the daily cleanup runs (near midnight, on
// the days of 23 and 25 hours of Europe/Berlin too), that the heartbeat
// check runs every cycle, and that the retention settings are re-read.

#include "server/host/periodic_cleanup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/string/format.h"
#include "server/core/server_globals.h"
#include "testing/db_test_support.h"
#include "server/persistence/db/pqtal_db.h"
#include "testing/odbc_test_support.h"
#include "testing/capturing_log.h"
#include "server/request/dorur_crit_section.h"

using BvkStd::BWString;
using BvkStd::Format;

namespace {

namespace fs = std::filesystem;

using db_test::local;
using db_test::setStoredDate;
using pqtal::testing::AsDefaultLog;
using pqtal::testing::CapturingLog;

constexpr char16_t kCycle[] = u"dorurPeriodicCleanup";
constexpr char16_t kDaily[] = u"CDorurCritSection::cleanupDaily";
constexpr char16_t kHeartbeat[] = u"CDorurCritSection::cleanupRecordingHB";

// The MAJOR and INFO events the log kept, as "<code> <text>", in order.
std::vector<std::string> keptEvents(const CapturingLog& log) {
  return log.EventTexts({"MAJOR", "INFO"});
}

// A clock that stands at one time and records the sleeps.
struct StoppedClock {
  explicit StoppedClock(uint32_t at) : time(at) {}
  uint32_t time;
  std::vector<long long> sleeps;  // milliseconds
  bool sleptBeforeReading = false;

  PeriodicCleanupClock clock() {
    return {[this] {
              if (!sleeps.empty()) sleptBeforeReading = true;
              return time;
            },
            [this](std::chrono::milliseconds d) { sleeps.push_back(d.count()); }};
  }
};

class PeriodicCleanupTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }

  void SetUp() override {
    odbc_test::environmentDir();
    ASSERT_EQ(db_.connectToDBServer(), kOdbcSuccess);
    db_.setStatementSink([](const BWString&) {});
    setStoredDate(db_, 0);
    globals_.setDatabase(&db_);
    char name[] = "/tmp/pqtal-cleanup-XXXXXX";
    dir_ = mkdtemp(name);
    config_ = dir_ / "PQTalSvr.cfg";
  }
  void TearDown() override {
    setStoredDate(db_, 0);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  uint32_t storedDate() {
    uint32_t date = 0;
    db_.getLastCleanup(date);
    return date;
  }
  void writeConfig(const std::string& entries) {
    std::ofstream(config_) << "[Program Log]\nFiles=2\n\n[Database Data]\n" << entries;
  }
  void cycle(StoppedClock& clock) {
    runPeriodicCleanupCycle(BWString(config_.string()), db_, core_, clock.clock());
  }
  bool dailyRan() const {
    const std::vector<std::string> events = keptEvents(log_);
    return std::find(events.begin(), events.end(), "DORUR310 Performing daily cleanup.\n") !=
           events.end();
  }

  CapturingLog log_{AsDefaultLog{}};
  PQTalDB db_{BWString(GetParam()), odbc_test::configFile()};
  fs::path dir_;
  // A record and a core of this test's own.
  ServerGlobals globals_;
  CDorurCritSection core_{globals_};
  fs::path config_;
};

struct WakeCase {
  const char* what;
  uint32_t wake;
  bool daily;
  int32_t secs2Midnight;
};

TEST_P(PeriodicCleanupTest, DailyCleanupRunsInTheLastFiveMinutesOfTheDay) {
  const WakeCase kCases[] = {
      {"23:55:30", local(2026, 12, 9, 23, 55, 30), true, 270},
      {"23:54:59", local(2026, 12, 9, 23, 54, 59), false, 301},
      {"23:55:00", local(2026, 12, 9, 23, 55), true, 300},
      {"the next cycle, 23:59:59", local(2026, 12, 9, 23, 59, 59), true, 1},
      {"just after midnight", local(2026, 12, 10, 0, 0, 5), false, 86395},
      {"noon", local(2026, 12, 10, 12), false, 43200},
      // The day of 23 hours: its last minutes come at 23:55 all the same.
      {"23-hour day, 22:55:30", local(2026, 3, 29, 22, 55, 30), false, 3870},
      {"23-hour day, 23:55:30", local(2026, 3, 29, 23, 55, 30), true, 270},
      // The day of 25 hours: not an hour early.
      {"25-hour day, 22:55:30", local(2026, 10, 25, 22, 55, 30), false, 3870},
      {"25-hour day, 23:55:30", local(2026, 10, 25, 23, 55, 30), true, 270},
      {"25-hour day, just after midnight", local(2026, 10, 25, 0, 0, 5), false, 89995},
  };
  for (const WakeCase& c : kCases) {
    // The date of the wake time is done (its start-up cleanup ran).
    const time_t wake = c.wake;
    std::tm tm{};
    localtime_r(&wake, &tm);
    const uint32_t today = static_cast<uint32_t>((tm.tm_year + 1900) * 10000 +
                                                 (tm.tm_mon + 1) * 100 + tm.tm_mday);
    setStoredDate(db_, today);
    log_.Clear();
    StoppedClock clock{c.wake};
    cycle(clock);

    EXPECT_EQ(clock.sleeps, std::vector<long long>{300000}) << c.what;
    EXPECT_TRUE(clock.sleptBeforeReading) << c.what;
    EXPECT_TRUE(log_.HasDebugLine(kCycle, Format(u"secs2Midnight=%ld\n", c.secs2Midnight)))
        << c.what;
    EXPECT_EQ(dailyRan(), c.daily) << c.what;
    if (c.daily) {
      EXPECT_EQ(keptEvents(log_), (std::vector<std::string>{"DORUR310 Performing daily cleanup.\n",
                                                            "DORUR311 Daily cleanup complete.\n"}))
          << c.what;
      EXPECT_GT(storedDate(), today) << c.what << ": the following day is stored";
    } else {
      EXPECT_TRUE(keptEvents(log_).empty()) << c.what;
      EXPECT_FALSE(log_.HasDebugLine(kDaily, u"ENTRY")) << c.what;
      EXPECT_EQ(storedDate(), today) << c.what;
    }
    // The heartbeat check runs in every cycle, with the cycle's clock.
    EXPECT_TRUE(log_.HasDebugLine(kCycle, u"Performing recording heartbeat cleanup().\n"))
        << c.what;
    EXPECT_TRUE(log_.HasDebugLine(kHeartbeat, Format(u"currentTime=%u{", c.wake))) << c.what;
    EXPECT_TRUE(log_.HasDebugLine(kCycle, u"Recording heartbeat cleanup complete.\n")) << c.what;
  }
}

TEST_P(PeriodicCleanupTest, RetentionSettingsAreReReadEveryCycle) {
  StoppedClock clock{local(2026, 12, 10, 12)};
  cycle(clock);  // no file: the defaults
  EXPECT_EQ(db_.daysToSave(), 7u);
  EXPECT_EQ(db_.daysToExpire(), 30u);

  writeConfig("Number of Days to Save=3\n");
  cycle(clock);
  EXPECT_EQ(db_.daysToSave(), 3u);
  EXPECT_EQ(db_.daysToExpire(), 30u);

  // Changed while running: the next cycle has it, and so do the expiry
  // statements.
  writeConfig("Number of Days to Save=5\nNumber of Days to Expire=40\n");
  cycle(clock);
  EXPECT_EQ(db_.daysToSave(), 5u);
  EXPECT_EQ(db_.daysToExpire(), 40u);
  db_.setTodayReference(local(2026, 12, 10, 12));
  log_.Clear();
  std::vector<BWString> list;
  db_.getExpiredAudioFiles(list);
  EXPECT_TRUE(log_.HasDebugLine(u"PQTalDB::getExpiredAudioFiles",
                                Format(u" saveTime=%u{12/06/2026 00:00:00}", local(2026, 12, 6))));

  // Not a number of days: the defaults, not "delete everything unsaved".
  writeConfig("Number of Days to Save=0\nNumber of Days to Expire=-2\n");
  log_.Clear();
  cycle(clock);
  EXPECT_EQ(db_.daysToSave(), 7u);
  EXPECT_EQ(db_.daysToExpire(), 30u);
  EXPECT_TRUE(log_.HasDebugLine(kCycle, u"Invalid Number of Days to Save=0, using 7\n"));
}

TEST_P(PeriodicCleanupTest, ExceptionsOfTheCleanupsAreReportedAndTheCycleGoesOn) {
  // Without a database object the daily cleanup throws.
  globals_.setDatabase(nullptr);
  StoppedClock clock{local(2026, 12, 9, 23, 57)};
  cycle(clock);
  EXPECT_EQ(keptEvents(log_),
            (std::vector<std::string>{"DORUR310 Performing daily cleanup.\n",
                                      "DORUR220 Caught an exception while running daily cleaning up.\n",
                                      "DORUR311 Daily cleanup complete.\n"}));
  EXPECT_TRUE(log_.HasDebugLine(kHeartbeat, u"ENTRY"));
  EXPECT_TRUE(log_.HasDebugLine(kCycle, u"Recording heartbeat cleanup complete.\n"));

  // The core lock is free again: a cleanup on another thread gets it.
  globals_.setDatabase(&db_);
  std::thread other([this] { core_.cleanupRecordingHB(); });
  other.join();

  // A throwing heartbeat check.
  log_.Clear();
  log_.ThrowAt(kHeartbeat, u"ENTRY");
  StoppedClock noon{local(2026, 12, 10, 12)};
  cycle(noon);
  EXPECT_EQ(keptEvents(log_), (std::vector<std::string>{
                               "DORUR221 Caught an exception while running recording heartbeat "
                               "clean up.\n"}));
  EXPECT_TRUE(log_.HasDebugLine(kCycle, u"Recording heartbeat cleanup complete.\n"));
}

INSTANTIATE_TEST_SUITE_P(Engines, PeriodicCleanupTest,
                         ::testing::Values("PQTalOdbcSqlite", "PQTalOdbcPg"));

}  // namespace
