#include "server/persistence/db/pqtal_db.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/string/bwstring.h"
#include "common/string/format.h"
#include "testing/db_test_support.h"
#include "server/persistence/db/row_reader.h"
#include "server/persistence/db/schema.h"
#include "testing/odbc_test_support.h"
#include "server/persistence/queue/journal_writer.h"
#include "server/persistence/queue/queue_db.h"
#include "testing/log_test_util.h"

using BvkStd::BWString;
using BvkStd::Format;

namespace {

using db_test::ok;
using db_test::Rows;

// Each test runs against one data source of the test world, whose schema
// the tool created before the first test; the tables are emptied first.
class PQTalDBTest : public db_test::QueuedDbTest {
 protected:
  void SetUp() override {
    log_.SetRange(u"1-52");
    ASSERT_NO_FATAL_FAILURE(QueuedDbTest::SetUp());
    ASSERT_TRUE(db_test::emptyLogTables(db_));
  }

  size_t count(const char16_t* table, uint32_t globalID) {
    const Rows rows =
        select(Format(u"SELECT COUNT(*) FROM %s WHERE dnGlobalID = %u", table, globalID));
    return rows.empty() ? 0 : std::stoul(rows[0][0].ToUTF8());
  }

  void insertCall(uint32_t globalID, uint32_t endTime, const BWString& text = u"x") {
    db_.insertCallLog(globalID, endTime - 60, endTime - 50, endTime, u"user1", 2, u"4711",
                      u"team", u"flow", 99, 1, 0, 5, text, text, text, text, text, text, text,
                      text);
  }
};

const uint32_t kNow = static_cast<uint32_t>(time(nullptr));

// Texts that must come back exactly as written (the zero code unit, which
// no statement can carry, comes back as U+FFFD).
struct TextCase {
  const char* what;
  std::u16string written;
  std::u16string read;
};

const TextCase kTexts[] = {
    {"apostrophes", u"O'Brien's ''call''", u"O'Brien's ''call''"},
    {"backslashes", u"C:\\rec\\ \\' \\\\", u"C:\\rec\\ \\' \\\\"},
    {"zero", std::u16string(u"a\0b", 3), u"a\uFFFDb"},
    {"outside the BMP", u"\U0001F600 \u65E5\u672C \u00E9", u"\U0001F600 \u65E5\u672C \u00E9"},
    {"statement text", u"'); DELETE FROM PQTalCallLogWeek; --",
     u"'); DELETE FROM PQTalCallLogWeek; --"},
};

TEST_P(PQTalDBTest, CallLogTextsRoundTripInBothTables) {
  uint32_t id = 100;
  for (const TextCase& c : kTexts) {
    insertCall(++id, kNow, c.written);
    ASSERT_EQ(queued_.size(), 2u) << c.what;
    EXPECT_NE(queued_[0].find(u"INSERT INTO PQTalCallLogToday"), std::u16string::npos);
    EXPECT_NE(queued_[1].find(u"INSERT INTO PQTalCallLogWeek"), std::u16string::npos);
    runQueued();
    for (const char16_t* table : {u"PQTalCallLogToday", u"PQTalCallLogWeek"}) {
      const Rows rows = select(Format(
          u"SELECT dcCallWrapupData, dcGenericCallData, dnCallStartTime, dnCallStopTime, "
          u"dfCallAnswered FROM %s WHERE dnGlobalID = %u",
          table, id));
      ASSERT_EQ(rows.size(), 1u) << c.what;
      EXPECT_EQ(std::u16string(rows[0][0]), c.read) << c.what;
      EXPECT_EQ(std::u16string(rows[0][1]), c.read) << c.what;
      EXPECT_EQ(rows[0][2], BWString(std::to_string(kNow - 60)));
      EXPECT_EQ(rows[0][3], BWString(std::to_string(kNow)));
      EXPECT_EQ(rows[0][4], u"1");
    }
  }
}

TEST_P(PQTalDBTest, CallBeforeTodaysMidnightGoesToWeekOnly) {
  const uint32_t midnight = PQTalDB::getMidnight(db_.todayReference());
  insertCall(7, midnight - 1);
  ASSERT_EQ(queued_.size(), 1u);
  runQueued();
  EXPECT_EQ(count(u"PQTalCallLogWeek", 7), 1u);
  EXPECT_EQ(count(u"PQTalCallLogToday", 7), 0u);
  EXPECT_TRUE(log_.Contains("Call !ADDED to Today table: globalID=7"));
}

TEST_P(PQTalDBTest, LargestUnsignedValuesAreStored) {
  db_.insertCallLog(4294967295u, 0, 4294967295u, 4294967295u, u"u", 4294967295u, u"", u"", u"",
                    4294967295u, 4294967295u, 4294967295u, 4294967295u, u"", u"", u"", u"", u"",
                    u"", u"", u"");
  runQueued();
  EXPECT_EQ(count(u"PQTalCallLogWeek", 4294967295u), 1u);
}

TEST_P(PQTalDBTest, UpdateDataSetsTheElementsColumnOfOneCall) {
  const char16_t* kColumns[] = {u"dcCallWrapupData",     u"dcCalledPartyName",
                                u"dcCalledPartyNumber",  u"dcCallingPartyName",
                                u"dcCallingPartyNumber", u"dcEnterpriseCallData",
                                u"dcEnterpriseCallHistory", u"dcGenericCallData"};
  insertCall(20, kNow);
  insertCall(21, kNow);
  runQueued();
  for (uint16_t element = 0; element < 8; ++element) {
    const BWString value = Format(u"it's \\%d \U0001F600", element);
    db_.updateData(20, element, value);
    ASSERT_EQ(queued_.size(), 1u) << element;
    runQueued();
    const Rows rows = select(Format(u"SELECT dnGlobalID, %s FROM PQTalCallLogWeek ORDER BY dnGlobalID",
                                    kColumns[element]));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], value) << element;
    EXPECT_EQ(rows[1][1], u"x") << "other call changed by element " << element;
  }
  // The today table is not updated.
  const Rows today = select(u"SELECT dcCallWrapupData FROM PQTalCallLogToday WHERE dnGlobalID = 20");
  ASSERT_EQ(today.size(), 1u);
  EXPECT_EQ(today[0][0], u"x");
}

TEST_P(PQTalDBTest, SaveFlagUpdateMatchesTheRecordingID) {
  ASSERT_TRUE(ok(db_.query(
      u"INSERT INTO PQTalRecordLog (dnGlobalID, dnRecordStartTime, dnRecordStopTime, dnRecordWDay, "
      u"dnRecordID, dcRecordUserName, dcRecordUserTeam, dcRecordInitiatorID, "
      u"dnRecordInitiatorType, dcAudioFileName, dfAudioFileSaveFlag) VALUES "
      u"(77, 1, 0, 0, 5, 'u', 't', 'i', 0, 'a.wav', 0), (5, 1, 0, 0, 77, 'u', 't', 'i', 0, 'b.wav', 0)")));
  db_.updateData(77, PQTalDB::kSaveFlagElement, u"ignored", 1);
  ASSERT_EQ(queued_.size(), 1u);
  EXPECT_EQ(queued_[0], u"UPDATE PQTalRecordLog SET dfAudioFileSaveFlag = 1 WHERE dnRecordID = 77");
  runQueued();
  const Rows rows = select(u"SELECT dnRecordID, dfAudioFileSaveFlag FROM PQTalRecordLog ORDER BY dnRecordID");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], u"0");
  EXPECT_EQ(rows[1][1], u"1");

  // The interface's flag is a signed 16-bit value: -1 is stored as -1, the
  // value saveRecording stores for the same request.
  db_.updateData(77, PQTalDB::kSaveFlagElement, u"", static_cast<uint16_t>(-1));
  ASSERT_EQ(queued_.size(), 1u);
  EXPECT_EQ(queued_[0], u"UPDATE PQTalRecordLog SET dfAudioFileSaveFlag = -1 WHERE dnRecordID = 77");
  runQueued();
  EXPECT_EQ(select(u"SELECT dfAudioFileSaveFlag FROM PQTalRecordLog WHERE dnRecordID = 77")[0][0],
            u"-1");
}

// Texts longer than any fixed-size column a schema might have: a desktop
// may send any length, and a rejected insert would lose the whole call.
TEST_P(PQTalDBTest, LongTextsInEveryTextColumnAreStored) {
  const BWString longText(std::u16string(300, u'\u00E9'));
  db_.insertCallLog(41, kNow - 60, kNow - 50, kNow, longText, 2, longText, longText, longText, 99,
                    1, 0, 5, longText, longText, longText, longText, longText, longText, longText,
                    longText);
  db_.insertAgentStateLog(41, kNow - 60, kNow, longText, longText, 3, 0);
  runQueued();
  for (const char16_t* table : {u"PQTalCallLogToday", u"PQTalCallLogWeek"}) {
    const Rows rows = select(Format(
        u"SELECT dcUserID, dcUserExtension, dcUserTeam, dcUserWorkFlowGroup, dcGenericCallData "
        u"FROM %s WHERE dnGlobalID = 41",
        table));
    ASSERT_EQ(rows.size(), 1u) << BWString(table).ToUTF8();
    for (const BWString& value : rows[0]) EXPECT_EQ(value, longText);
  }
  const Rows states =
      select(u"SELECT dcAgentID, dcAgentExtension FROM PQTalStateLogToday WHERE dnGlobalID = 41");
  ASSERT_EQ(states.size(), 1u);
  for (const BWString& value : states[0]) EXPECT_EQ(value, longText);
}

TEST_P(PQTalDBTest, UnknownElementQueuesNothing) {
  for (uint16_t element : {9, 100, 65535}) db_.updateData(1, element, u"x");
  EXPECT_TRUE(queued_.empty());
}

TEST_P(PQTalDBTest, StatementsGoToTheSinkSetAndNowhereWithoutOne) {
  CQueueDB queue;  // a queue of this test's own, as the server passes its one
  db_.setStatementSink([&queue](const BWString& statement) { queue.put(statement); });
  db_.updateData(31, PQTalDB::kSaveFlagElement, u"", 1);
  BWString drained;
  ASSERT_TRUE(queue.get(drained));
  EXPECT_EQ(drained, u"UPDATE PQTalRecordLog SET dfAudioFileSaveFlag = 1 WHERE dnRecordID = 31");
  EXPECT_FALSE(queue.get(drained));

  // Without a sink the producers report the failure and throw nothing.
  db_.setStatementSink(nullptr);
  db_.updateData(32, PQTalDB::kSaveFlagElement, u"", 1);
  db_.insertAgentStateLog(32, kNow - 10, kNow, u"agent", u"4711", 1, 0);
  EXPECT_FALSE(queue.get(drained));
  EXPECT_TRUE(queued_.empty());
}

// A call's inserts reach the queue together: one journal append, in
// order, for the whole call. When the journal refuses them, the call
// reports the failure and neither insert is queued, even though one alone
// would have fitted.
TEST_P(PQTalDBTest, ACallsInsertsGoToTheQueueTogetherOrNotAtAll) {
  BvkStd::testing::ScratchDir scratch;
  JournalSettings settings;
  settings.directory = scratch / "journal";
  settings.policy = JournalSyncPolicy::kOff;
  settings.disk_limit = 64u << 10;
  JournalContents found;
  std::string error;
  std::unique_ptr<JournalWriter> journal = JournalWriter::open(settings, &found, &error);
  ASSERT_TRUE(journal) << error;
  CQueueDB queue;
  queue.attachJournal(journal.get());
  std::vector<size_t> groups;
  db_.setStatementGroupSink([&](const std::vector<BWString>& statements) {
    groups.push_back(statements.size());
    queue.put(statements);
  });
  const auto call = [&](uint32_t globalID, uint32_t endTime, const BWString& text) {
    return db_.insertCallLog(globalID, endTime - 60, endTime - 50, endTime, u"user1", 2, u"4711",
                             u"team", u"flow", 99, 1, 0, 5, text, text, text, text, text, text,
                             text, text);
  };
  struct Case {
    const char* what;
    uint32_t endTime;
    size_t textLength;
    bool queued;
    std::vector<std::string> tables;  // of the statements queued, in order
  };
  const Case cases[] = {
      {"today", kNow, 10, true, {"PQTalCallLogToday", "PQTalCallLogWeek"}},
      {"an earlier day", kNow - 3 * 86400, 10, true, {"PQTalCallLogWeek"}},
      // About 40 KB each: one fits the journal's 64 KB, the two do not.
      {"too long for the journal together", kNow, 5000, false, {}},
  };
  uint32_t globalID = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    groups.clear();
    const uint64_t next = journal->nextSequence();
    const size_t queued = queue.size();
    EXPECT_EQ(call(++globalID, c.endTime, BWString(std::string(c.textLength, 'x'))), c.queued);
    EXPECT_EQ(groups, std::vector<size_t>{c.tables.empty() ? 2 : c.tables.size()})
        << "one hand-over per call";
    EXPECT_EQ(journal->nextSequence(), next + c.tables.size());
    ASSERT_EQ(queue.size(), queued + c.tables.size());
  }
  EXPECT_EQ(log_.Events("DORUR228").size(), 1u);
  // What was queued, in the journal's order, one call after the other.
  std::vector<std::string> tables;
  BWString statement;
  while (queue.get(statement)) {
    const std::string text = statement.ToUTF8();
    tables.push_back(text.substr(12, text.find(' ', 12) - 12));
  }
  EXPECT_EQ(tables, (std::vector<std::string>{"PQTalCallLogToday", "PQTalCallLogWeek",
                                              "PQTalCallLogWeek"}));
  // One statement of that size alone is taken.
  EXPECT_TRUE(db_.updateData(501, 0, BWString(std::string(40000, 'y'))));
  EXPECT_EQ(queue.size(), 1u);
  db_.setStatementSink(nullptr);
}

TEST_P(PQTalDBTest, AgentStateRowRoundTrips) {
  db_.insertAgentStateLog(30, kNow - 10, kNow, u"ag'ent\\1", u"\U0001F600", -3, 2147483647);
  ASSERT_EQ(queued_.size(), 1u);
  runQueued();
  const Rows rows = select(
      u"SELECT dnStateStartTime, dnStateStopTime, dnStateWDay, dcAgentID, dcAgentExtension, "
      u"dnAgentState, dnAgentReasonCode FROM PQTalStateLogToday WHERE dnGlobalID = 30");
  ASSERT_EQ(rows.size(), 1u);
  const time_t start = kNow - 10;
  tm local{};
  localtime_r(&start, &local);
  const std::vector<BWString> expected = {BWString(std::to_string(kNow - 10)),
                                          BWString(std::to_string(kNow)),
                                          BWString(std::to_string(local.tm_wday)),
                                          u"ag'ent\\1",
                                          u"\U0001F600",
                                          u"-3",
                                          u"2147483647"};
  EXPECT_EQ(rows[0], expected);
}

TEST_P(PQTalDBTest, GlobalIDIsTheLargestOfCallsAndStates) {
  uint32_t id = 123;
  EXPECT_EQ(db_.getGlobalID(id), kOdbcSuccess);
  EXPECT_EQ(id, 0u) << "empty tables";

  insertCall(1000, kNow);
  db_.insertAgentStateLog(1200, kNow - 5, kNow, u"a", u"e", 1, 0);
  runQueued();
  ASSERT_TRUE(ok(db_.query(
      u"INSERT INTO PQTalRecordLog (dnGlobalID, dnRecordStartTime, dnRecordStopTime, dnRecordWDay, "
      u"dnRecordID, dcRecordUserName, dcRecordUserTeam, dcRecordInitiatorID, "
      u"dnRecordInitiatorType, dcAudioFileName, dfAudioFileSaveFlag) VALUES "
      u"(5000, 1, 0, 0, 1, 'u', 't', 'i', 0, 'a.wav', 0)")));
  EXPECT_EQ(db_.getGlobalID(id), kOdbcSuccess);
  EXPECT_EQ(id, 1200u) << "the recording log is not consulted";

  insertCall(4000000000u, kNow);
  runQueued();
  EXPECT_EQ(db_.getGlobalID(id), kOdbcSuccess);
  EXPECT_EQ(id, 4000000000u);
}

class DeleteCallTest : public PQTalDBTest {
 protected:
  // Rows of call `id` in all four tables.
  void writeCall(uint32_t id) {
    insertCall(id, kNow);
    db_.insertAgentStateLog(id, kNow - 5, kNow, u"a", u"e", 1, 0);
    runQueued();
    ASSERT_TRUE(ok(db_.query(Format(
        u"INSERT INTO PQTalRecordLog (dnGlobalID, dnRecordStartTime, dnRecordStopTime, "
        u"dnRecordWDay, dnRecordID, dcRecordUserName, dcRecordUserTeam, dcRecordInitiatorID, "
        u"dnRecordInitiatorType, dcAudioFileName, dfAudioFileSaveFlag) VALUES "
        u"(%u, 1, 0, 0, 1, 'u', 't', 'i', 0, 'a.wav', 0)",
        id))));
  }
  size_t rowsOf(uint32_t id) {
    size_t n = 0;
    for (const char16_t* table : {u"PQTalCallLogWeek", u"PQTalCallLogToday",
                                  u"PQTalStateLogToday", u"PQTalRecordLog"}) {
      n += count(table, id);
    }
    return n;
  }
};

TEST_P(DeleteCallTest, RemovesEveryRowOfTheCallOnly) {
  writeCall(40);
  writeCall(41);
  ASSERT_EQ(rowsOf(40), 4u);
  EXPECT_EQ(db_.deleteCall(40), kOdbcSuccess);
  EXPECT_EQ(rowsOf(40), 0u);
  EXPECT_EQ(rowsOf(41), 4u);
  EXPECT_EQ(db_.deleteCall(40), kOdbcSuccess) << "a call without rows";
  // Auto-commit is back on: a later statement is not held in a transaction.
  insertCall(42, kNow);
  runQueued();
  PQTalDB other(BWString(GetParam()), odbc_test::configFile());
  std::vector<BWString> row;
  ASSERT_EQ(other.query(u"SELECT COUNT(*) FROM PQTalCallLogWeek WHERE dnGlobalID = 42", row),
            kOdbcSuccess);
  EXPECT_EQ(row[0], u"1");
}

TEST_P(DeleteCallTest, FailureHalfwayLeavesEveryRow) {
  writeCall(50);
  // The last of the four deletes fails: its table is gone for the moment.
  ASSERT_TRUE(ok(db_.query(u"ALTER TABLE PQTalRecordLog RENAME TO PQTalRecordLogAway")));
  const OdbcResult rc = db_.deleteCall(50);
  ASSERT_TRUE(ok(db_.query(u"ALTER TABLE PQTalRecordLogAway RENAME TO PQTalRecordLog")));
  EXPECT_NE(rc, kOdbcSuccess);
  EXPECT_EQ(rowsOf(50), 4u);
  EXPECT_TRUE(log_.Contains("Rolling back transaction"));
}

// A commit the server refuses (here a deferred constraint that fails at
// COMMIT) is a failed delete: the rows stay, the failure is reported and
// returned (and the transaction rolled back), not taken for success.
TEST_P(DeleteCallTest, RefusedCommitIsAFailure) {
  if (std::string(GetParam()) != "PQTalOdbcPg") GTEST_SKIP() << "PostgreSQL only";
  writeCall(60);
  insertCall(61, kNow - 20 * 86400);  // older than any save time
  runQueued();
  ASSERT_TRUE(ok(db_.query(
      u"CREATE OR REPLACE FUNCTION pqtal_test_refuse_commit() RETURNS trigger LANGUAGE plpgsql "
      u"AS $$ BEGIN RAISE EXCEPTION 'refused at commit'; END $$")));
  ASSERT_TRUE(ok(db_.query(
      u"CREATE CONSTRAINT TRIGGER pqtal_test_refuse_commit AFTER DELETE ON PQTalCallLogWeek "
      u"DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION pqtal_test_refuse_commit()")));
  const OdbcResult deleted = db_.deleteCall(60);
  const OdbcResult cleaned = db_.deleteExpiredDBData();
  ASSERT_TRUE(ok(db_.query(u"DROP TRIGGER pqtal_test_refuse_commit ON PQTalCallLogWeek")));
  ASSERT_TRUE(ok(db_.query(u"DROP FUNCTION pqtal_test_refuse_commit()")));

  EXPECT_NE(deleted, kOdbcSuccess);
  EXPECT_EQ(rowsOf(60), 4u);
  EXPECT_NE(cleaned, kOdbcSuccess);
  EXPECT_FALSE(isOdbcOutcome(cleaned));
  EXPECT_EQ(count(u"PQTalCallLogWeek", 61), 1u);
  EXPECT_TRUE(log_.Contains("Rolling back transaction"));
}

TEST_P(PQTalDBTest, BackslashIsOrdinaryEvenWhenTheServerSaysOtherwise) {
  if (std::string(GetParam()) != "PQTalOdbcPg") GTEST_SKIP() << "PostgreSQL only";
  ASSERT_TRUE(ok(db_.query(u"ALTER ROLE CURRENT_USER SET standard_conforming_strings = off")));
  PQTalDB other(BWString(GetParam()), odbc_test::configFile());
  const OdbcResult connected = other.connectToDBServer();
  std::vector<BWString> row;
  const OdbcResult shown = other.query(u"SHOW standard_conforming_strings", row);
  other.disconnectFromDBServer();
  ASSERT_TRUE(ok(db_.query(u"ALTER ROLE CURRENT_USER RESET standard_conforming_strings")));
  ASSERT_EQ(connected, kOdbcSuccess);
  ASSERT_EQ(shown, kOdbcSuccess);
  EXPECT_EQ(row[0], u"on");
}

// A database of an earlier version lacks the writer's mark table: only that
// table is added; the others keep their rows.
TEST_P(PQTalDBTest, MissingTablesAreAddedAndTheOthersKept) {
  ASSERT_TRUE(ok(db_.updateLastCleanup(20261214)));
  ASSERT_TRUE(ok(db_.query(u"DROP TABLE PQTalWriterMark")));
  const auto engine = schemaEngineOf(db_);
  ASSERT_TRUE(engine.has_value());
  std::vector<BWString> created;
  BWString failed;
  ASSERT_EQ(createMissingTables(db_, *engine, &created, &failed), kOdbcSuccess) << failed.ToUTF8();
  EXPECT_EQ(created, std::vector<BWString>{u"PQTalWriterMark"});
  EXPECT_TRUE(ok(db_.query(u"SELECT dnCommitted FROM PQTalWriterMark")));
  uint32_t lastCleanup = 0;
  ASSERT_TRUE(ok(db_.getLastCleanup(lastCleanup)));
  EXPECT_EQ(lastCleanup, 20261214u);
  EXPECT_EQ(select(u"SELECT COUNT(*) FROM PQTalDBVersion")[0][0], u"1");

  created.clear();  // nothing left to add
  ASSERT_EQ(createMissingTables(db_, *engine, &created), kOdbcSuccess);
  EXPECT_TRUE(created.empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, PQTalDBTest, ::testing::Values("PQTalOdbcSqlite", "PQTalOdbcPg"));
INSTANTIATE_TEST_SUITE_P(Engines, DeleteCallTest,
                         ::testing::Values("PQTalOdbcSqlite", "PQTalOdbcPg"));

}  // namespace

namespace {

TEST(PQTalDBInitTest, ReadsTheDatabaseNameOfTheDataSource) {
  odbc_test::environmentDir();
  pqtal::testing::CapturingLog log{pqtal::testing::AsDefaultLog{u"50-52"}};
  PQTalDB pg(u"PQTalOdbcPg", odbc_test::configFile());
  EXPECT_EQ(pg.initDBServer(), kOdbcSuccess);
  EXPECT_TRUE(log.Contains("Database Value = (pqtaldb)."));
  PQTalDB missing(u"PQTalNoSuchDsn", odbc_test::configFile());
  EXPECT_EQ(missing.initDBServer(), kOdbcRegOpenFailed);
}

}  // namespace
