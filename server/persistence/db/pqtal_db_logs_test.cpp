// The recording-log statements and the three log reads of PQTalDB on real
// engines (SQLite and PostgreSQL through unixODBC).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "common/string/bwstring.h"
#include "common/string/format.h"
#include "testing/db_test_support.h"
#include "server/persistence/db/pqtal_db.h"
#include "testing/odbc_test_support.h"

using BvkStd::BWString;
using BvkStd::Format;

namespace {

using db_test::local;
using db_test::ok;

class LogReadsTest : public db_test::QueuedDbTest {
 protected:
  void SetUp() override {
    const char* zone = getenv("TZ");
    if (zone != nullptr) savedZone_ = zone;
    hadZone_ = zone != nullptr;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    log_.SetRange(u"1-52");
    ASSERT_NO_FATAL_FAILURE(QueuedDbTest::SetUp());
    ASSERT_TRUE(db_test::emptyLogTables(db_));
  }
  void TearDown() override {
    if (hadZone_) {
      setenv("TZ", savedZone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  struct Call {
    uint32_t id;
    uint32_t start;
    std::u16string user;
    uint32_t type;
    std::u16string extension;
    std::u16string team;
  };

  void insertCalls(const std::vector<Call>& calls) {
    for (const Call& c : calls) {
      db_.insertCallLog(c.id, c.start, c.start + 5, c.start + 65, c.user, c.type, c.extension,
                        c.team, u"flow", 1000 + c.id, 1, 0, 7,
                        Format(u"wrap %u", c.id), u"called", u"1", u"calling", u"2", u"ecd",
                        u"ech", u"gcd");
    }
    runQueued();
  }

  std::string savedZone_;
  bool hadZone_ = false;
};

template <typename Row>
std::vector<uint32_t> ids(const std::vector<Row>& rows) {
  std::vector<uint32_t> result;
  for (const Row& row : rows) result.push_back(static_cast<uint32_t>(row.globalID));
  return result;
}

constexpr uint32_t kAnyType = 0xFFFFFFFFu;

TEST_P(LogReadsTest, CallLogFiltersAloneAndCombined) {
  // Tuesday 20 October 2026 and the Tuesday before; Sunday 25 October 2026
  // is 25 hours long (the clocks go back).
  const uint32_t tuesday = local(2026, 10, 20, 15, 0);
  const uint32_t sunday = local(2026, 10, 25, 12, 0);
  insertCalls({
      {1, local(2026, 10, 20, 15, 0), u"alice", 1, u"100", u"red"},
      {2, local(2026, 10, 13, 10, 0), u"alice", 1, u"100", u"red"},
      {3, local(2026, 10, 20, 9, 0), u"O'Brien", 0, u"200", u"blue"},
      {4, local(2026, 10, 21, 12, 0), u"Zo\u00EB \u65E5\u672C", 2, u"300", u"gr\u00FCn"},
      {5, local(2026, 10, 20, 20, 0), u"bob", 1, u"100", u"blue"},
      {6, local(2026, 10, 25, 23, 30), u"carol", 3, u"400", u"red"},
      {7, local(2026, 10, 25, 0, 10), u"carol", 3, u"400", u"red"},
      {8, local(2026, 10, 18, 23, 30), u"carol", 3, u"400", u"red"},
  });
  struct Case {
    const char* what;
    uint32_t gid;
    uint32_t date;
    std::u16string user;
    uint32_t type;
    std::u16string extension;
    std::u16string team;
    std::vector<uint32_t> expected;
  };
  const std::vector<Case> cases = {
      {"none", 0, 0, u"", kAnyType, u"", u"", {2, 8, 3, 1, 5, 4, 7, 6}},
      {"global ID", 3, 0, u"", kAnyType, u"", u"", {3}},
      {"date: that Tuesday only", 0, tuesday, u"", kAnyType, u"", u"", {3, 1, 5}},
      {"date: a 25-hour day to its end", 0, sunday, u"", kAnyType, u"", u"", {7, 6}},
      {"user", 0, 0, u"alice", kAnyType, u"", u"", {2, 1}},
      {"user with apostrophe", 0, 0, u"O'Brien", kAnyType, u"", u"", {3}},
      {"user not ASCII", 0, 0, u"Zo\u00EB \u65E5\u672C", kAnyType, u"", u"", {4}},
      {"user that tries to end its literal", 0, 0, u"x' OR '1'='1", kAnyType, u"", u"", {}},
      {"user type 0", 0, 0, u"", 0, u"", u"", {3}},
      {"user type 1", 0, 0, u"", 1, u"", u"", {2, 1, 5}},
      {"extension", 0, 0, u"", kAnyType, u"100", u"", {2, 1, 5}},
      {"team", 0, 0, u"", kAnyType, u"", u"blue", {3, 5}},
      {"team not ASCII", 0, 0, u"", kAnyType, u"", u"gr\u00FCn", {4}},
      {"date and extension", 0, tuesday, u"", kAnyType, u"100", u"", {1, 5}},
      {"date, extension and team", 0, tuesday, u"", kAnyType, u"100", u"blue", {5}},
      {"user, type, extension, team", 0, 0, u"alice", 1, u"100", u"red", {2, 1}},
      {"all six", 1, tuesday, u"alice", 1, u"100", u"red", {1}},
      {"global ID of the week before under the date", 2, tuesday, u"", kAnyType, u"", u"", {}},
      {"date with a user of another day", 0, tuesday, u"carol", kAnyType, u"", u"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CallLogRow> calls;
    EXPECT_EQ(db_.getCallLog(c.gid, c.date, c.user, c.type, c.extension, c.team, calls),
              kOdbcSuccess);
    EXPECT_EQ(ids(calls), c.expected);
  }
  // The week before's call was found by the week day and dropped by the
  // day's range.
  EXPECT_TRUE(log_.Contains("Skipping database record for GID#2"));
}

TEST_P(LogReadsTest, CallRecordCarriesEveryColumn) {
  const uint32_t start = local(2026, 10, 20, 15, 0);
  db_.insertCallLog(4000000000u, start, start + 5, start + 65, u"u'1", 4294967295u, u"e", u"t",
                    u"w", 4294967290u, 2, 3, 4294967295u, u"wrap", u"cdn", u"cdnum", u"cgn",
                    u"cgnum", u"ecd", u"ech", u"\U0001F600");
  runQueued();
  std::vector<CallLogRow> calls;
  ASSERT_EQ(db_.getCallLog(0, 0, u"", kAnyType, u"", u"", calls), kOdbcSuccess);
  ASSERT_EQ(calls.size(), 1u);
  const CallLogRow& c = calls[0];
  EXPECT_EQ(c.globalID, 4000000000u);
  EXPECT_EQ(c.callStartTime, start);
  EXPECT_EQ(c.callStopTime, start + 65);
  EXPECT_EQ(c.callDuration, 65u);
  EXPECT_EQ(c.userID, u"u'1");
  EXPECT_EQ(c.userType, 4294967295u);
  EXPECT_EQ(c.userExtension, u"e");
  EXPECT_EQ(c.userTeam, u"t");
  EXPECT_EQ(c.userWorkflowGrp, u"w");
  EXPECT_EQ(c.callID, 4294967290u);
  EXPECT_EQ(c.callAnswered, 2u);
  EXPECT_EQ(c.callDirection, 3u);
  EXPECT_EQ(c.callQueueID, 4294967295u);
  EXPECT_EQ(c.callWrapupData, u"wrap");
  EXPECT_EQ(c.calledPartyName, u"cdn");
  EXPECT_EQ(c.calledPartyNumber, u"cdnum");
  EXPECT_EQ(c.callingPartyName, u"cgn");
  EXPECT_EQ(c.callingPartyNumber, u"cgnum");
  EXPECT_EQ(c.enterpriseCallData, u"ecd");
  EXPECT_EQ(c.enterpriseCallHistory, u"ech");
  EXPECT_EQ(c.genericCallData, u"\U0001F600");
}

TEST_P(LogReadsTest, ThousandRowsComeBackInStartTimeOrder) {
  // Inserted newest first, ten rows a statement.
  const uint32_t base = local(2026, 10, 20, 8, 0);
  for (uint32_t block = 0; block < 100; ++block) {
    BWString statement(
        u"INSERT INTO PQTalCallLogWeek (dnGlobalID, dnCallStartTime, dnCallEstabTime, "
        u"dnCallStopTime, dnCallWDay, dcUserID, dnUserType, dcUserExtension, dcUserTeam, "
        u"dcUserWorkFlowGroup, dnCallID, dfCallAnswered, dnCallDirection, dnCallQueueID, "
        u"dcCallWrapupData) VALUES ");
    for (uint32_t i = 0; i < 10; ++i) {
      const uint32_t id = 1000 - (block * 10 + i);
      if (i != 0) statement += u", ";
      statement += Format(u"(%u, %u, %u, %u, %u, 'u', 1, 'e', 't', 'w', 0, 1, 0, 0, 'x')", id,
                          base + id, base + id, base + id + 10, PQTalDB::getWeekDay(base));
    }
    ASSERT_TRUE(ok(db_.query(statement))) << statement.ToUTF8();
  }
  std::vector<CallLogRow> calls;
  ASSERT_EQ(db_.getCallLog(0, base, u"u", 1, u"", u"", calls), kOdbcSuccess);
  ASSERT_EQ(calls.size(), 1000u);
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(calls[i].globalID, i + 1) << i;
}

TEST_P(LogReadsTest, AgentStateLogFiltersAndJoinsTheWrapUp) {
  const uint32_t start = local(2026, 10, 20, 9, 0);
  insertCalls({{21, start, u"alice", 1, u"100", u"red"}});
  db_.insertAgentStateLog(21, start + 100, start + 160, u"alice", u"100", 3, 9);
  db_.insertAgentStateLog(22, start + 10, start + 40, u"O'Brien", u"200", -5, -1);
  db_.insertAgentStateLog(23, start + 200, start + 300, u"alice", u"101", 18, 0);
  runQueued();
  struct Case {
    const char* what;
    uint32_t gid;
    uint32_t date;
    std::u16string agent;
    std::u16string extension;
    std::vector<uint32_t> expected;
  };
  const std::vector<Case> cases = {
      {"none", 0, 0, u"", u"", {22, 21, 23}},
      {"date is not used", 0, local(2020, 1, 1, 0, 0), u"", u"", {22, 21, 23}},
      {"global ID", 21, 0, u"", u"", {21}},
      {"agent", 0, 0, u"alice", u"", {21, 23}},
      {"agent with apostrophe", 0, 0, u"O'Brien", u"", {22}},
      {"extension", 0, 0, u"", u"101", {23}},
      {"agent and extension", 0, 0, u"alice", u"100", {21}},
      {"all three", 23, 0, u"alice", u"101", {23}},
      {"nothing", 0, 0, u"nobody", u"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<AgentStateRow> states;
    EXPECT_EQ(db_.getAgentStateLog(c.gid, c.date, c.agent, c.extension, states), kOdbcSuccess);
    EXPECT_EQ(ids(states), c.expected);
  }
  std::vector<AgentStateRow> states;
  ASSERT_EQ(db_.getAgentStateLog(0, 0, u"", u"", states), kOdbcSuccess);
  ASSERT_EQ(states.size(), 3u);
  // Numbers read signed; the wrap-up of the call with the same global ID.
  EXPECT_EQ(states[0].agentState, -5);
  EXPECT_EQ(states[0].reasonCode, -1);
  EXPECT_EQ(states[0].stateDuration, 30);
  EXPECT_EQ(states[0].callWrapupData, u"");
  EXPECT_EQ(states[1].agentID, u"alice");
  EXPECT_EQ(states[1].agentExtension, u"100");
  EXPECT_EQ(states[1].stateStartTime, static_cast<int32_t>(start + 100));
  EXPECT_EQ(states[1].stateStopTime, static_cast<int32_t>(start + 160));
  EXPECT_EQ(states[1].callWrapupData, u"wrap 21");
}

class RecordLogTest : public LogReadsTest {
 protected:
  // Starts a recording, and stops it at start + 60 unless `running`.
  void record(uint32_t id, uint32_t start, const std::u16string& initiator, int16_t flag,
              bool running = false) {
    ASSERT_EQ(db_.insertRecordLog(id, start, u"Name " + std::u16string(initiator), u"team",
                                  initiator, 4, id * 10, Format(u"/audio/%u.wav", id)),
              kOdbcSuccess);
    if (!running) {
      ASSERT_EQ(db_.stopRecording(id, id * 10, start, start + 60), kOdbcSuccess);
    }
    ASSERT_EQ(db_.saveRecording(id, start, id * 10, flag), kOdbcSuccess);
    ASSERT_EQ(queued_.size(), 1u);
    runQueued();
  }
};

TEST_P(RecordLogTest, SaveFlagDateAndInitiatorFilters) {
  const uint32_t tuesday = local(2026, 10, 20, 15, 0);
  const uint32_t tuesdayBefore = local(2026, 10, 13, 15, 0);
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  insertCalls({{11, local(2026, 10, 20, 9, 0), u"alice", 7, u"100", u"red"}});
  record(12, local(2026, 10, 13, 10, 0), u"sup2", 1);
  record(13, local(2026, 10, 13, 11, 0), u"sup3", 0);
  record(11, local(2026, 10, 20, 10, 0), u"sup'1", 0);
  record(14, local(2026, 10, 20, 12, 0), u"sup3", 1);
  record(15, now - 100, u"sup2", 0, /*running=*/true);
  struct Case {
    const char* what;
    uint32_t gid;
    uint32_t date;
    std::u16string initiator;
    int32_t flag;
    std::vector<uint32_t> expected;
  };
  const std::vector<Case> cases = {
      {"none", 0, 0, u"", 2, {12, 13, 11, 14, 15}},
      {"flag -1 is not set either", 0, 0, u"", -1, {12, 13, 11, 14, 15}},
      {"released, stopped only", 0, 0, u"", 0, {13, 11}},
      {"kept", 0, 0, u"", 1, {12, 14}},
      {"date: stopped ones of the day", 0, tuesday, u"", 2, {11, 14}},
      {"date, released: that day only", 0, tuesday, u"", 0, {11}},
      {"date, released, the week before", 0, tuesdayBefore, u"", 0, {13}},
      {"date, kept: that week day of every week", 0, tuesday, u"", 1, {12, 14}},
      {"initiator", 0, 0, u"sup2", 2, {12, 15}},
      {"initiator with apostrophe", 0, 0, u"sup'1", 2, {11}},
      {"initiator and released", 0, 0, u"sup2", 0, {}},
      {"global ID", 11, 0, u"", 2, {11}},
      {"global ID, date, initiator, flag", 14, tuesday, u"sup3", 1, {14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<RecordLogRow> recordings;
    EXPECT_EQ(db_.getRecordLog(c.gid, c.date, c.initiator, c.flag, recordings), kOdbcSuccess);
    EXPECT_EQ(ids(recordings), c.expected);
  }
  std::vector<RecordLogRow> recordings;
  ASSERT_EQ(db_.getRecordLog(11, 0, u"", 2, recordings), kOdbcSuccess);
  ASSERT_EQ(recordings.size(), 1u);
  const RecordLogRow& r = recordings[0];
  EXPECT_EQ(r.recordStartTime, local(2026, 10, 20, 10, 0));
  EXPECT_EQ(r.recordStopTime, r.recordStartTime + 60);
  EXPECT_EQ(r.recordDuration, 60u);
  EXPECT_EQ(r.recordID, 110u);
  EXPECT_EQ(r.initiatorID, u"sup'1");
  EXPECT_EQ(r.initiatorType, 4u);
  EXPECT_EQ(r.audioFile, u"/audio/11.wav");
  EXPECT_EQ(r.audioFileSaveFlag, 0u);
  EXPECT_EQ(r.userID, u"alice");  // from the call log
  EXPECT_EQ(r.userName, u"Name sup'1");
  EXPECT_EQ(r.userTeam, u"team");
  EXPECT_EQ(r.userType, 7u);
}

TEST_P(RecordLogTest, RunningRecordingHasStopTimeZeroAndAGrowingDuration) {
  const uint32_t start = static_cast<uint32_t>(time(nullptr)) - 100;
  record(31, start, u"sup", 0, /*running=*/true);
  std::vector<RecordLogRow> first;
  ASSERT_EQ(db_.getRecordLog(0, 0, u"", 2, first), kOdbcSuccess);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].recordStopTime, 0u);
  EXPECT_GE(first[0].recordDuration, 100u);
  EXPECT_EQ(first[0].userID, u"");  // no call logged under its global ID
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  std::vector<RecordLogRow> second;
  ASSERT_EQ(db_.getRecordLog(0, 0, u"", 2, second), kOdbcSuccess);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_GT(second[0].recordDuration, first[0].recordDuration);
}

TEST_P(RecordLogTest, StopOfAnUnknownRecordingIsNoFailure) {
  EXPECT_EQ(db_.stopRecording(99, 1, 2, 3), kOdbcSuccess);
}

TEST_P(RecordLogTest, SaveRecordingQueuesTheFlagOfOneRecording) {
  const uint32_t start = local(2026, 10, 20, 10, 0);
  record(41, start, u"sup", 0);
  record(42, start, u"sup", 0);
  ASSERT_EQ(db_.saveRecording(41, start, 410, 1), kOdbcSuccess);
  ASSERT_EQ(queued_.size(), 1u);
  EXPECT_EQ(queued_[0], Format(u"UPDATE PQTalRecordLog SET dfAudioFileSaveFlag = 1 WHERE "
                               u"dnGlobalID = 41 and dnRecordStartTime = %u and dnRecordID = 410",
                               start));
  runQueued();
  std::vector<RecordLogRow> kept;
  ASSERT_EQ(db_.getRecordLog(0, 0, u"", 1, kept), kOdbcSuccess);
  EXPECT_EQ(ids(kept), std::vector<uint32_t>{41});
}

INSTANTIATE_TEST_SUITE_P(Engines, LogReadsTest, ::testing::Values("PQTalOdbcSqlite", "PQTalOdbcPg"));
INSTANTIATE_TEST_SUITE_P(Engines, RecordLogTest, ::testing::Values("PQTalOdbcSqlite", "PQTalOdbcPg"));

// A data source whose server is not there.
class UnreachableDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    odbc_test::environmentDir();
    log_.SetRange(u"1-52");
  }
  size_t majors(const std::string& code) const {
    size_t n = 0;
    for (const auto& event : log_.Events(code)) n += event.severity == "MAJOR";
    return n;
  }
  pqtal::testing::CapturingLog log_{pqtal::testing::AsDefaultLog{u"50-52"}};
  PQTalDB db_{u"PQTalOdbcDown", odbc_test::configFile()};
};

TEST_F(UnreachableDatabaseTest, ReadsAndSynchronousStatementsReportTheirCode) {
  std::vector<CallLogRow> calls;
  EXPECT_EQ(db_.getCallLog(0, 0, u"", kAnyType, u"", u"", calls), kOdbcNoCommunication);
  std::vector<AgentStateRow> states;
  EXPECT_EQ(db_.getAgentStateLog(0, 0, u"", u"", states), kOdbcNoCommunication);
  std::vector<RecordLogRow> recordings;
  EXPECT_EQ(db_.getRecordLog(0, 0, u"", 2, recordings), kOdbcNoCommunication);
  EXPECT_EQ(majors("DORUR222"), 3u);
  EXPECT_EQ(db_.insertRecordLog(1, 2, u"n", u"t", u"i", 0, 3, u"f"), kOdbcNoCommunication);
  EXPECT_EQ(majors("DORUR224"), 1u);
  EXPECT_EQ(db_.stopRecording(1, 3, 2, 4), kOdbcNoCommunication);
  EXPECT_EQ(majors("DORUR223"), 1u);
}

}  // namespace
