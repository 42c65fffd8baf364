// DsnRegistryKey over the registry: what it reads and writes is the data
// source's section of the driver manager's system odbc.ini, as the driver
// manager's own profile functions see it.

#include "server/persistence/odbc/dsn_registry.h"

#include <gtest/gtest.h>
#include <odbcinst.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/string/ascii_case.h"

using BvkStd::BWString;

namespace {

std::string profileValue(const std::string& section, const char* entry) {
  char text[260] = {};
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  SQLGetPrivateProfileString(section.c_str(), entry, "<missing>", text, sizeof text, "odbc.ini");
  SQLSetConfigMode(ODBC_BOTH_DSN);
  return text;
}

void writeProfileValue(const std::string& section, const char* entry, const char* value) {
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  SQLWritePrivateProfileString(section.c_str(), entry, value, "odbc.ini");
  SQLSetConfigMode(ODBC_BOTH_DSN);
}

class DsnRegistryKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The private ODBC directory starts without a data-source file; the
    // driver manager writes only into an existing one.
    std::ofstream(std::string(getenv("ODBCSYSINI")) + "/odbc.ini", std::ios::app);
    dsn_ = "PQTalDsnKey" + std::to_string(getpid());
    writeProfileValue(dsn_, "Driver", "SQLite3");
  }
  void TearDown() override { writeProfileValue(dsn_, nullptr, nullptr); }
  std::string dsn_;
};

TEST_F(DsnRegistryKeyTest, ReadsAndWritesTheDataSourceSection) {
  DsnRegistryKey key;
  ASSERT_EQ(key.open(BWString(dsn_), true), 0);
  EXPECT_EQ(key.writeString(u"BVKUID", u"agent \u00e9"), 0);
  // The driver manager sees the value in its file, and the key reads what
  // the driver manager wrote.
  EXPECT_EQ(profileValue(dsn_, "BVKUID"), "agent \xc3\xa9");
  writeProfileValue(dsn_, "Database", "/tmp/x.db");
  BWString value(u"unchanged");
  EXPECT_EQ(key.readString(u"Database", value), 0);
  EXPECT_EQ(value, BWString(u"/tmp/x.db"));
  // Data source names compare without letter case, as in the driver manager.
  DsnRegistryKey lower;
  std::string lower_name = dsn_;
  for (char& c : lower_name) c = BvkStd::ToLowerAscii(c);
  ASSERT_EQ(lower.open(BWString(lower_name), false), 0);
  EXPECT_EQ(lower.readString(u"driver", value), 0);
  EXPECT_EQ(value, BWString(u"SQLite3"));
}

TEST_F(DsnRegistryKeyTest, RefusalsAndMissingValues) {
  struct Case {
    const char* what;
    std::u16string dsn;
    bool for_writing;
    int32_t open;
    int32_t read;   // of "Driver"
    int32_t write;  // of "BVKUID"
  };
  const std::u16string own = BWString(dsn_);
  const Case cases[] = {
      {"read-only key", own, false, 0, 0, 5},
      {"missing data source", u"PQTalNoSuchSource", true, 2, 2, 2},
      {"empty name", u"", true, 2, 2, 2},
      {"name with a backslash", own + u"\\Deeper", true, 2, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DsnRegistryKey key;
    EXPECT_EQ(key.open(BWString(c.dsn), c.for_writing), c.open);
    BWString value(u"unchanged");
    EXPECT_EQ(key.readString(u"Driver", value), c.read);
    EXPECT_EQ(key.writeString(u"BVKUID", u"someone"), c.write);
    if (c.read != 0) {
      EXPECT_EQ(value, BWString(u"unchanged"));
    }
  }
  DsnRegistryKey key;
  ASSERT_EQ(key.open(BWString(dsn_), false), 0);
  BWString value(u"unchanged");
  EXPECT_EQ(key.readString(u"NoSuchValue", value), 2);
  EXPECT_EQ(value, BWString(u"unchanged"));
  EXPECT_EQ(profileValue(dsn_, "BVKUID"), "<missing>");
}

}  // namespace
