// The housekeeping statements of PQTalDB against both engines: cache
// population, expiry of recordings and call data, the last cleanup date
// and the recording-name fill-in. Times are local times of Europe/Berlin,
// whose clocks change on 2026-03-29 and 2026-10-25.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/string/bwstring.h"
#include "common/string/format.h"
#include "server/cache/pqtal_cache.h"
#include "testing/capturing_log.h"
#include "testing/db_test_support.h"
#include "server/persistence/db/pqtal_db.h"
#include "testing/odbc_test_support.h"

using BvkStd::BWString;
using BvkStd::Format;

namespace {

using db_test::local;
using db_test::ok;
using db_test::Rows;

// The MAJOR events the log kept, as "<code> <message>", in order.
std::vector<std::string> majorEvents(const pqtal::testing::CapturingLog& log) {
  return log.EventTexts({"MAJOR"});
}

class HousekeepingTest : public db_test::QueuedDbTest {
 protected:
  static void SetUpTestSuite() {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }

  void SetUp() override {
    log_.SetRange(u"1-52");
    ASSERT_NO_FATAL_FAILURE(QueuedDbTest::SetUp());
    ASSERT_TRUE(db_test::emptyLogTables(db_));
    ASSERT_TRUE(ok(db_.query(u"DELETE FROM PQTalGlobals")));
    ASSERT_TRUE(ok(db_.query(u"INSERT INTO PQTalGlobals (dnLastCleanup) VALUES (0)")));
  }

  void TearDown() override {
    // The schema's one globals row, as other tests expect it.
    db_test::setStoredDate(db_, 0);
  }

  // The global IDs of a table, ascending, as one text "1,2,3".
  std::string ids(const char16_t* table) {
    std::string text;
    for (const auto& row : select(Format(u"SELECT dnGlobalID FROM %s ORDER BY dnGlobalID", table))) {
      if (!text.empty()) text += ',';
      text += row[0].ToUTF8();
    }
    return text;
  }

  void insertRecording(uint32_t globalID, uint32_t startTime, int saveFlag,
                       const char16_t* userName = u"'name'") {
    ASSERT_TRUE(ok(db_.query(Format(
        u"INSERT INTO PQTalRecordLog (dnGlobalID, dnRecordStartTime, dnRecordStopTime, "
        u"dnRecordWDay, dnRecordID, dcRecordUserName, dcRecordUserTeam, dcRecordInitiatorID, "
        u"dnRecordInitiatorType, dcAudioFileName, dfAudioFileSaveFlag) VALUES "
        u"(%u, %u, %u, 0, %u, %s, 'team', 'init', 0, 'rec-%u.wav', %d)",
        globalID, startTime, startTime + 60, globalID + 1000, userName, globalID, saveFlag))));
  }

  // A call of `user` that started at `start` and ended 100 s later; the
  // Today table gets it when it ends on the day of todayReference.
  void insertCall(uint32_t globalID, uint32_t start, const BWString& user = u"user1",
                  uint32_t answered = 1, uint32_t direction = 0, const BWString& team = u"team") {
    db_.insertCallLog(globalID, start, start + 10, start + 100, user, 2, u"4711", team, u"flow",
                      99, answered, direction, 5, u"", u"", u"", u"", u"", u"", u"", u"");
    runQueued();
  }

  // The cache the population fills: this test's own.
  PQTalCache cache_;
};

// ---- Retention times ----

struct RetentionCase {
  const char* what;
  uint32_t reference;  // todayReference
  uint32_t daysToSave;
  uint32_t daysToExpire;
  const char* saveLine;    // expected " saveTime=..." braces part
  const char* expireLine;  // expected " expireTime=..." braces part
};

TEST_P(HousekeepingTest, SaveAndExpireTimesAreLocalMidnightsOfEarlierCalendarDays) {
  const RetentionCase kCases[] = {
      {"defaults, morning of the 10th", local(2026, 12, 10, 8, 30), 7, 30,
       "{12/04/2026 00:00:00}", "{11/11/2026 00:00:00}"},
      {"one day to save: today's midnight", local(2026, 12, 10, 23, 59, 59), 1, 1,
       "{12/10/2026 00:00:00}", "{12/10/2026 00:00:00}"},
      // The span back crosses a clock change: still local midnights.
      {"after the spring change", local(2026, 3, 31, 10), 7, 30, "{03/25/2026 00:00:00}",
       "{03/02/2026 00:00:00}"},
      {"after the autumn change", local(2026, 10, 27, 10), 7, 30, "{10/21/2026 00:00:00}",
       "{09/28/2026 00:00:00}"},
      {"on the 23-hour day", local(2026, 3, 29, 23, 57), 2, 2, "{03/28/2026 00:00:00}",
       "{03/28/2026 00:00:00}"},
      {"on the 25-hour day", local(2026, 10, 25, 23, 57), 2, 2, "{10/24/2026 00:00:00}",
       "{10/24/2026 00:00:00}"},
      {"more days than the calendar holds", local(2026, 12, 10), 4000000000u, 4000000000u,
       "{01/01/1970 01:00:00}", "{01/01/1970 01:00:00}"},
  };
  for (const RetentionCase& c : kCases) {
    db_.setTodayReference(c.reference);
    db_.setRetentionDays(c.daysToSave, c.daysToExpire);
    log_.Clear();
    std::vector<BWString> list;
    EXPECT_EQ(db_.getExpiredAudioFiles(list), kOdbcSuccess) << c.what;
    const std::vector<std::string> lines = log_.DebugMessages(u"PQTalDB::getExpiredAudioFiles");
    const auto has = [&lines](const std::string& prefix, const std::string& braces) {
      return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.rfind(prefix, 0) == 0 && line.find(braces + "\n") != std::string::npos;
      });
    };
    EXPECT_TRUE(has(" saveTime=", c.saveLine)) << c.what;
    EXPECT_TRUE(has(" expireTime=", c.expireLine)) << c.what;
  }
}

TEST(AddLocalDaysTest, KeepsTheWallClockAcrossClockChanges) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  struct Case {
    const char* what;
    uint32_t from;
    int32_t days;
    uint32_t to;
  } kCases[] = {
      {"into the 23-hour day", local(2026, 3, 28, 23, 57), 1, local(2026, 3, 29, 23, 57)},
      {"out of the 23-hour day", local(2026, 3, 29, 23, 57), 1, local(2026, 3, 30, 23, 57)},
      {"into the 25-hour day", local(2026, 10, 24, 23, 57), 1, local(2026, 10, 25, 23, 57)},
      {"out of the 25-hour day", local(2026, 10, 25, 23, 57), 1, local(2026, 10, 26, 23, 57)},
      {"back over both", local(2026, 11, 1, 12), -245, local(2026, 3, 1, 12)},
      {"before 1970", local(1970, 1, 2), -5, 0},
  };
  for (const Case& c : kCases) EXPECT_EQ(PQTalDB::addLocalDays(c.from, c.days), c.to) << c.what;
  // The hour the clocks skip has no 02:30; the calendar moves it on.
  EXPECT_EQ(PQTalDB::addLocalDays(local(2026, 3, 28, 2, 30), 1), local(2026, 3, 29, 3, 30));
}

// ---- Expired recordings ----

TEST_P(HousekeepingTest, ExpiredRecordingsAreListedAndTheirRowsDeleted) {
  // Morning of the 10th, defaults: save time the 4th 00:00, expire time
  // the 11th of the month before.
  db_.setTodayReference(local(2026, 12, 10, 8, 30));
  insertRecording(1, local(2026, 12, 3, 12), 0);          // unsaved, before save time
  insertRecording(2, local(2026, 12, 3, 12), 1);          // saved: stays
  insertRecording(3, local(2026, 11, 10, 23, 59), 1);     // saved but before expire time
  insertRecording(4, local(2026, 12, 4), 0);              // unsaved, exactly at save time
  insertRecording(5, local(2026, 12, 3, 23, 59, 59), 0);  // unsaved, last second before
  insertRecording(6, local(2026, 11, 11), 1);             // saved, exactly at expire time
  insertRecording(7, local(2026, 12, 10, 8), 0);          // today's

  std::vector<BWString> list{u"kept"};
  EXPECT_EQ(db_.getExpiredAudioFiles(list), kOdbcSuccess);
  ASSERT_EQ(list.size(), 7u);
  EXPECT_EQ(list[0], u"kept") << "the list is appended to";
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t i = 1; i + 1 < list.size(); i += 2) {
    pairs.emplace_back(list[i].ToUTF8(), list[i + 1].ToUTF8());
  }
  std::sort(pairs.begin(), pairs.end());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"1", "rec-1.wav"}, {"3", "rec-3.wav"}, {"5", "rec-5.wav"}};
  EXPECT_EQ(pairs, expected);

  EXPECT_TRUE(majorEvents(log_).empty());
  log_.Clear();
  EXPECT_EQ(db_.deleteExpiredAudioFilesData(), kOdbcNoColumns);
  EXPECT_EQ(ids(u"PQTalRecordLog"), "2,4,6,7");
  EXPECT_TRUE(log_.Contains("Committing transaction"));
  EXPECT_TRUE(majorEvents(log_).empty());

  // Nothing left to expire: still no failure.
  EXPECT_EQ(db_.deleteExpiredAudioFilesData(), kOdbcNoColumns);
  list.clear();
  EXPECT_EQ(db_.getExpiredAudioFiles(list), kOdbcSuccess);
  EXPECT_TRUE(list.empty());
}

TEST_P(HousekeepingTest, OneDayToSaveKeepsOnlyTodaysUnsavedRecordings) {
  db_.setTodayReference(local(2026, 12, 10, 8, 30));
  db_.setRetentionDays(1, 30);
  insertRecording(1, local(2026, 12, 9, 23, 59, 59), 0);
  insertRecording(2, local(2026, 12, 10), 0);
  insertRecording(3, local(2026, 12, 9, 12), 1);
  EXPECT_EQ(db_.deleteExpiredAudioFilesData(), kOdbcNoColumns);
  EXPECT_EQ(ids(u"PQTalRecordLog"), "2,3");
}

TEST_P(HousekeepingTest, FailedRecordingDeleteIsReported) {
  ASSERT_TRUE(ok(db_.query(u"ALTER TABLE PQTalRecordLog RENAME TO PQTalRecordLogAway")));
  std::vector<BWString> list;
  const OdbcResult listed = db_.getExpiredAudioFiles(list);
  const OdbcResult deleted = db_.deleteExpiredAudioFilesData();
  ASSERT_TRUE(ok(db_.query(u"ALTER TABLE PQTalRecordLogAway RENAME TO PQTalRecordLog")));
  EXPECT_FALSE(ok(listed));
  EXPECT_FALSE(ok(deleted));
  const std::vector<std::string> majors = majorEvents(log_);
  ASSERT_EQ(majors.size(), 2u);
  EXPECT_EQ(majors[0].rfind("DORUR222 Unable to retrieve data, query is SELECT dnGlobalID", 0), 0u)
      << majors[0];
  EXPECT_EQ(majors[1].rfind("DORUR225 Unable to delete data, query is DELETE FROM PQTalRecordLog", 0),
            0u)
      << majors[1];
  EXPECT_TRUE(log_.Contains("Rolling back transaction"));
}

// ---- Expired call data ----

TEST_P(HousekeepingTest, DayTablesAreEmptiedAndOldCallsWithoutRecordingGo) {
  const uint32_t today = local(2026, 12, 10, 8, 30);
  db_.setTodayReference(today);
  insertCall(1, today - 3600);                // today's
  insertCall(2, local(2026, 12, 1, 10));      // nine days old, saved recording
  insertCall(3, local(2026, 12, 1, 11));      // nine days old, no recording
  insertCall(4, local(2026, 12, 4, 0, 0, 1)); // within the saved days
  insertRecording(2, local(2026, 12, 1, 10), 1);
  db_.insertAgentStateLog(1, today - 60, today, u"agent", u"4711", 3, 0);
  runQueued();
  ASSERT_EQ(ids(u"PQTalCallLogToday"), "1");
  ASSERT_EQ(ids(u"PQTalStateLogToday"), "1");

  EXPECT_EQ(db_.deleteExpiredDBData(), kOdbcNoColumns);
  EXPECT_EQ(ids(u"PQTalCallLogToday"), "");
  EXPECT_EQ(ids(u"PQTalStateLogToday"), "");
  EXPECT_EQ(ids(u"PQTalCallLogWeek"), "1,2,4");
  EXPECT_TRUE(majorEvents(log_).empty());
  EXPECT_TRUE(log_.Contains("Committing transaction"));

  // Auto-commit is on again: another connection sees a later write.
  insertCall(5, today);
  PQTalDB other(BWString(GetParam()), odbc_test::configFile());
  std::vector<BWString> row;
  ASSERT_EQ(other.query(u"SELECT COUNT(*) FROM PQTalCallLogWeek WHERE dnGlobalID = 5", row),
            kOdbcSuccess);
  EXPECT_EQ(row[0], u"1");
}

TEST_P(HousekeepingTest, FailedWeekDeleteKeepsTheDayTables) {
  const uint32_t today = local(2026, 12, 10, 8, 30);
  db_.setTodayReference(today);
  insertCall(1, today - 3600);
  db_.insertAgentStateLog(1, today - 60, today, u"agent", u"4711", 3, 0);
  runQueued();
  ASSERT_TRUE(ok(db_.query(u"ALTER TABLE PQTalCallLogWeek RENAME TO PQTalCallLogWeekAway")));
  const OdbcResult rc = db_.deleteExpiredDBData();
  ASSERT_TRUE(ok(db_.query(u"ALTER TABLE PQTalCallLogWeekAway RENAME TO PQTalCallLogWeek")));
  EXPECT_FALSE(ok(rc));
  EXPECT_EQ(ids(u"PQTalCallLogToday"), "1");
  EXPECT_EQ(ids(u"PQTalStateLogToday"), "1");
  EXPECT_TRUE(log_.Contains("Rolling back transaction"));
  const std::vector<std::string> majors = majorEvents(log_);
  ASSERT_EQ(majors.size(), 1u);
  EXPECT_EQ(majors[0].rfind("DORUR225 Unable to delete data, query is DELETE FROM PQTalCallLogWeek "
                            "WHERE dnGlobalID NOT IN ( select dnGlobalID from PQTalRecordLog ) "
                            "and dnCallStartTime < ",
                            0),
            0u)
      << majors[0];
}

// ---- Last cleanup date ----

TEST_P(HousekeepingTest, LastCleanupDateIsStoredInTheGlobalsRow) {
  uint32_t date = 1;
  EXPECT_EQ(db_.getLastCleanup(date), kOdbcSuccess);
  EXPECT_EQ(date, 0u);
  EXPECT_EQ(db_.updateLastCleanup(20261210), kOdbcSuccess);
  EXPECT_EQ(db_.getLastCleanup(date), kOdbcSuccess);
  EXPECT_EQ(date, 20261210u);
  EXPECT_TRUE(log_.Contains("query=(UPDATE PQTalGlobals SET dnLastCleanup = 20261210)"));
  // The read leaves no result set open behind it.
  std::vector<BWString> row;
  EXPECT_EQ(db_.query(u"", row), kOdbcEmptyStatement);
}

TEST_P(HousekeepingTest, EmptyGlobalsTableGivesZeroAndTheUpdateAddsNoRow) {
  ASSERT_TRUE(ok(db_.query(u"DELETE FROM PQTalGlobals")));
  uint32_t date = 7;
  EXPECT_EQ(db_.getLastCleanup(date), kOdbcSuccess);
  EXPECT_EQ(date, 0u);
  EXPECT_EQ(db_.updateLastCleanup(20261210), kOdbcSuccess);
  EXPECT_EQ(db_.getLastCleanup(date), kOdbcSuccess);
  EXPECT_EQ(date, 0u);
  EXPECT_TRUE(select(u"SELECT dnLastCleanup FROM PQTalGlobals").empty());
}

TEST_P(HousekeepingTest, FailedCleanupDateReadGivesZeroAndAnEntry) {
  ASSERT_TRUE(ok(db_.query(u"ALTER TABLE PQTalGlobals RENAME TO PQTalGlobalsAway")));
  uint32_t date = 7;
  const OdbcResult read = db_.getLastCleanup(date);
  const OdbcResult updated = db_.updateLastCleanup(20261210);
  ASSERT_TRUE(ok(db_.query(u"ALTER TABLE PQTalGlobalsAway RENAME TO PQTalGlobals")));
  EXPECT_FALSE(ok(read));
  EXPECT_EQ(date, 0u);
  EXPECT_FALSE(ok(updated));
  const std::vector<std::string> majors = majorEvents(log_);
  ASSERT_EQ(majors.size(), 2u);
  EXPECT_EQ(majors[0].rfind("DORUR222 Unable to retrieve data, query is SELECT dnLastCleanup", 0), 0u);
  EXPECT_EQ(majors[1].rfind("DORUR223 Unable to update data, query is UPDATE PQTalGlobals", 0), 0u);
}

// ---- Cache population ----

// The dump lines of a cache, which show every user, team and counter.
std::vector<std::string> dumpOf(pqtal::testing::CapturingLog& log, const PQTalCache& cache) {
  log.Clear();
  cache.dump();
  return log.DebugMessages(u"PQTalCache::dump()");
}

TEST_P(HousekeepingTest, EmptyDayTablesGiveAnEmptyCache) {
  cache_.addCall(u"left over", 1, u"old team", 1, 0);
  EXPECT_EQ(db_.prePopulateCache(cache_), kOdbcSuccess);
  PQTalCache empty;
  EXPECT_EQ(dumpOf(log_, cache_), dumpOf(log_, empty));
}

TEST_P(HousekeepingTest, PopulatedCacheEqualsTheLiveFeed) {
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  // Every call below ends on the day of the reference, even just after
  // midnight.
  db_.setTodayReference(now - 1000);
  // Fed as the request handlers would feed a live cache.
  PQTalCache live;
  struct Call {
    uint32_t id;
    const char16_t* user;
    const char16_t* team;
    uint32_t answered;
    uint32_t direction;
  };
  const Call kCalls[] = {{10, u"anna", u"red", 1, 0},
                         {11, u"anna", u"red", 0, 1},
                         {12, u"bob", u"blue", 1, 4294967295u},
                         {13, u"it's me \U0001F600", u"red", 1, 0}};
  for (const Call& c : kCalls) {
    const uint32_t start = now - 1000 + c.id;
    insertCall(c.id, start, c.user, c.answered, c.direction, c.team);
    live.addCall(c.user, 2, c.team, c.answered, c.direction);
    live.addAgentState(c.user, PQTalCache::kTalkingState, c.id, start + 10, start + 100);
  }
  struct State {
    uint32_t id;
    const char16_t* agent;
    int32_t state;
  };
  // In global-ID order, as the population reads them; the talking state
  // is left to the calls.
  const State kStates[] = {{20, u"anna", PQTalCache::kLoginState},
                           {21, u"anna", 3},
                           {22, u"bob", PQTalCache::kTalkingState},
                           {23, u"carl", PQTalCache::kLoginState},
                           {24, u"anna", 3}};
  for (const State& s : kStates) {
    db_.insertAgentStateLog(s.id, now - 500 + s.id, now - 400 + 2 * s.id, s.agent, u"ext", s.state,
                            0);
    if (static_cast<uint32_t>(s.state) != PQTalCache::kTalkingState) {
      live.addAgentState(s.agent, static_cast<uint32_t>(s.state), s.id, now - 500 + s.id,
                         now - 400 + 2 * s.id);
    }
  }
  runQueued();
  cache_.addCall(u"left over", 1, u"old team", 1, 0);

  EXPECT_EQ(db_.prePopulateCache(cache_), kOdbcSuccess);
  const std::vector<std::string> populated = dumpOf(log_, cache_);
  EXPECT_EQ(populated, dumpOf(log_, live));
  EXPECT_GT(populated.size(), 10u);
}

TEST_P(HousekeepingTest, FailedStateReadKeepsTheCallsAndIsReported) {
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  db_.setTodayReference(now - 200);
  insertCall(10, now - 200, u"anna");
  // Row by row (the rows logged), and in blocks with the states read on a
  // second connection, whose failure leaves the report to the read on the
  // shared one.
  for (const char16_t* range : {u"1-52", u"50"}) {
    SCOPED_TRACE(BWString(range).ToUTF8());
    log_.SetRange(range);
    log_.Clear();
    ASSERT_TRUE(ok(db_.query(u"ALTER TABLE PQTalStateLogToday RENAME TO PQTalStateLogTodayAway")));
    const OdbcResult rc = db_.prePopulateCache(cache_);
    ASSERT_TRUE(ok(db_.query(u"ALTER TABLE PQTalStateLogTodayAway RENAME TO PQTalStateLogToday")));
    EXPECT_FALSE(ok(rc));
    UserStatsResult stats;
    EXPECT_TRUE(cache_.getUserStats(u"anna", stats));
    EXPECT_EQ(stats.totalCalls, 1u);
    const std::vector<std::string> majors = majorEvents(log_);
    ASSERT_EQ(majors.size(), 1u);
    EXPECT_EQ(majors[0].rfind("DORUR222 Unable to retrieve data, query is SELECT dcAgentID", 0), 0u)
        << majors[0];
  }
}

// ---- Cache population in blocks of rows ----

// A row of the Today tables written as it stands, so that NULL names and
// the edges of the number ranges can be given (nullopt: NULL).
struct DayCall {
  uint32_t id;
  std::optional<BWString> user;
  std::optional<BWString> team;
  int64_t userType;
  int64_t answered;
  int64_t direction;
};
struct DayState {
  uint32_t id;
  std::optional<BWString> agent;
  int64_t state;
};

BWString textOrNull(const std::optional<BWString>& text) {
  if (!text) return u"NULL";
  BWString quoted = u"'";
  for (const char16_t c : *text) {
    quoted += c;
    if (c == u'\'') quoted += c;
  }
  return quoted + u"'";
}

struct BlockCase {
  const char* what;
  std::vector<DayCall> calls;
  std::vector<DayState> states;
  // The population's "query=" lines with only level 50 on: 2 when both
  // reads went through in blocks (or the calls' read was tried in blocks,
  // then failed row by row); more when a read was done again row by row.
  size_t queries;
  // What the population returns, both ways.
  OdbcResult result = kOdbcSuccess;
};

std::vector<BlockCase> blockCases() {
  std::vector<BlockCase> cases;
  cases.push_back({"ordinary rows at the edges of the number ranges",
                   {{10, u"anna", u"red", 2, 1, 0},
                    {11, u"anna", u"red", 4294967295, -1, 4294967295},
                    {12, u"bob", u"blue", -2147483648, 1, -2147483648},
                    {13, u"it's me \U0001F600", u"red", 0, 0, 1}},
                   {{20, u"anna", PQTalCache::kLoginState},
                    {21, u"anna", 3},
                    {22, u"bob", PQTalCache::kTalkingState},
                    {23, u"carl", 4294967295},
                    {24, u"anna", -2147483648}},
                   2});
  cases.push_back({"NULL names",
                   {{10, std::nullopt, u"red", 1, 1, 0}, {11, u"anna", std::nullopt, 1, 1, 0}},
                   {{20, std::nullopt, 3}, {21, u"anna", PQTalCache::kLoginState}},
                   2});
  BlockCase many{"more rows than three blocks", {}, {}, 2};
  for (uint32_t i = 0; i < 3 * 512 + 7; ++i) {
    const BWString user = Format(u"agent%u", i % 37);
    many.calls.push_back({1000 + 2 * i, user, Format(u"team%u", i % 5), i % 3, i % 4 == 0, i % 2});
    many.states.push_back({1001 + 2 * i, user, static_cast<int64_t>(i % 7 + 18)});
  }
  cases.push_back(many);
  // The second connection's cursor gives 4096 rows at a time.
  BlockCase cursor{"more states than the second connection fetches at once", {}, {}, 2};
  cursor.calls.push_back({10, u"anna", u"red", 1, 1, 0});
  for (uint32_t i = 0; i < 2 * 4096 + 5; ++i) {
    cursor.states.push_back({100 + i, Format(u"agent%u", i % 53), static_cast<int64_t>(i % 5 + 18)});
  }
  cases.push_back(cursor);
  const BWString longest(std::u16string(127, u'n'));
  cases.push_back({"a name as long as a block's text buffer holds",
                   {{10, longest, longest, 1, 1, 0}},
                   {{20, longest, 3}},
                   2});
  cases.push_back({"a longer user ID: the calls are read again row by row",
                   {{10, u"anna", u"red", 1, 1, 0}, {11, BWString(std::u16string(128, u'u')), u"red", 1, 1, 0}},
                   {{20, u"anna", 3}},
                   3});
  cases.push_back({"a longer agent ID: both reads again row by row",
                   {{10, u"anna", u"red", 1, 1, 0}},
                   {{20, u"anna", 3}, {21, BWString(std::u16string(300, u'a')), 3}},
                   4});
  // Names longer than the row protocol's column buffer are read whole.
  const auto name = [](size_t length, char16_t c) { return BWString(std::u16string(length, c)); };
  cases.push_back({"a user ID longer than the row protocol's column buffer",
                   {{10, u"anna", u"red", 1, 1, 0}, {11, name(2500, u'x'), u"red", 1, 1, 0}},
                   {},
                   3});
  cases.push_back({"IDs and a team of 2000, 2001 and 70,000 units",
                   {{10, name(2000, u'u'), name(2001, u't'), 1, 1, 0},
                    {11, name(2001, u'v'), u"red", 2, 0, 1},
                    {12, name(70000, u'w'), name(70000, u'r'), 1, 1, 0},
                    {13, u"anna", name(2000, u't'), 1, 0, 0}},
                   {{20, name(2000, u'u'), 3},
                    {21, name(70000, u'a'), PQTalCache::kLoginState},
                    {22, name(2001, u'v'), 3}},
                   3});
  cases.push_back({"only an agent ID of 70,000 units: the states are read again row by row",
                   {{10, u"anna", u"red", 1, 1, 0}},
                   {{20, u"anna", 3}, {21, name(70000, u'a'), 3}},
                   4});
  // Beyond what a read takes whole, the fill still fails.
  cases.push_back({"a user ID beyond the longest value read whole fails both ways alike",
                   {{10, u"anna", u"red", 1, 1, 0},
                    {11, name(PQVoIPODBC::kMaxWholeValueChars + 1, u'x'), u"red", 1, 1, 0}},
                   {},
                   2,
                   kOdbcNoRecordValues});
  return cases;
}

TEST_P(HousekeepingTest, PopulationInBlocksEqualsTheRowByRowRead) {
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  for (const BlockCase& c : blockCases()) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(db_test::emptyLogTables(db_));
    std::string ids;
    BWString calls;
    for (const DayCall& call : c.calls) {
      if (!calls.empty()) calls += u", ";
      calls += Format(u"(%u, %u, %u, %u, 0, %s, %lld, '', %s, '', 0, %lld, %lld, 0)", call.id,
                      now - 900, now - 890 + call.id % 50, now - 800 + call.id % 300,
                      textOrNull(call.user), static_cast<long long>(call.userType),
                      textOrNull(call.team), static_cast<long long>(call.answered),
                      static_cast<long long>(call.direction));
      ids += (ids.empty() ? "" : ",") + std::to_string(call.id);
    }
    ASSERT_TRUE(ok(db_.query(
        u"INSERT INTO PQTalCallLogToday (dnGlobalID, dnCallStartTime, dnCallEstabTime, "
        u"dnCallStopTime, dnCallWDay, dcUserID, dnUserType, dcUserExtension, dcUserTeam, "
        u"dcUserWorkFlowGroup, dnCallID, dfCallAnswered, dnCallDirection, dnCallQueueID) VALUES " +
        calls)));
    BWString states;
    for (const DayState& state : c.states) {
      if (!states.empty()) states += u", ";
      states += Format(u"(%u, %u, %u, 0, %s, '', %lld, 0)", state.id, now - 700 + state.id % 90,
                       now - 600 + state.id % 200, textOrNull(state.agent),
                       static_cast<long long>(state.state));
    }
    if (!states.empty()) {
      ASSERT_TRUE(ok(db_.query(
          u"INSERT INTO PQTalStateLogToday (dnGlobalID, dnStateStartTime, dnStateStopTime, "
          u"dnStateWDay, dcAgentID, dcAgentExtension, dnAgentState, dnAgentReasonCode) VALUES " +
          states)));
    }

    // Row by row: the rows are logged.
    log_.SetRange(u"1-52");
    const OdbcResult byRow = db_.prePopulateCache(cache_);
    const std::vector<std::string> rowDump = dumpOf(log_, cache_);

    // In blocks: nothing per row is logged.
    log_.SetRange(u"50");
    log_.Clear();
    cache_.addCall(u"left over", 1, u"old team", 1, 0);
    const OdbcResult inBlocks = db_.prePopulateCache(cache_);
    size_t queries = 0;
    for (const std::string& line : log_.DebugMessages(u"PQTalDB::prePopulateCache")) {
      queries += line.rfind("query=(", 0) == 0;
    }
    log_.SetRange(u"1-52");
    EXPECT_EQ(byRow, c.result);
    EXPECT_EQ(inBlocks, byRow);
    EXPECT_EQ(dumpOf(log_, cache_), rowDump);
    if (c.result == kOdbcSuccess) {
      // The rows fed as the request handlers would feed a live cache.
      PQTalCache live;
      for (const DayCall& call : c.calls) {
        const BWString user = call.user.value_or(BWString());
        live.addCall(user, static_cast<uint32_t>(call.userType), call.team.value_or(BWString()),
                     static_cast<uint32_t>(call.answered), static_cast<uint32_t>(call.direction));
        live.addAgentState(user, PQTalCache::kTalkingState, call.id, now - 890 + call.id % 50,
                           now - 800 + call.id % 300);
      }
      for (const DayState& state : c.states) {
        if (static_cast<uint32_t>(state.state) == PQTalCache::kTalkingState) continue;
        live.addAgentState(state.agent.value_or(BWString()), static_cast<uint32_t>(state.state),
                           state.id, now - 700 + state.id % 90, now - 600 + state.id % 200);
      }
      EXPECT_TRUE(dumpOf(log_, live) == rowDump) << "the cache differs from the rows' feed";
    }
    EXPECT_EQ(queries, c.queries);
    // The statement handle reads row by row again afterwards.
    EXPECT_EQ(this->ids(u"PQTalCallLogToday"), ids);
  }
}

// ---- Recording user names ----

TEST_P(HousekeepingTest, MissingRecordingNamesAreFoundAndFilledPerUser) {
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  insertCall(1, now - 900, u"o'user");
  insertCall(2, now - 800, u"o'user");
  insertCall(3, now - 700, u"named");
  insertCall(4, now - 600, u"other");
  insertRecording(1, now - 900, 0, u"NULL");
  insertRecording(2, now - 800, 0, u"''");
  insertRecording(3, now - 700, 0, u"'Named Person'");
  insertRecording(4, now - 600, 0, u"NULL");

  std::vector<BWString> users;
  EXPECT_EQ(db_.getEmptyIDsRecordLog(users), kOdbcNoMoreRecords);
  std::sort(users.begin(), users.end());
  EXPECT_EQ(users, (std::vector<BWString>{u"o'user", u"other"}));

  const BWString name = u"O'Brien \\ \U0001F600";
  db_.updateRecordingsName(u"o'user", name);
  ASSERT_EQ(queued_.size(), 1u);
  EXPECT_EQ(queued_[0].find(u"UPDATE PQTalRecordLog SET dcRecordUserName = N'O''Brien \\ "), 0u)
      << queued_[0].ToUTF8();
  EXPECT_NE(queued_[0].find(u"dcUserID = N'o''user'"), std::u16string::npos);
  runQueued();
  const Rows rows =
      select(u"SELECT dnGlobalID, dcRecordUserName FROM PQTalRecordLog ORDER BY dnGlobalID");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][1], name);
  EXPECT_EQ(rows[1][1], name);
  EXPECT_EQ(rows[2][1], u"Named Person");
  EXPECT_EQ(rows[3][1], u"") << "another user's recording";

  users.clear();
  EXPECT_EQ(db_.getEmptyIDsRecordLog(users), kOdbcNoMoreRecords);
  EXPECT_EQ(users, (std::vector<BWString>{u"other"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, HousekeepingTest,
                         ::testing::Values("PQTalOdbcSqlite", "PQTalOdbcPg"));

}  // namespace
