// The log and statistics queries end to end: a desktop's call over IIOP
// to the servant on loopback, the core, the database layer on a real engine
// (SQLite and PostgreSQL through unixODBC) or the statistics cache, and the
// records back.

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "common/string/format.h"
#include "idl/result_messages.h"
#include "server/cache/pqtal_cache.h"
#include "server/core/server_globals.h"
#include "testing/db_test_support.h"
#include "server/persistence/db/pqtal_db.h"
#include "testing/odbc_test_support.h"
#include "testing/capturing_log.h"
#include "testing/loopback_orb_server.h"
#include "testing/orb_db_test.h"
#include "server/request/wide_text.h"

using BvkStd::BWString;
using BvkStd::Format;

namespace pqtal::testing {
namespace {

WideText Text(const std::u16string& text) { return ToWideText(text); }
std::u16string FromText(const WideText& text) { return FromWideText(text); }

class QueriesOverIiop : public OrbDbTest {
 protected:
  // Rows of `count` calls of user "u" whose start times run backwards with
  // the global ID, so that the order of the answer is the database's
  // ORDER BY and not the order of insertion.
  void InsertCalls(uint32_t count, uint32_t base) {
    for (uint32_t first = 1; first <= count; first += 50) {
      BWString statement(
          u"INSERT INTO PQTalCallLogWeek (dnGlobalID, dnCallStartTime, dnCallEstabTime, "
          u"dnCallStopTime, dnCallWDay, dcUserID, dnUserType, dcUserExtension, dcUserTeam, "
          u"dcUserWorkFlowGroup, dnCallID, dfCallAnswered, dnCallDirection, dnCallQueueID, "
          u"dcCallWrapupData) VALUES ");
      for (uint32_t id = first; id < first + 50 && id <= count; ++id) {
        if (id != first) statement += u", ";
        statement += Format(u"(%u, %u, %u, %u, %u, 'u', 1, 'e', 't', 'w', %u, 1, 0, 0, 'x')",
                            id, base - id, base - id, base - id + 30,
                            PQTalDB::getWeekDay(base - id), id);
      }
      ASSERT_TRUE(db_test::ok(database_.query(statement)));
    }
  }
};

TEST_P(QueriesOverIiop, CallLogRecordTravelsWhole) {
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  database_.insertCallLog(77, now - 100, now - 90, now - 10, u"O'Brien \u65E5\u672C", 3,
                          u"4711", u"gr\u00FCn", u"flow", 12, 1, 2, 5, u"wrap", u"cdn",
                          u"cdnum", u"cgn", u"cgnum", u"ecd", u"ech", u"\U0001F600");
  RunQueued();
  CallLogList_var records;
  ASSERT_EQ(client_->getCallLog(0, static_cast<CORBA::Long>(now - 10),
                                Text(u"O'Brien \u65E5\u672C"), 3, Text(u"4711"),
                                Text(u"gr\u00FCn"), records.out()),
            kResultSuccess);
  ASSERT_EQ(records->length(), 1u);
  const CallLogRecord& r = records[0];
  EXPECT_EQ(r.globalID, 77u);
  EXPECT_EQ(r.callStartTime, static_cast<CORBA::Long>(now - 100));
  EXPECT_EQ(r.callStopTime, static_cast<CORBA::Long>(now - 10));
  EXPECT_EQ(r.callDuration, 90);
  EXPECT_EQ(FromText(r.userID), u"O'Brien \u65E5\u672C");
  EXPECT_EQ(r.userType, 3u);
  EXPECT_EQ(FromText(r.userExtension), u"4711");
  EXPECT_EQ(FromText(r.userTeam), u"gr\u00FCn");
  EXPECT_EQ(FromText(r.userWorkflowGrp), u"flow");
  EXPECT_EQ(r.callID, 12);
  EXPECT_EQ(r.callAnswered, 1);
  EXPECT_EQ(r.callDirection, 2u);
  EXPECT_EQ(r.callQueueID, 5);
  EXPECT_EQ(FromText(r.callWrapupData), u"wrap");
  EXPECT_EQ(FromText(r.calledPartyName), u"cdn");
  EXPECT_EQ(FromText(r.calledPartyNumber), u"cdnum");
  EXPECT_EQ(FromText(r.callingPartyName), u"cgn");
  EXPECT_EQ(FromText(r.callingPartyNumber), u"cgnum");
  EXPECT_EQ(FromText(r.enterpriseCallData), u"ecd");
  EXPECT_EQ(FromText(r.enterpriseCallHistory), u"ech");
  EXPECT_EQ(FromText(r.genericCallData), u"\U0001F600");
  EXPECT_TRUE(TestLog().HasDebugLine(
      u"CDorurCritSection::getCallLog",
      u"[0]: globalID=77, CallStartTime=" + BWString(std::to_string(now - 100))));
}

TEST_P(QueriesOverIiop, ThousandRowsInTheDatabasesOrderWithTheirDumpLines) {
  const uint32_t base = static_cast<uint32_t>(time(nullptr)) - 10;
  InsertCalls(1000, base);
  CallLogList_var records;
  ASSERT_EQ(client_->getCallLog(0, 0, Text(u"u"), 0xFFFFFFFFu, Text(u""), Text(u""),
                                records.out()),
            kResultSuccess);
  ASSERT_EQ(records->length(), 1000u);
  for (CORBA::ULong i = 0; i < 1000; ++i) {
    // Oldest first: the highest global ID started first.
    ASSERT_EQ(records[i].globalID, 1000u - i) << i;
  }
  size_t dumps = 0;
  for (const CapturedLine& line : TestLog().Lines()) {
    if (line.label == u"CDorurCritSection::getCallLog" && line.level == 6) {
      EXPECT_EQ(line.message.rfind(Format(u"[%u]: globalID=%u,", dumps, 1000 - dumps), 0), 0u)
          << BWString(line.message).ToUTF8();
      ++dumps;
    }
  }
  EXPECT_EQ(dumps, 1000u);
  EXPECT_TRUE(TestLog().HasDebugLine(u"CDorurCritSection::getCallLog",
                                     u"Retrieved 1000 call log records"));
}

TEST_P(QueriesOverIiop, NothingMatchingIsNoDataFound) {
  InsertCalls(3, static_cast<uint32_t>(time(nullptr)));
  CallLogList_var calls;
  EXPECT_EQ(client_->getCallLog(0, 0, Text(u"nobody"), 0xFFFFFFFFu, Text(u""), Text(u""),
                                calls.out()),
            kResultNoDataFound);
  EXPECT_EQ(calls->length(), 0u);
  AgentStateList_var states;
  EXPECT_EQ(client_->getAgentStateLog(0, 0, Text(u""), Text(u""), states.out()),
            kResultNoDataFound);
  EXPECT_EQ(states->length(), 0u);
  RecordLogList_var recordings;
  EXPECT_EQ(client_->getRecordLog(0, 0, Text(u""), 2, recordings.out()), kResultNoDataFound);
  EXPECT_EQ(recordings->length(), 0u);
}

TEST_P(QueriesOverIiop, AgentStatesAndRecordingsTravelWhole) {
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  database_.insertCallLog(5, now - 100, now - 90, now - 10, u"alice", 3, u"4711", u"t", u"f", 1,
                          1, 0, 0, u"it's wrapped", u"", u"", u"", u"", u"", u"", u"");
  database_.insertAgentStateLog(5, now - 50, now - 20, u"alice", u"4711", 7, 2);
  RunQueued();
  ASSERT_EQ(database_.insertRecordLog(5, now - 80, u"Alice A.", u"t", u"sup'1", 9, 55,
                                      u"/audio/5.wav"),
            kOdbcSuccess);

  AgentStateList_var states;
  ASSERT_EQ(client_->getAgentStateLog(0, 0, Text(u"alice"), Text(u"4711"), states.out()),
            kResultSuccess);
  ASSERT_EQ(states->length(), 1u);
  EXPECT_EQ(states[0].globalID, 5u);
  EXPECT_EQ(states[0].stateStartTime, static_cast<CORBA::Long>(now - 50));
  EXPECT_EQ(states[0].stateStopTime, static_cast<CORBA::Long>(now - 20));
  EXPECT_EQ(states[0].stateDuration, 30);
  EXPECT_EQ(FromText(states[0].agentID), u"alice");
  EXPECT_EQ(FromText(states[0].agentExtension), u"4711");
  EXPECT_EQ(states[0].agentState, 7u);
  EXPECT_EQ(states[0].reasonCode, 2u);
  EXPECT_EQ(FromText(states[0].callWrapupData), u"it's wrapped");

  RecordLogList_var recordings;
  ASSERT_EQ(client_->getRecordLog(0, 0, Text(u"sup'1"), 2, recordings.out()), kResultSuccess);
  ASSERT_EQ(recordings->length(), 1u);
  const RecordLogRecord& r = recordings[0];
  EXPECT_EQ(r.globalID, 5u);
  EXPECT_EQ(r.recordStartTime, static_cast<CORBA::Long>(now - 80));
  EXPECT_EQ(r.recordStopTime, 0);  // still running
  EXPECT_GE(r.recordDuration, 80);
  EXPECT_EQ(r.recordID, 55);
  EXPECT_EQ(FromText(r.initiatorID), u"sup'1");
  EXPECT_EQ(r.initiatorType, 9u);
  EXPECT_EQ(FromText(r.audioFile), u"/audio/5.wav");
  EXPECT_EQ(r.audioFileSaveFlag, 0);
  EXPECT_EQ(FromText(r.userID), u"alice");
  EXPECT_EQ(FromText(r.userName), u"Alice A.");
  EXPECT_EQ(FromText(r.userTeam), u"t");
  // The recording query holds the core lock only around the database call.
  std::vector<std::u16string> order;
  for (const CapturedLine& line : TestLog().Lines()) {
    if (line.label == u"CDorurCritSection::getRecordLog") order.push_back(line.message);
  }
  ASSERT_GE(order.size(), 5u);
  EXPECT_EQ(order[0].rfind(u"ENTRY filterGID=0, filterDate=0, filterIID=(sup'1), "
                           u"filterSaveFlag=2(Y)",
                           0),
            0u);
  EXPECT_EQ(order[1].rfind(u"Trying critical section", 0), 0u);
  EXPECT_EQ(order[2].rfind(u"Left critical section", 0), 0u);
  EXPECT_EQ(order[3], u"Retrieved 1 recording log records\n");
}

INSTANTIATE_TEST_SUITE_P(Engines, QueriesOverIiop,
                         ::testing::Values("PQTalOdbcSqlite", "PQTalOdbcPg"));

// A data source whose server does not answer: every log query is a
// database error with an empty sequence.
TEST(QueriesOverIiopDatabaseDown, LogQueriesAnswerDatabaseError) {
  odbc_test::environmentDir();
  TestLog().Clear();
  PQTalDB down(u"PQTalOdbcDown", odbc_test::configFile());
  serverGlobals().setDatabase(&down);
  dorurInterface_var client = LoopbackOrbServer::Get().NewClient();
  CallLogList_var calls;
  EXPECT_EQ(client->getCallLog(0, 0, Text(u""), 0xFFFFFFFFu, Text(u""), Text(u""), calls.out()),
            kResultDatabaseError);
  EXPECT_EQ(calls->length(), 0u);
  AgentStateList_var states;
  EXPECT_EQ(client->getAgentStateLog(0, 0, Text(u""), Text(u""), states.out()),
            kResultDatabaseError);
  EXPECT_EQ(states->length(), 0u);
  RecordLogList_var recordings;
  EXPECT_EQ(client->getRecordLog(0, 0, Text(u""), 2, recordings.out()), kResultDatabaseError);
  EXPECT_EQ(recordings->length(), 0u);
  serverGlobals().setDatabase(nullptr);
}

// --- Statistics ---------------------------------------------------------

// A scripted day of one team, sent as a desktop would; the expected
// figures are worked out by hand from the script, not asked of the cache.
class StatisticsOverIiop : public ::testing::Test {
 protected:
  void SetUp() override {
    TestLog().Clear();
    database_.setStatementSink([](const BWString&) {});
    serverGlobals().setDatabase(&database_);
    client_ = LoopbackOrbServer::Get().NewClient();
  }
  void TearDown() override { serverGlobals().setDatabase(nullptr); }

  void Call(uint32_t gid, int32_t delivered, int32_t established, const std::u16string& user,
            int32_t type, const std::u16string& team, int32_t answered, int32_t direction) {
    const WideText none = Text(u"");
    ASSERT_EQ(client_->writeCall(gid, delivered, established, Text(user), type, Text(u"ext"),
                                 Text(team), none, 1, answered, direction, 0, none, none, none,
                                 none, none, none, none, none),
              kResultSuccess);
  }
  void State(const std::u16string& user, int32_t state, int32_t seconds) {
    ASSERT_EQ(client_->agentStateChange(0, seconds, Text(user), Text(u"ext"), state, 0),
              kResultSuccess);
  }

  // Nothing else in the process names these.
  const std::u16string alice_ = u"stats-alice \u00E9";
  const std::u16string bob_ = u"stats-bob";
  const std::u16string team_ = u"stats-team'1";
  PQTalDB database_{u"PQTalOrbTestNoSuchDsn", u""};
  dorurInterface_var client_;
};

struct ExpectedState {
  uint32_t code, max, total, average;
};

void ExpectStates(const StateStatisticsList& states, const std::vector<ExpectedState>& expected) {
  ASSERT_EQ(states.length(), expected.size());
  for (CORBA::ULong i = 0; i < states.length(); ++i) {
    SCOPED_TRACE(expected[i].code);
    EXPECT_EQ(states[i].agentState, expected[i].code);
    EXPECT_EQ(states[i].max, expected[i].max);
    EXPECT_EQ(states[i].total, expected[i].total);
    EXPECT_EQ(states[i].average, expected[i].average);
  }
}

// The same figures as the cache's own answer.
void ExpectSameAsCache(const std::u16string& user, CORBA::ULong lastLogin, CORBA::ULong total,
                       CORBA::ULong presented, CORBA::ULong handled,
                       const StateStatisticsList& states) {
  UserStatsResult cached;
  ASSERT_TRUE(serverGlobals().cache().getUserStats(user, cached));
  EXPECT_EQ(lastLogin, cached.lastLogin);
  EXPECT_EQ(total, cached.totalCalls);
  EXPECT_EQ(presented, cached.contactsPresented);
  EXPECT_EQ(handled, cached.contactsHandled);
  ASSERT_EQ(states.length(), cached.states.size());
  CORBA::ULong i = 0;
  for (const auto& [code, summary] : cached.states) {
    EXPECT_EQ(states[i].agentState, code);
    EXPECT_EQ(states[i].max, summary.max);
    EXPECT_EQ(states[i].total, summary.total);
    EXPECT_EQ(states[i].average, summary.average);
    ++i;
  }
}

TEST_F(StatisticsOverIiop, UserAndTeamFiguresOfAScriptedDay) {
  const uint32_t before = static_cast<uint32_t>(time(nullptr));
  State(alice_, 18, 30);   // logged in for 30 s
  State(alice_, 3, 120);   // ready
  State(alice_, 3, 60);    // ready again
  Call(501, 100, 90, alice_, 2, team_, 1, 0);  // talked 90 s, presented, handled
  Call(502, 50, 40, alice_, 2, team_, 0, 1);   // talked 40 s, neither
  Call(502, 30, 20, alice_, 2, team_, 1, 0);   // same call again: 20 s more
  State(alice_, 7, 15);
  Call(601, 70, 70, bob_, 5, team_, 2, 0);  // answered flag 2 is not "handled"
  State(bob_, 18, 10);
  const uint32_t after = static_cast<uint32_t>(time(nullptr));

  CORBA::ULong lastLogin = 0, total = 0, presented = 0, handled = 0;
  StateStatisticsList_var states;
  ASSERT_EQ(client_->getUserStats(Text(alice_), 0, lastLogin, total, presented, handled,
                                  states.out()),
            kResultSuccess);
  EXPECT_GE(lastLogin, before - 30);
  EXPECT_LE(lastLogin, after - 30);
  EXPECT_EQ(total, 3u);
  EXPECT_EQ(presented, 2u);
  EXPECT_EQ(handled, 2u);
  // State 3: two intervals, 180 s. Talking: calls 501 (90 s) and 502
  // (40 + 20 s), longest 90, total 150, averaged over the 2 handled calls.
  ExpectStates(states.in(), {{3, 120, 180, 90}, {7, 15, 15, 15}, {18, 30, 30, 30},
                             {24, 90, 150, 75}});
  ExpectSameAsCache(alice_, lastLogin, total, presented, handled, states.in());

  UserStatisticsList_var team;
  ASSERT_EQ(client_->getTeamStats(Text(team_), Text(u"ignored"), 7, team.out()),
            kResultSuccess);
  ASSERT_EQ(team->length(), 2u);
  // Ascending user ID: alice before bob.
  EXPECT_EQ(FromText(team[0].userID), alice_);
  EXPECT_EQ(team[0].userType, 2u);
  EXPECT_EQ(team[0].lastLogin, lastLogin);
  EXPECT_EQ(team[0].totalCalls, 3u);
  EXPECT_EQ(team[0].contactsPresented, 2u);
  EXPECT_EQ(team[0].contactsHandled, 2u);
  ExpectStates(team[0].states, {{3, 120, 180, 90}, {7, 15, 15, 15}, {18, 30, 30, 30},
                                {24, 90, 150, 75}});
  EXPECT_EQ(FromText(team[1].userID), bob_);
  EXPECT_EQ(team[1].userType, 5u);
  EXPECT_EQ(team[1].totalCalls, 1u);
  EXPECT_EQ(team[1].contactsPresented, 1u);
  EXPECT_EQ(team[1].contactsHandled, 0u);
  // No handled call: the talking average is 0.
  ExpectStates(team[1].states, {{18, 10, 10, 10}, {24, 70, 70, 0}});
  ExpectSameAsCache(bob_, team[1].lastLogin, team[1].totalCalls, team[1].contactsPresented,
                    team[1].contactsHandled, team[1].states);
}

TEST_F(StatisticsOverIiop, UnknownUserOrTeamIsNoDataFound) {
  Call(701, 10, 5, u"stats-carol", 1, u"Stats-Team", 1, 0);
  CORBA::ULong lastLogin = 0, total = 0, presented = 0, handled = 0;
  StateStatisticsList_var states;
  EXPECT_EQ(client_->getUserStats(Text(u"stats-nobody"), 0, lastLogin, total, presented,
                                  handled, states.out()),
            kResultNoDataFound);
  EXPECT_EQ(states->length(), 0u);
  UserStatisticsList_var team;
  // Team names match exactly, case included.
  EXPECT_EQ(client_->getTeamStats(Text(u"stats-team"), Text(u""), 0, team.out()),
            kResultNoDataFound);
  EXPECT_EQ(team->length(), 0u);
  EXPECT_EQ(client_->getTeamStats(Text(u"Stats-Team"), Text(u""), 0, team.out()),
            kResultSuccess);
  EXPECT_EQ(team->length(), 1u);
}

TEST_F(StatisticsOverIiop, UserKnownThroughOneCall) {
  // Known through one call only: its counters, the talking state alone,
  // no login yet; and the core's lock frame around the cache query.
  Call(801, 10, 10, u"stats-dave", 4, u"stats-team-d", 1, 1);
  CORBA::ULong lastLogin = 9, total = 0, presented = 9, handled = 0;
  StateStatisticsList_var states;
  ASSERT_EQ(client_->getUserStats(Text(u"stats-dave"), 0, lastLogin, total, presented, handled,
                                  states.out()),
            kResultSuccess);
  EXPECT_EQ(lastLogin, 0u);
  EXPECT_EQ(total, 1u);
  EXPECT_EQ(presented, 0u);
  EXPECT_EQ(handled, 1u);
  ExpectStates(states.in(), {{24, 10, 10, 10}});
  const std::vector<std::u16string> frame = {
      u"Trying critical section", u"ENTRY filterUID=(stats-dave), filterUType=0",
      u"End. returnCode: 0.", u"Left critical section"};
  size_t next = 0;
  for (const CapturedLine& line : TestLog().Lines()) {
    if (line.label == u"CDorurCritSection::getUserStats" && next < frame.size() &&
        line.message.rfind(frame[next], 0) == 0) {
      ++next;
    }
  }
  EXPECT_EQ(next, frame.size());
}

}  // namespace
}  // namespace pqtal::testing
