// PQVoIPODBC against the real drivers: SQLite (embedded default) and
// PostgreSQL (the fixture's own server), each test on both where the
// behaviour is the same.

#include "server/persistence/odbc/pq_voip_odbc.h"

#include <gtest/gtest.h>
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/string/format.h"
#include "testing/capturing_log.h"
#include "testing/odbc_test_support.h"

using BvkStd::BWString;
using BvkStd::Format;
using pqtal::testing::AsDefaultLog;
using pqtal::testing::CapturingLog;

namespace {

using Row = std::vector<BWString>;

using odbc_test::Engine;
using odbc_test::kPostgres;
using odbc_test::kSqlite;

// Adds (value non-null) or removes a data source section of the system
// odbc.ini, the data source's registry key.
void writeSystemOdbcIni(const std::string& section, const char* key, const char* value) {
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  SQLWritePrivateProfileString(section.c_str(), key, value, "odbc.ini");
  SQLSetConfigMode(ODBC_BOTH_DSN);
}

// A connected object for one data source, with the fixture's attribute
// mapping, and a table of this test process's own.
class OdbcEngineTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    odbc_test::environmentDir();
    ASSERT_EQ(db_.setDSNName(GetParam().dsn), kOdbcSuccess);
    ASSERT_EQ(db_.setCfgFile(odbc_test::configFile()), kOdbcSuccess);
    ASSERT_EQ(db_.connect(), kOdbcSuccess);
    table_ = Format(u"odbc_t%d", static_cast<int>(getpid()));
    run(Format(u"DROP TABLE IF EXISTS %s", table_));
    ASSERT_EQ(run(Format(u"CREATE TABLE %s (dnId INTEGER PRIMARY KEY, dcText VARCHAR(4000))", table_)),
              kOdbcNoColumns);
  }
  void TearDown() override { run(Format(u"DROP TABLE IF EXISTS %s", table_)); }

  OdbcResult run(const BWString& statement) {
    Row row;
    return db_.query(statement, row);
  }
  // Every row of a statement; the code that ended the read in *end.
  std::vector<Row> rows(const BWString& statement, OdbcResult* end) {
    std::vector<Row> all;
    Row row;
    OdbcResult rc = db_.query(statement, row);
    while (rc == kOdbcSuccess) {
      all.push_back(row);
      rc = db_.query(u"", row);
    }
    *end = rc;
    return all;
  }
  std::vector<Row> texts() {
    OdbcResult end = kOdbcFailure;
    auto all = rows(Format(u"SELECT dnId, dcText FROM %s ORDER BY dnId", table_), &end);
    EXPECT_EQ(end, kOdbcNoMoreRecords);
    return all;
  }
  SQLHDBC dbc() { return db_.getConnectionHandle(); }

  CapturingLog log_{AsDefaultLog{u"50-52"}};
  PQVoIPODBC db_;
  BWString table_;
};

TEST_P(OdbcEngineTest, RowProtocolRoundTripsText) {
  // é, Japanese, an emoji outside the BMP and an apostrophe.
  const BWString kTexts[] = {u"caf\u00e9", u"\u65e5\u672c", u"\U0001F600 ok", u"O'Brien"};
  for (int i = 0; i < 4; ++i) {
    BWString quoted;
    for (char16_t c : kTexts[i]) {
      quoted += c;
      if (c == u'\'') quoted += c;
    }
    EXPECT_EQ(run(Format(u"INSERT INTO %s VALUES (%d, '%s')", table_, i + 1, quoted)), kOdbcNoColumns);
  }
  EXPECT_EQ(run(Format(u"INSERT INTO %s VALUES (5, NULL)", table_)), kOdbcNoColumns);

  const std::vector<Row> expected = {{u"1", kTexts[0]}, {u"2", kTexts[1]}, {u"3", kTexts[2]},
                                     {u"4", kTexts[3]}, {u"5", u""}};
  EXPECT_EQ(texts(), expected);

  Row row;
  EXPECT_EQ(db_.query(u"", row), kOdbcEmptyStatement) << "the result set is closed after 36";
  EXPECT_EQ(db_.query(Format(u"SELECT dcText FROM %s WHERE dnId = 99", table_), row),
            kOdbcNoMoreRecords);
  EXPECT_EQ(db_.query(Format(u"UPDATE %s SET dcText = 'x' WHERE dnId = 99", table_), row),
            kOdbcNoColumns);
  EXPECT_EQ(db_.query(Format(u"DELETE FROM %s WHERE dnId = 99", table_), row), kOdbcNoColumns);
}

TEST_P(OdbcEngineTest, NewStatementDiscardsUnfinishedResult) {
  run(Format(u"INSERT INTO %s VALUES (1, 'a')", table_));
  run(Format(u"INSERT INTO %s VALUES (2, 'b')", table_));
  Row row;
  ASSERT_EQ(db_.query(Format(u"SELECT dcText FROM %s ORDER BY dnId", table_), row), kOdbcSuccess);
  ASSERT_EQ(db_.query(Format(u"SELECT COUNT(*) FROM %s", table_), row), kOdbcSuccess);
  EXPECT_EQ(row, Row{u"2"});
  EXPECT_EQ(db_.query(u"", row), kOdbcNoMoreRecords);
}

TEST_P(OdbcEngineTest, ValueOf2000CharactersFailsTheRow) {
  const BWString fits(std::u16string(1999, u'x'));
  const BWString too_long(std::u16string(2000, u'y'));
  run(Format(u"INSERT INTO %s VALUES (1, '%s')", table_, fits));
  run(Format(u"INSERT INTO %s VALUES (2, '%s')", table_, too_long));
  Row row;
  ASSERT_EQ(db_.query(Format(u"SELECT dcText FROM %s ORDER BY dnId", table_), row), kOdbcSuccess);
  EXPECT_EQ(row, Row{fits});
  EXPECT_EQ(db_.query(u"", row), kOdbcNoRecordValues);
  EXPECT_TRUE(row.empty());
  EXPECT_EQ(db_.query(u"", row), kOdbcEmptyStatement);
  EXPECT_NE(dbc(), nullptr);
}

// A read that asks for long values whole gets them in pieces: values
// around the column buffer's size, one whose surrogate pair straddles the
// first piece's end, long ones up to the limit; only a longer one fails
// the row. The columns after a long value and the following rows read as
// usual.
TEST_P(OdbcEngineTest, LongValuesAreReadWholeWhenAsked) {
  const BWString table = Format(u"odbc_long%d", static_cast<int>(getpid()));
  run(Format(u"DROP TABLE IF EXISTS %s", table));
  ASSERT_EQ(run(Format(u"CREATE TABLE %s (dnId INTEGER PRIMARY KEY, dcText TEXT)", table)),
            kOdbcNoColumns);
  const auto text = [](size_t length, char16_t c) { return BWString(std::u16string(length, c)); };
  // The first piece ends after kColumnBufferChars - 1 units.
  const size_t piece = PQVoIPODBC::kColumnBufferChars - 1;
  BWString straddling = text(piece - 1, u'p');
  straddling += u"\U0001F600 and on";
  BWString emojis;
  while (emojis.size() < 70000) emojis += u"\u00e9\U0001F600\u65e5";
  const size_t limit = PQVoIPODBC::kMaxWholeValueChars;
  struct Case {
    const char* what;
    BWString value;
  };
  const Case kCases[] = {
      {"1999 units, as the buffer holds", text(piece, u'a')},
      {"2000 units", text(2000, u'b')},
      {"2001 units", text(2001, u'c')},
      {"a surrogate pair across the first piece's end", straddling},
      {"two full pieces", text(2 * piece, u'd')},
      {"70,000 units of mixed text", emojis},
      {"70,000 units", text(70000, u'e')},
      {"the limit", text(limit, u'f')},
  };
  int id = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ++id;
    ASSERT_EQ(run(Format(u"DELETE FROM %s", table)), kOdbcNoColumns);
    ASSERT_EQ(run(Format(u"INSERT INTO %s VALUES (%d, '%s'), (%d, 'next'), (%d, NULL)", table, id,
                         c.value, id + 1, id + 2)),
              kOdbcNoColumns);
    const BWString select = Format(u"SELECT dcText, dnId, dcText FROM %s ORDER BY dnId", table);
    Row row;
    ASSERT_EQ(db_.query(select, row, OdbcLongValues::kReadWhole), kOdbcSuccess);
    ASSERT_EQ(row.size(), 3u);
    EXPECT_TRUE(row[0] == c.value) << "read " << row[0].size() << " of " << c.value.size();
    EXPECT_EQ(row[1], Format(u"%d", id));
    EXPECT_TRUE(row[2] == c.value);
    ASSERT_EQ(db_.query(u"", row, OdbcLongValues::kReadWhole), kOdbcSuccess);
    EXPECT_EQ(row, (Row{u"next", Format(u"%d", id + 1), u"next"}));
    ASSERT_EQ(db_.query(u"", row, OdbcLongValues::kReadWhole), kOdbcSuccess);
    EXPECT_EQ(row, (Row{u"", Format(u"%d", id + 2), u""}));
    EXPECT_EQ(db_.query(u"", row, OdbcLongValues::kReadWhole), kOdbcNoMoreRecords);
    // The ordinary row read still refuses what its buffer cannot hold.
    const OdbcResult plain = db_.query(select, row);
    EXPECT_EQ(plain, c.value.size() > piece ? kOdbcNoRecordValues : kOdbcSuccess);
    while (db_.query(u"", row) == kOdbcSuccess) {
    }
  }

  // One unit beyond the limit fails the row, and the next statement runs.
  ASSERT_EQ(run(Format(u"DELETE FROM %s", table)), kOdbcNoColumns);
  ASSERT_EQ(run(Format(u"INSERT INTO %s VALUES (1, '%s')", table, text(limit + 1, u'g'))),
            kOdbcNoColumns);
  Row row;
  EXPECT_EQ(db_.query(Format(u"SELECT dcText FROM %s", table), row, OdbcLongValues::kReadWhole),
            kOdbcNoRecordValues);
  EXPECT_TRUE(row.empty());
  EXPECT_EQ(db_.query(u"", row, OdbcLongValues::kReadWhole), kOdbcEmptyStatement);
  ASSERT_EQ(db_.query(Format(u"SELECT COUNT(*) FROM %s", table), row), kOdbcSuccess);
  EXPECT_EQ(row, Row{u"1"});
  EXPECT_NE(dbc(), nullptr);
  run(Format(u"DROP TABLE %s", table));
}

TEST_P(OdbcEngineTest, FailedStatementsKeepTheConnection) {
  ASSERT_EQ(run(Format(u"INSERT INTO %s VALUES (1, 'a')", table_)), kOdbcNoColumns);
  const OdbcResult duplicate = run(Format(u"INSERT INTO %s VALUES (1, 'b')", table_));
  EXPECT_EQ(duplicate, kOdbcExecuteFailed);
  const OdbcResult syntax = run(u"SELEKT nonsense");
  EXPECT_TRUE(syntax == kOdbcPrepareFailed || syntax == kOdbcExecuteFailed) << syntax;
  EXPECT_NE(dbc(), nullptr);
  EXPECT_FALSE(log_.Contains("Disconnecting from database"));
  EXPECT_TRUE(log_.Contains("SQLSTATE="));
  EXPECT_EQ(texts(), (std::vector<Row>{{u"1", u"a"}}));
}

TEST_P(OdbcEngineTest, BridgedStatements) {
  // N'' literals, with a quote and non-ASCII text inside.
  ASSERT_EQ(run(Format(u"INSERT INTO %s VALUES (1, N'O''Brien \u65e5\u672c; TRUNCATE TABLE x')",
                       table_)),
            kOdbcNoColumns);
  EXPECT_EQ(texts(), (std::vector<Row>{{u"1", u"O'Brien \u65e5\u672c; TRUNCATE TABLE x"}}));

  // A batch runs completely...
  ASSERT_EQ(run(Format(u"INSERT INTO %s VALUES (2, 'b'); INSERT INTO %s VALUES (3, N'c'); ", table_,
                       table_)),
            kOdbcNoColumns);
  EXPECT_EQ(texts().size(), 3u);
  // ...or not at all.
  EXPECT_NE(run(Format(u"DELETE FROM %s WHERE dnId = 2; INSERT INTO %s VALUES (3, 'dup')", table_,
                       table_)),
            kOdbcNoColumns);
  EXPECT_EQ(texts().size(), 3u);
  EXPECT_NE(dbc(), nullptr);

  // Inside the caller's transaction (auto-commit off), a batch is part of
  // it and goes with its rollback.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(dbc(), SQL_ATTR_AUTOCOMMIT,
                                              reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                              SQL_IS_UINTEGER)));
  EXPECT_EQ(run(Format(u"DELETE FROM %s WHERE dnId = 1; DELETE FROM %s WHERE dnId = 2; ", table_,
                       table_)),
            kOdbcNoColumns);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc(), SQL_ROLLBACK)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(dbc(), SQL_ATTR_AUTOCOMMIT,
                                              reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                                              SQL_IS_UINTEGER)));
  EXPECT_EQ(texts().size(), 3u);

  EXPECT_EQ(run(Format(u"TRUNCATE TABLE %s", table_)), kOdbcNoColumns);
  EXPECT_TRUE(texts().empty());

  // The log shows the statements as written.
  EXPECT_TRUE(log_.Contains("query(TRUNCATE TABLE "));
}

// queryBatch does what query() does with the statements joined by "; ":
// the same result, row count (the first statement's), rows afterwards and
// log lines, in auto-commit (a failure undoes the whole batch) and inside
// the caller's transaction.
TEST_P(OdbcEngineTest, QueryBatchDoesWhatTheJoinedQueryDoes) {
  const auto insert = [this](int id, const char16_t* literal) {
    return Format(u"INSERT INTO %s VALUES (%d, %s)", table_, id, literal);
  };
  const BWString touchOne = Format(u"UPDATE %s SET dcText = 'm' WHERE dnId = 1", table_);
  const BWString touchNone = Format(u"UPDATE %s SET dcText = 'm' WHERE dnId = 99", table_);
  struct Case {
    const char* name;
    std::vector<BWString> statements;
    bool in_transaction;  // auto-commit off, rolled back afterwards
    OdbcResult code;
    SQLLEN row_count;         // checked when the batch ran
    std::vector<Row> rows;    // afterwards
  };
  const Row first{u"1", u"first"};
  const Row touched{u"1", u"m"};
  const Case cases[] = {
      {"literals with separators",
       {touchOne, insert(2, u"N'a; b'"), insert(3, u"'it''s; -- x'")}, false, kOdbcNoColumns, 1,
       {touched, {u"2", u"a; b"}, {u"3", u"it's; -- x"}}},
      {"first statement changes nothing", {touchNone, insert(2, u"'x'")}, false, kOdbcNoColumns, 0,
       {first, {u"2", u"x"}}},
      {"a failing statement undoes the batch", {touchOne, insert(2, u"'x'"), insert(1, u"'dup'")},
       false, kOdbcExecuteFailed, 0, {first}},
      {"blank statement", {touchOne, BWString(u"  "), insert(2, u"'y'")}, false, kOdbcNoColumns, 1,
       {touched, {u"2", u"y"}}},
      {"truncate", {touchOne, Format(u"TRUNCATE TABLE %s", table_), insert(4, u"'z'")}, false,
       kOdbcNoColumns, 1, {{u"4", u"z"}}},
      {"caller's transaction", {touchOne, insert(2, u"'t'")}, true, kOdbcNoColumns, 1, {first}},
  };
  struct Outcome {
    OdbcResult code;
    SQLLEN row_count;
    std::vector<Row> rows;
    std::vector<std::string> log;
    bool operator==(const Outcome& o) const {
      return code == o.code && row_count == o.row_count && rows == o.rows && log == o.log;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto runOnce = [&](bool batched) {
      run(Format(u"DELETE FROM %s", table_));
      run(insert(1, u"'first'"));
      if (c.in_transaction) {
        EXPECT_TRUE(db_.setAutoCommit(false));
      }
      log_.Clear();
      Outcome outcome;
      if (batched) {
        std::vector<const BWString*> pointers;
        for (const BWString& statement : c.statements) pointers.push_back(&statement);
        outcome.code = db_.queryBatch(pointers);
      } else {
        BWString joined;
        for (const BWString& statement : c.statements) {
          if (!joined.empty()) joined += u"; ";
          joined += statement;
        }
        Row row;
        outcome.code = db_.query(joined, row);
      }
      outcome.row_count = db_.getRowCount();
      outcome.log = log_.DebugTexts();
      if (c.in_transaction) {
        EXPECT_TRUE(db_.endTransaction(false));
        EXPECT_TRUE(db_.setAutoCommit(true));
      }
      outcome.rows = texts();
      return outcome;
    };
    const Outcome joined = runOnce(false);
    const Outcome batched = runOnce(true);
    EXPECT_EQ(batched.code, joined.code);
    EXPECT_EQ(batched.row_count, joined.row_count);
    EXPECT_EQ(batched.rows, joined.rows);
    EXPECT_EQ(batched.log, joined.log);
    EXPECT_EQ(batched.code, c.code);
    if (c.code == kOdbcNoColumns) {
      EXPECT_EQ(batched.row_count, c.row_count);
    }
    EXPECT_EQ(batched.rows, c.rows);
    EXPECT_NE(dbc(), nullptr);
  }
  EXPECT_EQ(db_.queryBatch({}), kOdbcEmptyStatement);
}

TEST_P(OdbcEngineTest, PasswordNeverLogged) {
  // Reconnecting logs both connection strings and the attributes.
  std::vector<DSNAttribute> attributes;
  if (std::string(GetParam().name) == "Postgres") {
    ASSERT_EQ(db_.getDSNOptAttr(GetParam().dsn, attributes), kOdbcSuccess);
    ASSERT_EQ(attributes.size(), 2u);
    EXPECT_EQ(attributes[1].regName, BWString(u"BVKPWD"));
    EXPECT_EQ(attributes[1].regValue, BWString(odbc_test::password()));
  }
  ASSERT_EQ(db_.connect(), kOdbcSuccess);
  PQVoIPODBC down;
  down.setDSNName(u"PQTalOdbcDown");
  down.setCfgFile(odbc_test::configFile());
  EXPECT_EQ(down.connect(), kOdbcConnectFailed);

  EXPECT_TRUE(log_.Contains("PWD=********"));
  EXPECT_TRUE(log_.Contains(
      "Connection string2 = (DSN=PQTalOdbcDown;UID=pqtal;PWD=********;Net=dbmssocn)"));
  const std::string secret = odbc_test::password();
  for (const std::string& line : log_.DebugTexts()) {
    EXPECT_EQ(line.find(secret), std::string::npos) << line;
    EXPECT_EQ(line.find("Secret"), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Odbc, OdbcEngineTest, ::testing::Values(kSqlite, kPostgres),
                         [](const ::testing::TestParamInfo<Engine>& info) { return info.param.name; });

// Objects that are not connected.
class OdbcConnectTest : public ::testing::Test {
 protected:
  void SetUp() override { odbc_test::environmentDir(); }
  CapturingLog log_{AsDefaultLog{u"50-52"}};
};

TEST_F(OdbcConnectTest, NameLimits) {
  PQVoIPODBC db;
  const BWString max(std::u16string(32, u'd'));
  EXPECT_EQ(db.setDSNName(max), kOdbcSuccess);
  EXPECT_EQ(db.setDSNName(BWString(std::u16string(33, u'e'))), kOdbcDsnNameTooLong);
  EXPECT_EQ(db.setDSNName(u""), kOdbcDsnNameEmpty);
  EXPECT_EQ(db.setCfgFile(u""), kOdbcCfgFileNameEmpty);
  EXPECT_EQ(db.setDBName(u""), kOdbcFailure);
  db.log();
  EXPECT_TRUE(log_.Contains(Format(u"m_sDSNName <%s>", max).ToUTF8()));
  PQVoIPODBC undefined;
  EXPECT_EQ(undefined.connect(), kOdbcDsnNameEmpty);
}

TEST_F(OdbcConnectTest, FailuresToConnect) {
  PQVoIPODBC db;
  Row row;
  // An unknown data source with attributes listed: its registry key is
  // missing, so nothing reaches the driver manager.
  db.setDSNName(u"PQTalOdbcNoSuchSource");
  db.setCfgFile(odbc_test::configFile());
  EXPECT_EQ(db.connect(), kOdbcRegOpenFailed);
  // Without attributes the driver manager refuses it, with both strings.
  PQVoIPODBC bare;
  bare.setDSNName(u"PQTalOdbcNoSuchSource");
  EXPECT_EQ(bare.connect(), kOdbcConnectFailed);
  EXPECT_TRUE(log_.Contains("Connecting using string 2 {DSN=PQTalOdbcNoSuchSource;Net=dbmssocn}"));
  EXPECT_TRUE(log_.Contains("SQLSTATE=IM002"));
  EXPECT_EQ(bare.query(u"SELECT 1", row), kOdbcNoCommunication);
  EXPECT_EQ(bare.getConnectionHandle(), nullptr);

  // A server that is down.
  log_.Clear();
  PQVoIPODBC down;
  down.setDSNName(u"PQTalOdbcDown");
  down.setCfgFile(odbc_test::configFile());
  EXPECT_EQ(down.connect(), kOdbcConnectFailed);
  EXPECT_TRUE(log_.Contains("SQLSTATE=08001"));
  EXPECT_EQ(down.disconnect(), kOdbcSuccess);
  EXPECT_EQ(down.disconnect(), kOdbcSuccess);
}

TEST_F(OdbcConnectTest, AttributesWrittenAndReadThroughTheRegistry) {
  const BWString dsn = Format(u"PQTalOdbcAttr%d", static_cast<int>(getpid()));
  writeSystemOdbcIni(dsn.ToUTF8(), "Driver", "SQLite3");

  PQVoIPODBC db;
  db.setCfgFile(odbc_test::configFile());
  const BWString password(u"p\u00e4ss;w{rd}");
  BWString encoded = BWString(password.ToBase64());
  EXPECT_EQ(db.setDSNOptAttr(dsn, {{u"BVKUID", u"UID", u"someone"}, {u"BVKPWD", u"PWD", encoded}}),
            kOdbcSuccess);
  std::vector<DSNAttribute> attributes;
  EXPECT_EQ(db.getDSNOptAttr(dsn, attributes), kOdbcSuccess);
  ASSERT_EQ(attributes.size(), 2u);
  EXPECT_EQ(attributes[0].regValue, BWString(u"someone"));
  EXPECT_EQ(attributes[0].odbcName, BWString(u"UID"));
  EXPECT_EQ(attributes[1].regValue, password);
  for (const std::string& line : log_.DebugTexts()) {
    EXPECT_EQ(line.find("ss;w{rd"), std::string::npos) << line;
    EXPECT_EQ(line.find(encoded.ToUTF8()), std::string::npos) << line;
  }

  // A password setting removed since: the old value goes, the user stays.
  EXPECT_EQ(db.setDSNOptAttr(dsn, {{u"BVKUID", u"UID", u"someone"}, {u"BVKPWD", u"PWD", u""}}),
            kOdbcSuccess);
  EXPECT_EQ(db.getDSNOptAttr(dsn, attributes), kOdbcSuccess);
  ASSERT_EQ(attributes.size(), 1u);
  EXPECT_EQ(attributes[0].regName, BWString(u"BVKUID"));
  // Removing a value that is not there is no failure.
  EXPECT_EQ(db.setDSNOptAttr(dsn, {{u"BVKPWD", u"PWD", u""}}), kOdbcSuccess);

  writeSystemOdbcIni(dsn.ToUTF8(), nullptr, nullptr);
  EXPECT_EQ(db.setDSNOptAttr(dsn, {{u"BVKUID", u"UID", u"x"}}), kOdbcRegOpenFailed);
  PQVoIPODBC no_config;
  EXPECT_EQ(no_config.getDSNOptAttr(dsn, attributes), kOdbcCfgFileNotSet);
}

// A PostgreSQL backend killed under a connection: the failure is seen as a
// lost connection, and the next statement connects again.
TEST(OdbcPostgres, LostConnectionReconnectsOnNextStatement) {
  odbc_test::environmentDir();
  CapturingLog log{AsDefaultLog{u"50-52"}};
  PQVoIPODBC victim;
  PQVoIPODBC killer;
  for (PQVoIPODBC* db : {&victim, &killer}) {
    db->setDSNName(kPostgres.dsn);
    db->setCfgFile(odbc_test::configFile());
  }
  Row row;
  ASSERT_EQ(victim.query(u"SELECT pg_backend_pid()", row), kOdbcSuccess);
  const BWString pid = row.at(0);
  ASSERT_EQ(killer.query(Format(u"SELECT pg_terminate_backend(%s)", pid), row), kOdbcSuccess);
  EXPECT_EQ(row, Row{u"1"});

  const OdbcResult failed = victim.query(u"SELECT pg_backend_pid()", row);
  EXPECT_TRUE(failed == kOdbcPrepareFailed || failed == kOdbcExecuteFailed) << failed;
  EXPECT_EQ(victim.getConnectionHandle(), nullptr);
  EXPECT_TRUE(log.Contains("Disconnecting from database..."));

  ASSERT_EQ(victim.query(u"SELECT pg_backend_pid()", row), kOdbcSuccess);
  EXPECT_NE(row.at(0), pid);
}

}  // namespace
