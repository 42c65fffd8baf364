// pqtal-dsn run as a process for each command, on a private copy of the
// test world's odbc.ini, against the SQLite driver and the world's
// PostgreSQL.

#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process/run_program.h"
#include "testing/registry_test_util.h"

using ProcessResult = pqtal::platform::ProgramResult;
using pqtal::registry::testing::ReadFileOrEmpty;
using pqtal::platform::RunProgram;
using pqtal::registry::testing::TempDir;
using pqtal::registry::testing::WriteFileOrDie;

namespace {

const std::string kWorld = PQTAL_ODBC_TEST_ENV;
const std::string kConfig = kWorld + "/PQTalSvr.cfg";

ProcessResult tool(std::vector<std::string> args) {
  args.insert(args.begin(), PQTAL_DSN_TOOL);
  return RunProgram(args);
}

bool hasLine(const std::string& text, const std::string& line) {
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);) {
    if (l == line) return true;
  }
  return false;
}

Json::Value parseJson(const std::string& text) {
  Json::Value value;
  std::string errors;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors))
      << errors << "\n"
      << text;
  return value;
}

class DsnToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(ReadFileOrEmpty(kWorld + "/ready").empty())
        << "the test world is missing; run through ctest (fixture OdbcTestWorld)";
    const std::string dir = std::getenv("ODBCSYSINI");
    WriteFileOrDie(dir + "/odbc.ini", ReadFileOrEmpty(kWorld + "/odbc.ini"));
    WriteFileOrDie(dir + "/odbcinst.ini", ReadFileOrEmpty(kWorld + "/odbcinst.ini"));
    table_ = "dsn_tool_t" + std::to_string(getpid());
  }
  void TearDown() override {
    for (const char* dsn : {"PQTalOdbcSqlite", "PQTalOdbcPg"}) {
      tool({"query", dsn, "DROP TABLE IF EXISTS " + table_, "--config", kConfig});
    }
  }
  std::string table_;
};

TEST_F(DsnToolTest, AdministersDataSources) {
  ProcessResult r = tool({"list"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(hasLine(r.out, "PQTalOdbcSqlite")) << r.out;
  EXPECT_TRUE(hasLine(r.out, "PQTalOdbcPg")) << r.out;

  // --debug shows the layer's own lines on stderr.
  r = tool({"list", "--debug"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("PQVoIPODBC::getDSNList DSN = PQTalOdbcPg."), std::string::npos) << r.err;
  EXPECT_TRUE(hasLine(r.out, "PQTalOdbcPg")) << r.out;

  r = tool({"drivers"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(hasLine(r.out, "SQLite3")) << r.out;
  EXPECT_TRUE(hasLine(r.out, "PostgreSQL Unicode")) << r.out;

  TempDir dir;
  const std::string file = dir.path() + "/pg.dsn";
  r = tool({"save", "PQTalOdbcPg", file});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  r = tool({"restore", "PQTalOdbcPg", "PQTalToolCopy", file});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(hasLine(tool({"list"}).out, "PQTalToolCopy"));
  r = tool({"query", "PQTalToolCopy", "select 7 as seven", "--config", kConfig, "--format", "csv"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "seven\r\n7\r\n");

  r = tool({"rename", "PQTalToolCopy", "PQTalToolMoved"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = tool({"list"});
  EXPECT_FALSE(hasLine(r.out, "PQTalToolCopy")) << r.out;
  EXPECT_TRUE(hasLine(r.out, "PQTalToolMoved")) << r.out;

  r = tool({"delete", "PQTalToolMoved"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(hasLine(tool({"list"}).out, "PQTalToolMoved"));
  r = tool({"query", "PQTalToolMoved", "select 1", "--config", kConfig});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(
      r.err,
      "ERROR: result 13: the program cannot communicate with the Enterprise host via ODBC.\n");
}

TEST_F(DsnToolTest, ListsTablesAndRecordsOnBothEngines) {
  for (const char* dsn : {"PQTalOdbcSqlite", "PQTalOdbcPg"}) {
    SCOPED_TRACE(dsn);
    const std::vector<std::string> config = {"--config", kConfig};
    auto run = [&](std::vector<std::string> args) {
      args.insert(args.end(), config.begin(), config.end());
      return tool(args);
    };
    ProcessResult r =
        run({"query", dsn, "CREATE TABLE " + table_ + " (dnid INTEGER, dctext TEXT)"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // SQLite counts no rows for DDL, PostgreSQL does not know.
    EXPECT_TRUE(r.out == "No result set; rows affected: 0\n" || r.out == "No result set\n")
        << r.out;
    r = run({"query", dsn, "INSERT INTO " + table_ + " VALUES (1, 'a,\"b\"'), (2, NULL), (3, '')",
             "--format", "json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(parseJson(r.out)["affected"].asInt(), 3) << r.out;

    r = run({"tables", dsn});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(hasLine(r.out, table_)) << r.out;

    r = run({"describe", dsn, table_});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(hasLine(r.out, "dnid                              INTEGER   11")) << r.out;

    r = run({"records", dsn, table_});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "dnid       |");
    EXPECT_TRUE(hasLine(r.out, "The number of rows is 3")) << r.out;

    r = run({"records", dsn, table_, "--format", "csv"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "dnid,dctext\r\n1,\"a,\"\"b\"\"\"\r\n2,\r\n3,\"\"\r\n");

    r = run({"query", dsn, "SELECT dnid, dctext FROM " + table_ + " ORDER BY dnid", "--format",
             "json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Json::Value json = parseJson(r.out);
    EXPECT_EQ(json["columns"][1].asString(), "dctext");
    EXPECT_EQ(json["count"].asInt(), 3);
    EXPECT_EQ(json["rows"][0][1].asString(), "a,\"b\"");
    EXPECT_TRUE(json["rows"][1][1].isNull());
    EXPECT_EQ(json["rows"][2][1].asString(), "");

    // A table name that would add a statement is refused, and the table stays.
    r = run({"records", dsn, table_ + "; DROP TABLE " + table_});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "ERROR: result 21: odbc table not defined\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(run({"records", dsn, table_}).exit_code, 0);
    run({"query", dsn, "DROP TABLE " + table_});
  }
}

TEST_F(DsnToolTest, UsageAndFailures) {
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string err_start;
  } cases[] = {
      {{}, 1, "Usage:"},
      {{"help"}, 0, ""},
      {{"frobnicate"}, 1, "ERROR: unknown command frobnicate"},
      {{"rename", "OnlyOne"}, 1, "ERROR: rename takes 2 argument(s)"},
      {{"query", "PQTalOdbcSqlite", "select 1", "--format", "xml"}, 1, "ERROR: unknown format xml"},
      {{"describe", "PQTalOdbcSqlite", "t", "--format", "json"},
       1,
       "ERROR: describe has no --format"},
      {{"list", "--config", "x"}, 1, "ERROR: list takes no --config or --format"},
      {{"query", "PQTalOdbcSqlite", "select 1", "--bogus"}, 1, "ERROR: unknown option --bogus"},
      {{"delete", "PQTalNoSuchSource"}, 1, "ERROR: result 12: unable to delete from registry"},
      {{"rename", "PQTalNoSuchSource", "X"}, 1, "ERROR: result 17: error in renaming dsn"},
      {{"save", "PQTalNoSuchSource", "/nonexistent-dir/x.dsn"},
       1,
       "ERROR: result 11: unable to save registry"},
      {{"restore", "PQTalOdbcPg", "X", "/nonexistent-dir/x.dsn"},
       1,
       "ERROR: result 10: unable to restore registry"},
      {{"query", "PQTalOdbcSqlite", "selec 1"},
       1,
       "ERROR: result 23: could not execute the SQL statement"},
      {{"query", "ThisNameIsLongerThanThirtyTwoCharacters", "select 1"},
       1,
       "ERROR: result 3: odbc dsn name exceeds maximum length allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
    const ProcessResult r = tool(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << r.err;
    if (c.args.size() == 1 && c.args[0] == "help") {
      EXPECT_NE(r.out.find("Usage:"), std::string::npos);
    }
  }
}

}  // namespace
