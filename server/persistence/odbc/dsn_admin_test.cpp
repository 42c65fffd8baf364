// Data-source administration and text listings of PQVoIPODBC against the
// driver manager and the real drivers. The process works on a private copy
// of the test world's odbc.ini (registry_test_util.cpp points ODBCSYSINI and
// the registry at a private directory before main), so the data sources it
// renames, restores and deletes are never seen by another test.

#include "server/persistence/odbc/dsn_admin.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/registry/reg_key.h"
#include "common/string/format.h"
#include "platform/registry/registry.h"
#include "testing/registry_test_util.h"
#include "testing/capturing_log.h"
#include "testing/odbc_test_support.h"
#include "server/persistence/odbc/pq_voip_odbc.h"

using BvkStd::BWString;
using BvkStd::Format;
using pqtal::registry::testing::ReadFileOrEmpty;
using pqtal::registry::testing::TempDir;
using pqtal::registry::testing::WriteFileOrDie;

namespace {

const std::string kWorld = PQTAL_ODBC_TEST_ENV;

std::string u8(const std::u16string& text) { return BWString(text).ToUTF8(); }

// The private ODBC directory, filled from the test world once.
const std::string& privateOdbcDir() {
  static const std::string dir = [] {
    const std::string d = std::getenv("ODBCSYSINI");
    WriteFileOrDie(d + "/odbc.ini", ReadFileOrEmpty(kWorld + "/odbc.ini"));
    WriteFileOrDie(d + "/odbcinst.ini", ReadFileOrEmpty(kWorld + "/odbcinst.ini"));
    return d;
  }();
  EXPECT_FALSE(ReadFileOrEmpty(kWorld + "/ready").empty())
      << "the test world is missing; run through ctest (fixture OdbcTestWorld)";
  return dir;
}

BWString configFile() { return BWString(kWorld + "/PQTalSvr.cfg"); }

// The driver manager's own list: name -> description (the driver).
std::map<std::string, std::string> driverManagerSources() {
  std::map<std::string, std::string> sources;
  SQLHENV env = SQL_NULL_HENV;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLUSMALLINT direction = SQL_FETCH_FIRST_SYSTEM;
  for (;;) {
    SQLCHAR name[256] = {};
    SQLCHAR description[256] = {};
    SQLSMALLINT n = 0, d = 0;
    if (!SQL_SUCCEEDED(SQLDataSources(env, direction, name, sizeof name, &n, description,
                                      sizeof description, &d))) {
      break;
    }
    sources[reinterpret_cast<char*>(name)] = reinterpret_cast<char*>(description);
    direction = SQL_FETCH_NEXT;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return sources;
}

std::string registryValue(const std::u16string& key_path, const std::u16string& name) {
  BvkStd::BRegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, key_path, KEY_READ) != 0) return "<no key>";
  BWString value;
  if (key.QueryString(name, value) != 0) return "<missing>";
  return value.ToUTF8();
}

void setRegistryValue(const std::u16string& key_path, const std::u16string& name,
                      const std::u16string& value) {
  BvkStd::BRegKey key;
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, key_path, KEY_ALL_ACCESS, 0), 0);
  ASSERT_EQ(key.SetString(name, value), 0);
}

const std::u16string kList = u"SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources";
std::u16string dsnKey(const std::u16string& dsn) { return u"SOFTWARE\\ODBC\\ODBC.INI\\" + dsn; }

// The private odbc.ini as the test world has it, as if nothing had changed.
void resetOdbcIni() {
  WriteFileOrDie(privateOdbcDir() + "/odbc.ini", ReadFileOrEmpty(kWorld + "/odbc.ini"));
  RegResetCacheForTesting();
}

void deleteRegistryKey(const std::u16string& key_path) {
  BvkStd::BRegKey key;
  ASSERT_EQ(key.DeleteKey(HKEY_LOCAL_MACHINE, key_path), 0);
}

void deleteRegistryValue(const std::u16string& key_path, const std::u16string& name) {
  BvkStd::BRegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, key_path, KEY_ALL_ACCESS), 0);
  ASSERT_EQ(key.DeleteValue(name), 0);
}

// Whether an object for the data source can connect and run a statement.
bool connects(const std::u16string& dsn) {
  PQVoIPODBC db;
  db.setDSNName(dsn);
  db.setCfgFile(configFile());
  std::vector<BWString> row;
  return db.query(u"select 1", row) == kOdbcSuccess && row.size() == 1 && row[0] == u"1";
}

using odbc_test::Engine;
using odbc_test::kPostgres;
using odbc_test::kSqlite;

class DsnAdminEngineTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    resetOdbcIni();
    db_.setDSNName(GetParam().dsn);
    db_.setCfgFile(configFile());
    table_ = Format(u"dsn_t%d", static_cast<int>(getpid()));
  }
  void TearDown() override { run(Format(u"DROP TABLE IF EXISTS %s", table_)); }
  OdbcResult run(const BWString& statement) {
    std::vector<BWString> row;
    return db_.query(statement, row);
  }
  std::string listing(const BWString& statement, OdbcResult expected = kOdbcSuccess) {
    std::ostringstream out;
    EXPECT_EQ(db_.query(statement, out), expected) << statement.ToUTF8();
    return out.str();
  }
  bool isPostgres() const { return std::string(GetParam().name) == "Postgres"; }

  PQVoIPODBC db_;
  BWString table_;
  pqtal::testing::CapturingLog log_{pqtal::testing::AsDefaultLog{u"50-52"}};
};

TEST_P(DsnAdminEngineTest, SaveRestoreRenameAndDeleteAsTheDriverManagerSeesThem) {
  const std::u16string source = GetParam().dsn;
  const std::string driver = driverManagerSources()[u8(source)];
  ASSERT_FALSE(driver.empty());
  TempDir dir;
  const std::string file = dir.path() + "/saved.dsn";
  ASSERT_EQ(db_.saveDSN(source, BWString(file)), kOdbcSuccess);
  EXPECT_TRUE(log_.Contains("PQVoIPODBC::saveDSN End."));

  // The file holds the key in the export format and the driver in the
  // configuration section of the list.
  const std::string saved = ReadFileOrEmpty(file);
  EXPECT_NE(saved.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\ODBC\\ODBC.INI\\" + u8(source) + "]"),
            std::string::npos)
      << saved;
  EXPECT_NE(
      saved.find("[SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources]\n" + u8(source) + "=" + driver),
      std::string::npos)
      << saved;
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  const std::u16string copy = source + u"Copy";
  ASSERT_EQ(db_.restoreDSN(source, copy, BWString(file)), kOdbcSuccess);
  auto sources = driverManagerSources();
  ASSERT_EQ(sources.count(u8(copy)), 1u);
  EXPECT_EQ(sources[u8(copy)], driver);
  std::vector<BWString> names;
  ASSERT_EQ(db_.getDSNList(names), kOdbcSuccess);
  EXPECT_NE(std::find(names.begin(), names.end(), BWString(copy)), names.end());
  EXPECT_TRUE(connects(copy));

  const std::u16string moved = source + u"Moved";
  ASSERT_EQ(db_.renameDSN(copy, moved), kOdbcSuccess);
  sources = driverManagerSources();
  EXPECT_EQ(sources.count(u8(copy)), 0u);
  EXPECT_EQ(sources[u8(moved)], driver);
  EXPECT_TRUE(connects(moved));
  EXPECT_FALSE(connects(copy));

  ASSERT_EQ(db_.deleteDSN(moved), kOdbcSuccess);
  sources = driverManagerSources();
  EXPECT_EQ(sources.count(u8(moved)), 0u);
  EXPECT_EQ(sources.count(u8(source)), 1u);
  EXPECT_EQ(registryValue(dsnKey(moved), u"Driver"), "<no key>");
  EXPECT_FALSE(connects(moved));
  EXPECT_TRUE(connects(source));
}

// Every column type the schemas use (VARCHAR standing for SQL Server's
// NVARCHAR(n)), a NULL, values longer than their column's width, and the
// table's description.
TEST_P(DsnAdminEngineTest, ListingsOfEveryColumnType) {
  ASSERT_EQ(run(Format(u"CREATE TABLE %s (dnId BIGINT, dnCount INTEGER, dnState SMALLINT, "
                       u"dcText TEXT, dcShort VARCHAR(4))",
                       table_)),
            kOdbcNoColumns);
  // SQLite keeps a text longer than its declared size; PostgreSQL refuses it.
  const BWString short_text = isPostgres() ? u"abcd" : u"abcdefghij";
  ASSERT_EQ(run(Format(u"INSERT INTO %s VALUES (4294967295, -7, 24, 'caf\u00e9', '%s')", table_,
                       short_text)),
            kOdbcNoColumns);
  ASSERT_EQ(run(Format(u"INSERT INTO %s VALUES (1, NULL, 18, NULL, NULL)", table_)),
            kOdbcNoColumns);

  // BIGINT and TEXT have no display size: width 0, no name in the heading,
  // the value at its natural length, NULL as nothing.
  const std::string expected = std::string(isPostgres() ? "|dncount    |dnstate||dcshort\n"
                                                        : "|dnCount    |dnState||dcShort\n") +
                               "+-----------+-------++-------\n" +
                               "4294967295|-7         |24     |caf\xc3\xa9|" +
                               (isPostgres() ? "abcd   " : "abcdefghij") + "\n" +
                               "1|***********|18     ||*******\n" + "The number of rows is 2\n";
  std::ostringstream records;
  ASSERT_EQ(db_.listRecords(table_, records), kOdbcSuccess);
  EXPECT_EQ(records.str(), expected);
  EXPECT_TRUE(log_.Contains("PQVoIPODBC::listRecords End. Found 2 records."));
  EXPECT_EQ(listing(Format(u"SELECT * FROM %s", table_)), expected);
  EXPECT_TRUE(log_.Contains("PQVoIPODBC::query End. Found 2 records."));

  std::ostringstream described;
  ASSERT_EQ(db_.describeTable(table_, described), kOdbcSuccess);
  auto line = [](const char* name, const char* type, const char* precision) {
    std::string text = name;
    text.resize(32, ' ');
    return text + "  " + type + precision + "\n";
  };
  std::string heading = "Remote table: " + u8(table_) + "\n" +
                        "COLUMN NAME                       TYPE      PRECISION\n" +
                        "================================  ========  =========\n";
  const std::string description =
      isPostgres() ? heading + line("dnid", "UNKNOWN   ", "19") +
                         line("dncount", "INTEGER   ", "11") + line("dnstate", "SMALLINT  ", "6") +
                         line("dctext", "UNKNOWN   ", "8190") + line("dcshort", "VARCHAR   ", "4")
                   : heading + line("dnId", "UNKNOWN   ", "20") +
                         line("dnCount", "INTEGER   ", "11") + line("dnState", "SMALLINT  ", "7") +
                         line("dcText", "UNKNOWN   ", "65536") + line("dcShort", "VARCHAR   ", "4");
  EXPECT_EQ(described.str(), description);
}

// Forty columns: the listing shows the first 32.
TEST_P(DsnAdminEngineTest, AListingShowsTheFirst32Columns) {
  BWString columns;
  BWString values;
  for (int i = 1; i <= 40; ++i) {
    columns += Format(u"%sc%02d INTEGER", i > 1 ? u", " : u"", i);
    values += Format(u"%s%d", i > 1 ? u", " : u"", i);
  }
  ASSERT_EQ(run(Format(u"CREATE TABLE %s (%s)", table_, columns)), kOdbcNoColumns);
  ASSERT_EQ(run(Format(u"INSERT INTO %s VALUES (%s)", table_, values)), kOdbcNoColumns);
  const std::string text = listing(Format(u"SELECT * FROM %s", table_));
  std::string heading;
  std::string row;
  for (int i = 1; i <= 32; ++i) {
    heading += Format(u"%sc%02d        ", i > 1 ? u"|" : u"", i).ToUTF8();
    row += Format(u"%s%-11d", i > 1 ? u"|" : u"", i).ToUTF8();
  }
  std::istringstream lines(text);
  std::string first, second, third;
  std::getline(lines, first);
  std::getline(lines, second);
  std::getline(lines, third);
  EXPECT_EQ(first, heading);
  EXPECT_EQ(std::count(second.begin(), second.end(), '+'), 31);
  EXPECT_EQ(third, row);
  EXPECT_EQ(text.find("c33"), std::string::npos);
}

// Names that could change the statement are refused before anything runs;
// names, quoted names and schema-qualified names of a real table work.
TEST_P(DsnAdminEngineTest, TableNamesAreOnlyNames) {
  ASSERT_EQ(run(Format(u"CREATE TABLE %s (dnId INTEGER)", table_)), kOdbcNoColumns);
  ASSERT_EQ(run(Format(u"INSERT INTO %s VALUES (5)", table_)), kOdbcNoColumns);
  const BWString schema = isPostgres() ? u"public" : u"main";
  const struct {
    BWString name;
    OdbcResult result;
  } cases[] = {
      {table_, kOdbcSuccess},
      {u"\"" + table_ + u"\"", kOdbcSuccess},
      {schema + u"." + table_, kOdbcSuccess},
      {u"\"" + schema + u"\".\"" + table_ + u"\"", kOdbcSuccess},
      {table_ + u"; DROP TABLE " + table_, kOdbcTableNotDefined},
      {table_ + u" WHERE 1=0", kOdbcTableNotDefined},
      {table_ + u"--", kOdbcTableNotDefined},
      {u"\"" + table_ + u"\"; DROP TABLE " + table_ + u"; --\"", kOdbcTableNotDefined},
      {u"(SELECT 1)", kOdbcTableNotDefined},
      {u"a.b.c", kOdbcTableNotDefined},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.ToUTF8());
    std::ostringstream records;
    EXPECT_EQ(db_.listRecords(c.name, records), c.result);
    std::ostringstream described;
    EXPECT_EQ(db_.describeTable(c.name, described), c.result);
    if (c.result == kOdbcSuccess) {
      EXPECT_NE(records.str().find("The number of rows is 1"), std::string::npos);
    } else {
      EXPECT_EQ(records.str(), "");
      EXPECT_EQ(described.str(), "");
    }
  }
  // The table is still there.
  EXPECT_NE(listing(Format(u"SELECT * FROM %s", table_)).find("The number of rows is 1"),
            std::string::npos);
}

TEST_P(DsnAdminEngineTest, ListTablesNamesTheTable) {
  ASSERT_EQ(run(Format(u"CREATE TABLE %s (dnId INTEGER)", table_)), kOdbcNoColumns);
  std::ostringstream out;
  ASSERT_EQ(db_.listTables(out), kOdbcSuccess);
  const std::string text = out.str();
  EXPECT_EQ(text.rfind("List of tables on database indicated by DSN:" + u8(GetParam().dsn) +
                           "\nTABLE NAME\n" + std::string(80, '=') + "\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\n" + u8(table_) + "\n"), std::string::npos) << text;
}

// Renaming onto an existing data source merges: the old values win, the
// target's other values stay, and the list names the target with the old
// data source's driver.
TEST(DsnAdminTest, RenameOntoAnExistingDataSourceMerges) {
  resetOdbcIni();
  pqtal::testing::CapturingLog log{pqtal::testing::AsDefaultLog{u"50-52"}};
  setRegistryValue(dsnKey(u"PQTalMergeFrom"), u"Driver", u"SQLite3");
  setRegistryValue(dsnKey(u"PQTalMergeFrom"), u"Database", u"/tmp/from.db");
  setRegistryValue(dsnKey(u"PQTalMergeFrom"), u"Timeout", u"5");
  setRegistryValue(kList, u"PQTalMergeFrom", u"SQLite3");
  setRegistryValue(dsnKey(u"PQTalMergeTo"), u"Driver", u"PostgreSQL Unicode");
  setRegistryValue(dsnKey(u"PQTalMergeTo"), u"Database", u"/tmp/to.db");
  setRegistryValue(dsnKey(u"PQTalMergeTo"), u"Servername", u"127.0.0.1");
  setRegistryValue(kList, u"PQTalMergeTo", u"PostgreSQL Unicode");

  PQVoIPODBC db;
  ASSERT_EQ(db.renameDSN(u"PQTalMergeFrom", u"PQTalMergeTo"), kOdbcSuccess);
  EXPECT_TRUE(
      log.Contains("PQVoIPODBC::renameDSN Begin. old dsn(PQTalMergeFrom) new dsn(PQTalMergeTo)"));
  EXPECT_EQ(registryValue(dsnKey(u"PQTalMergeTo"), u"Driver"), "SQLite3");
  EXPECT_EQ(registryValue(dsnKey(u"PQTalMergeTo"), u"Database"), "/tmp/from.db");
  EXPECT_EQ(registryValue(dsnKey(u"PQTalMergeTo"), u"Timeout"), "5");
  EXPECT_EQ(registryValue(dsnKey(u"PQTalMergeTo"), u"Servername"), "127.0.0.1");
  EXPECT_EQ(registryValue(dsnKey(u"PQTalMergeFrom"), u"Driver"), "<no key>");
  const auto sources = driverManagerSources();
  EXPECT_EQ(sources.count("PQTalMergeFrom"), 0u);
  ASSERT_EQ(sources.count("PQTalMergeTo"), 1u);
  EXPECT_EQ(sources.at("PQTalMergeTo"), "SQLite3");
  EXPECT_EQ(registryValue(kList, u"PQTalMergeTo"), "SQLite3");
  EXPECT_EQ(registryValue(kList, u"PQTalMergeFrom"), "<missing>");
}

// The saved file is owner-only whatever the umask and whatever file it
// replaces; a failed save leaves an existing file as it was.
TEST(DsnAdminTest, TheSavedFileIsOwnerOnlyAndReplacedWhole) {
  resetOdbcIni();
  TempDir dir;
  const std::string file = dir.path() + "/pg.dsn";
  WriteFileOrDie(file, "[Old]\nentry=kept\n");
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  const mode_t old_mask = umask(0);
  PQVoIPODBC db;
  const OdbcResult saved = db.saveDSN(u"PQTalOdbcPg", BWString(file));
  umask(old_mask);
  ASSERT_EQ(saved, kOdbcSuccess);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const std::string text = ReadFileOrEmpty(file);
  EXPECT_NE(text.find("\"BVKPWD\"=\""), std::string::npos) << text;
  EXPECT_EQ(text.find("[Old]"), std::string::npos) << text;
  // Nothing else is left in the directory.
  EXPECT_EQ(pqtal::registry::testing::ListDirectory(dir.path()).size(), 1u);

  EXPECT_EQ(db.saveDSN(u"PQTalNoSuchSource", BWString(file)), kOdbcRegSaveFailed);
  EXPECT_EQ(ReadFileOrEmpty(file), text);
  EXPECT_EQ(pqtal::registry::testing::ListDirectory(dir.path()).size(), 1u);
}

// Every result code of the administration and listings that the drivers
// here can produce.
TEST(DsnAdminTest, ResultCodes) {
  TempDir dir;
  const BWString saved = BWString(dir.path() + "/saved.dsn");
  const BWString missing_file = BWString(dir.path() + "/missing.dsn");
  const BWString no_section = BWString(dir.path() + "/other.dsn");
  const BWString no_driver = BWString(dir.path() + "/nodriver.dsn");
  WriteFileOrDie(no_section.ToUTF8(),
                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ODBC\\ODBC.INI\\Other]\n\"Driver\"=\"SQLite3\"\n");
  WriteFileOrDie(
      no_driver.ToUTF8(),
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ODBC\\ODBC.INI\\PQTalOdbcSqlite]\n\"Driver\"=\"SQLite3\"\n");
  const std::string world_sqlite = kWorld + "/sqlite.db";

  // An object for a data source; the SQLite one, unless named.
  auto object = [](const char16_t* dsn = u"PQTalOdbcSqlite") {
    auto db = std::make_unique<PQVoIPODBC>();
    db->setDSNName(dsn);
    db->setCfgFile(configFile());
    return db;
  };
  auto describe = [&](const char16_t* dsn, const BWString& table) {
    std::ostringstream out;
    return object(dsn)->describeTable(table, out);
  };
  auto records = [&](const char16_t* dsn, const BWString& table) {
    std::ostringstream out;
    return object(dsn)->listRecords(table, out);
  };
  auto query = [&](const char16_t* dsn, const BWString& statement) {
    std::ostringstream out;
    return object(dsn)->query(statement, out);
  };
  auto tables = [&](const char16_t* dsn) {
    std::ostringstream out;
    return object(dsn)->listTables(out);
  };
  // The table list of a connection whose server process another session
  // has ended.
  auto tablesOfLostConnection = [&]() -> OdbcResult {
    auto victim = object(u"PQTalOdbcPg");
    std::vector<BWString> pid;
    if (victim->query(u"select pg_backend_pid()", pid) != kOdbcSuccess) return kOdbcFailure;
    auto killer = object(u"PQTalOdbcPg");
    std::vector<BWString> row;
    killer->query(BWString(u"select pg_terminate_backend(") + pid[0] + u")", row);
    for (int i = 0; i < 100; ++i) {
      killer->query(BWString(u"select count(*) from pg_stat_activity where pid = ") + pid[0], row);
      if (!row.empty() && row[0] == u"0") break;
      usleep(50 * 1000);
    }
    std::ostringstream out;
    return victim->listTables(out);
  };
  auto noList = [] { deleteRegistryKey(kList); };
  auto onlyKey = [] { deleteRegistryValue(kList, u"PQTalOdbcSqlite"); };
  auto none = [] {};
  // PostgreSQL through a cursor that fetches row by row, so that a row can
  // fail after the statement ran.
  auto cursorSource = [] {
    for (const char16_t* name :
         {u"Driver", u"Servername", u"Port", u"Database", u"BVKUID", u"BVKPWD"}) {
      setRegistryValue(dsnKey(u"PQTalCursor"), name,
                       BWString(registryValue(dsnKey(u"PQTalOdbcPg"), name)));
    }
    setRegistryValue(dsnKey(u"PQTalCursor"), u"UseDeclareFetch", u"1");
    setRegistryValue(dsnKey(u"PQTalCursor"), u"Fetch", u"1");
  };
  const char16_t* down = u"PQTalOdbcDown";
  const char16_t* sqlite = u"PQTalOdbcSqlite";
  const char16_t* pg = u"PQTalOdbcPg";

  const struct {
    const char* what;
    std::function<void()> setup;
    std::function<OdbcResult()> run;
    OdbcResult expected;
  } cases[] = {
      {"getDSNList", none,
       [] {
         std::vector<BWString> v;
         return PQVoIPODBC().getDSNList(v);
       },
       kOdbcSuccess},
      {"getDriverList", none,
       [] {
         std::vector<BWString> v;
         return PQVoIPODBC().getDriverList(v);
       },
       kOdbcSuccess},
      {"deleteDSN empty", none, [] { return PQVoIPODBC().deleteDSN(u""); }, kOdbcDsnNameEmpty},
      {"deleteDSN the list", none, [] { return PQVoIPODBC().deleteDSN(u"odbc data sources"); },
       kOdbcDsnNameEmpty},
      {"deleteDSN missing", none, [] { return PQVoIPODBC().deleteDSN(u"PQTalNoSuchSource"); },
       kOdbcRegDeleteFailed},
      {"deleteDSN no list", noList, [] { return PQVoIPODBC().deleteDSN(u"PQTalOdbcSqlite"); },
       kOdbcRegOpenFailed},
      {"deleteDSN not listed", onlyKey, [] { return PQVoIPODBC().deleteDSN(u"PQTalOdbcSqlite"); },
       kOdbcRegDeleteFailed},
      {"renameDSN old empty", none, [] { return PQVoIPODBC().renameDSN(u"", u"X"); },
       kOdbcOldDsnNameEmpty},
      {"renameDSN new empty", none, [] { return PQVoIPODBC().renameDSN(u"PQTalOdbcSqlite", u""); },
       kOdbcNewDsnNameEmpty},
      {"renameDSN onto the list", none,
       [] { return PQVoIPODBC().renameDSN(u"PQTalOdbcSqlite", u"ODBC Data Sources"); },
       kOdbcNewDsnNameEmpty},
      {"renameDSN missing", none, [] { return PQVoIPODBC().renameDSN(u"PQTalNoSuchSource", u"X"); },
       kOdbcRenameFailed},
      {"renameDSN no list", noList, [] { return PQVoIPODBC().renameDSN(u"PQTalOdbcSqlite", u"X"); },
       kOdbcRegOpenFailed},
      {"renameDSN not listed", onlyKey,
       [] { return PQVoIPODBC().renameDSN(u"PQTalOdbcSqlite", u"X"); }, kOdbcRenameFailed},
      {"saveDSN empty", none, [&] { return PQVoIPODBC().saveDSN(u"", saved); }, kOdbcDsnNameEmpty},
      {"saveDSN no file", none, [&] { return PQVoIPODBC().saveDSN(sqlite, u""); },
       kOdbcCfgFileNameEmpty},
      {"saveDSN missing", none, [&] { return PQVoIPODBC().saveDSN(u"PQTalNoSuchSource", saved); },
       kOdbcRegSaveFailed},
      {"saveDSN no directory", none,
       [&] { return PQVoIPODBC().saveDSN(sqlite, missing_file + u"/x/y"); }, kOdbcRegSaveFailed},
      {"saveDSN no list", noList, [&] { return PQVoIPODBC().saveDSN(sqlite, saved); },
       kOdbcRegOpenFailed},
      {"saveDSN not listed", onlyKey, [&] { return PQVoIPODBC().saveDSN(sqlite, saved); },
       kOdbcRegReadFailed},
      {"saveDSN", none, [&] { return PQVoIPODBC().saveDSN(sqlite, saved); }, kOdbcSuccess},
      {"restoreDSN old empty", none, [&] { return PQVoIPODBC().restoreDSN(u"", u"X", saved); },
       kOdbcOldDsnNameEmpty},
      {"restoreDSN new empty", none, [&] { return PQVoIPODBC().restoreDSN(sqlite, u"", saved); },
       kOdbcNewDsnNameEmpty},
      {"restoreDSN no file", none, [&] { return PQVoIPODBC().restoreDSN(sqlite, u"X", u""); },
       kOdbcCfgFileNameEmpty},
      {"restoreDSN missing file", none,
       [&] { return PQVoIPODBC().restoreDSN(sqlite, u"X", missing_file); }, kOdbcRegRestoreFailed},
      {"restoreDSN not in file", none,
       [&] { return PQVoIPODBC().restoreDSN(sqlite, u"X", no_section); }, kOdbcRegRestoreFailed},
      {"restoreDSN no list", noList, [&] { return PQVoIPODBC().restoreDSN(sqlite, u"X", saved); },
       kOdbcRegOpenFailed},
      {"restoreDSN no driver", none,
       [&] { return PQVoIPODBC().restoreDSN(sqlite, u"X", no_driver); }, kOdbcRegWriteFailed},
      {"restoreDSN", none, [&] { return PQVoIPODBC().restoreDSN(sqlite, u"X", saved); },
       kOdbcSuccess},
      {"describeTable empty", none, [&] { return describe(sqlite, u""); }, kOdbcTableNotDefined},
      {"describeTable bad name", none, [&] { return describe(sqlite, u"t;"); },
       kOdbcTableNotDefined},
      {"describeTable down", none, [&] { return describe(down, u"t"); }, kOdbcNoCommunication},
      {"describeTable missing sqlite", none, [&] { return describe(sqlite, u"no_such_table"); },
       kOdbcPrepareFailed},
      {"describeTable missing pg", none, [&] { return describe(pg, u"no_such_table"); },
       kOdbcExecuteFailed},
      {"listTables down", none, [&] { return tables(down); }, kOdbcNoCommunication},
      {"listTables", none, [&] { return tables(pg); }, kOdbcSuccess},
      {"listTables lost connection", none, tablesOfLostConnection, kOdbcNoTableList},
      {"listRecords empty", none, [&] { return records(sqlite, u""); }, kOdbcTableNotDefined},
      {"listRecords bad name", none, [&] { return records(pg, u"t where 1=1"); },
       kOdbcTableNotDefined},
      {"listRecords down", none, [&] { return records(down, u"t"); }, kOdbcNoCommunication},
      {"listRecords missing", none, [&] { return records(pg, u"no_such_table"); },
       kOdbcExecuteFailed},
      {"query down", none, [&] { return query(down, u"select 1"); }, kOdbcNoCommunication},
      {"query syntax sqlite", none, [&] { return query(sqlite, u"selec 1"); }, kOdbcExecuteFailed},
      {"query syntax pg", none, [&] { return query(pg, u"selec 1"); }, kOdbcExecuteFailed},
      {"query without columns", none,
       [&] { return query(pg, u"delete from no_such_table_either where 1=0"); },
       kOdbcExecuteFailed},
      {"query no result set", none, [&] { return query(pg, u"set search_path to public"); },
       kOdbcNoColumns},
      {"query empty", none, [&] { return query(pg, u""); }, kOdbcEmptyStatement},
      {"query failing row", cursorSource,
       [&] { return query(u"PQTalCursor", u"select 1 / (x - 2) from generate_series(1, 3) x"); },
       kOdbcNoNextRecord},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    resetOdbcIni();
    c.setup();
    pqtal::testing::CapturingLog log{pqtal::testing::AsDefaultLog{u"50-52"}};
    EXPECT_EQ(c.run(), c.expected);
    // The failure is logged: the registry's with the operation's own line,
    // the others with the code's message.
    const std::map<OdbcResult, std::string> own_lines = {
        {kOdbcRegOpenFailed,
         "Unable to open registry key SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources: 2."},
        {kOdbcRegWriteFailed, "Unable to write X to registry key"},
        {kOdbcRegReadFailed, "Unable to read DSN PQTalOdbcSqlite value in ODBC Data Sources."},
        {kOdbcRegSaveFailed, "Unable to save registry key SOFTWARE\\ODBC\\ODBC.INI\\"},
        {kOdbcRegDeleteFailed, "Unable to delete "},
        {kOdbcRenameFailed, "Unable to rename DSN "},
    };
    if (c.expected != kOdbcSuccess) {
      const auto own = own_lines.find(c.expected);
      const std::string text =
          own != own_lines.end() ? own->second : BWString(odbcResultMessage(c.expected)).ToUTF8();
      EXPECT_TRUE(log.Contains(text)) << text;
    }
  }
  resetOdbcIni();
}

// The widths and type texts of types these drivers do not report.
TEST(OdbcTextListingTest, WidthsByType) {
  const struct {
    SQLSMALLINT type;
    SQLULEN size;
    size_t display;
    const char16_t* text;
  } cases[] = {
      {SQL_WVARCHAR, 40, 40, u"WVARCHAR  "}, {SQL_WCHAR, 3, 3, u"WCHAR     "},
      {SQL_BIT, 1, 1, u"BIT      1"},        {SQL_TINYINT, 3, 4, u"TINYINT   "},
      {SQL_SMALLINT, 5, 6, u"SMALLINT  "},   {SQL_INTEGER, 10, 11, u"INTEGER   "},
      {SQL_CHAR, 8, 8, u"CHAR      "},       {SQL_VARCHAR, 3000, 3000, u"VARCHAR   "},
      {SQL_NUMERIC, 10, 12, u"NUMERIC   "},  {SQL_DECIMAL, 18, 20, u"DECIMAL   "},
      {SQL_FLOAT, 15, 17, u"FLOAT     "},    {SQL_DOUBLE, 15, 17, u"DOUBLE    "},
      {SQL_BIGINT, 19, 0, u"UNKNOWN   "},    {SQL_TYPE_TIMESTAMP, 23, 0, u"UNKNOWN   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(OdbcTextListing::displaySize(c.type, c.size), c.display);
    EXPECT_EQ(BWString(OdbcTextListing::typeText(c.type)), BWString(c.text));
  }
  // A width stops at 1999; a bit column is as wide as its name.
  std::ostringstream out;
  OdbcTextListing listing(out);
  listing.columns({{u"wide", SQL_VARCHAR, 3000}, {u"flag", SQL_BIT, 1}});
  listing.row({BWString(u"x"), std::nullopt});
  listing.end(1);
  EXPECT_EQ(out.str(), "wide" + std::string(1995, ' ') + "|flag\n" + std::string(1999, '-') +
                           "+----\nx" + std::string(1998, ' ') +
                           "|****\nThe number of rows is 1\n");
}

TEST(TableNameTest, OnlyPlainOrQuotedIdentifiers) {
  const struct {
    const char16_t* name;
    char16_t quote;
    bool accepted;
  } cases[] = {
      {u"PQTalCallLogWeek", u'"', true},
      {u"_t1", 0, true},
      {u"dbo.PQTalCallLogWeek", u'"', true},
      {u"\"Mixed Case\"", u'"', true},
      {u"\"a\"\"b\"", u'"', true},
      {u"`a b`.t", u'`', true},
      {u"\"Mixed Case\"", u' ', false},
      {u"\"Mixed Case\"", u'`', false},
      {u"1t", u'"', false},
      {u"t;", u'"', false},
      {u"t t", u'"', false},
      {u"t.", u'"', false},
      {u".t", u'"', false},
      {u"a.b.c", u'"', false},
      {u"\"\"", u'"', false},
      {u"\"a", u'"', false},
      {u"\"a\"b\"", u'"', false},
      {u"\"a\"; drop table t; --\"", u'"', false},
      {u"t\u00e9", u'"', false},
      {u"", u'"', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(BWString(c.name).ToUTF8());
    EXPECT_EQ(isTableName(c.name, c.quote), c.accepted);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, DsnAdminEngineTest, ::testing::Values(kSqlite, kPostgres),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
