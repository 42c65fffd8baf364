// The four call and agent-state operations of the request core, end to end:
// core -> database layer (statements run on a real engine) and cache.

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "common/string/format.h"
#include "idl/result_messages.h"
#include "testing/db_test_support.h"
#include "server/persistence/db/pqtal_db.h"
#include "testing/odbc_test_support.h"
#include "server/request/dorur_crit_section.h"
#include "server/request/finished_call.h"

using BvkStd::BWString;
using BvkStd::Format;

namespace {

class DorurCallsTest : public db_test::QueuedDbTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(QueuedDbTest::SetUp());
    db_test::emptyLogTables(db_);  // results unchecked
    globals_.setDatabase(&db_);
  }

  // Runs what the producers queued, each expected to succeed with or
  // without result columns.
  void runQueued() {
    for (const BWString& statement : queued_) {
      const OdbcResult rc = db_.query(statement);
      EXPECT_TRUE(rc == kOdbcSuccess || rc == kOdbcNoColumns) << statement.ToUTF8();
    }
    queued_.clear();
  }

  // The first row of `statement`.
  std::vector<BWString> first(const BWString& statement) {
    std::vector<BWString> row;
    std::lock_guard<std::recursive_mutex> guard(db_.lock());
    OdbcResult rc = db_.query(statement, row);
    std::vector<BWString> result = rc == kOdbcSuccess ? row : std::vector<BWString>();
    while (rc == kOdbcSuccess) rc = db_.query(u"", row);
    return result;
  }

  // A user name of its own per test and engine.
  BWString user(const char* name) { return BWString(std::string(name) + "-" + GetParam()); }

  static pqtal::FinishedCall call(uint32_t id, const BWString& userID, int32_t delivered,
                                  int32_t established) {
    pqtal::FinishedCall c;
    c.globalID = id;
    c.secsSinceCallDelivered = delivered;
    c.secsSinceCallEstablished = established;
    c.userID = userID;
    c.userType = 1;
    c.userTeam = u"team";
    c.callAnswered = 1;
    c.callWrapupData = u"it's done";
    return c;
  }

  // A core of this test's own, on a record (and cache) of its own.
  ServerGlobals globals_;
  CDorurCritSection core_{globals_};
};

TEST_P(DorurCallsTest, WriteCallStoresBothRowsAndCountsTheCall) {
  const BWString agent = user("writer");
  const uint32_t before = static_cast<uint32_t>(time(nullptr));
  // Established "before" it was delivered: corrected to the delivered time.
  EXPECT_EQ(core_.writeCall(call(500, agent, 10, 30)), pqtal::kResultSuccess);
  const uint32_t after = static_cast<uint32_t>(time(nullptr));
  ASSERT_EQ(queued_.size(), 2u);
  runQueued();
  for (const char16_t* table : {u"PQTalCallLogToday", u"PQTalCallLogWeek"}) {
    const std::vector<BWString> row = first(Format(
        u"SELECT dnCallStartTime, dnCallEstabTime, dnCallStopTime, dcCallWrapupData FROM %s "
        u"WHERE dnGlobalID = 500",
        table));
    ASSERT_EQ(row.size(), 4u);
    const uint32_t start = std::stoul(row[0].ToUTF8());
    const uint32_t stop = std::stoul(row[2].ToUTF8());
    EXPECT_EQ(row[1], row[0]) << "established corrected to delivered";
    EXPECT_EQ(stop - start, 10u);
    EXPECT_GE(stop, before);
    EXPECT_LE(stop, after);
    EXPECT_EQ(row[3], u"it's done");
  }
  UserStatsResult stats;
  ASSERT_TRUE(globals_.cache().getUserStats(agent, stats));
  EXPECT_EQ(stats.totalCalls, 1u);
  EXPECT_EQ(stats.states.count(PQTalCache::kTalkingState), 1u);
}

TEST_P(DorurCallsTest, CallOfAnEarlierDayReachesTheWeekTableOnly) {
  const BWString agent = user("late");
  db_.setTodayReference(static_cast<uint32_t>(time(nullptr)) + 2 * 86400);
  EXPECT_EQ(core_.writeCall(call(501, agent, 5, 2)), pqtal::kResultSuccess);
  ASSERT_EQ(queued_.size(), 1u);
  EXPECT_NE(queued_[0].find(u"PQTalCallLogWeek"), std::u16string::npos);
  UserStatsResult stats;
  EXPECT_FALSE(globals_.cache().getUserStats(agent, stats));
}

TEST_P(DorurCallsTest, StateChangeCountsEveryStateButTalking) {
  const BWString talker = user("talker");
  const BWString idler = user("idler");
  EXPECT_EQ(core_.agentStateChange(600, 20, talker, u"4711", 24, 0), pqtal::kResultSuccess);
  EXPECT_EQ(core_.agentStateChange(601, 20, idler, u"4712", 7, 3), pqtal::kResultSuccess);
  ASSERT_EQ(queued_.size(), 2u);
  runQueued();
  EXPECT_EQ(first(u"SELECT COUNT(*) FROM PQTalStateLogToday")[0], u"2");
  UserStatsResult stats;
  EXPECT_FALSE(globals_.cache().getUserStats(talker, stats));
  ASSERT_TRUE(globals_.cache().getUserStats(idler, stats));
  EXPECT_EQ(stats.states.count(7), 1u);
}

TEST_P(DorurCallsTest, UpdateDataQueuesOnlyKnownElements) {
  for (uint32_t element : {9u, 65536u, 65544u, 4294967295u}) {
    EXPECT_EQ(core_.updateData(1, element, u"x", 0, 1), pqtal::kResultSuccess);
  }
  EXPECT_TRUE(queued_.empty());
  EXPECT_EQ(core_.updateData(77, 8, u"ignored", 0, 1), pqtal::kResultSuccess);
  ASSERT_EQ(queued_.size(), 1u);
  EXPECT_EQ(queued_[0], u"UPDATE PQTalRecordLog SET dfAudioFileSaveFlag = 1 WHERE dnRecordID = 77");
}

TEST_P(DorurCallsTest, DeleteCallRemovesTheCallOrReportsFailure) {
  core_.writeCall(call(700, user("deleted"), 5, 2));
  runQueued();
  EXPECT_EQ(core_.deleteCall(700), pqtal::kResultSuccess);
  EXPECT_EQ(first(u"SELECT COUNT(*) FROM PQTalCallLogWeek WHERE dnGlobalID = 700")[0], u"0");

  core_.writeCall(call(701, user("kept"), 5, 2));
  runQueued();
  ASSERT_NE(db_.query(u"ALTER TABLE PQTalRecordLog RENAME TO PQTalRecordLogAway"), kOdbcExecuteFailed);
  const short result = core_.deleteCall(701);
  db_.query(u"ALTER TABLE PQTalRecordLogAway RENAME TO PQTalRecordLog");
  EXPECT_EQ(result, pqtal::kResultDeleteFailed);
  EXPECT_EQ(first(u"SELECT COUNT(*) FROM PQTalCallLogWeek WHERE dnGlobalID = 701")[0], u"1");
}

INSTANTIATE_TEST_SUITE_P(Engines, DorurCallsTest,
                         ::testing::Values("PQTalOdbcSqlite", "PQTalOdbcPg"));

}  // namespace
