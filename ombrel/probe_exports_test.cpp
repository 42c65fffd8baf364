// The probes: long file names, network names, applets, TSAPI servers and
// the ODBC connection test against SQLite.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ombrel/ombrel.h"
#include "ombrel/test_support.h"
#include "platform/accounts/accounts.h"
#include "platform/volume/volume_names.h"

namespace {

namespace fs = std::filesystem;

using ombrel_test::CollectingList;
using ombrel_test::ReadFile;
using ombrel_test::ScratchDir;

TEST(OmbrelProbesTest, LFNDir) {
  EXPECT_EQ(LFNDir(OMBREL_BUILD_DIR), 1);
  EXPECT_EQ(LFNDir("/"), 1);
  EXPECT_EQ(LFNDir("/nonexistent/volume"), 0);
  EXPECT_EQ(LFNDir(nullptr), 0);
  // A volume with 8.3 names only: the decision the export takes from the
  // volume query (no FAT file system can be mounted here).
  EXPECT_FALSE(pqtal::platform::volume::AllowsLongFileNames(12));
}

TEST(OmbrelProbesTest, GetCurrentNetworkName) {
  std::string host = pqtal::platform::accounts::ShortHostName().substr(0, 15);
  struct Case {
    std::string path;
    std::string name;
    std::string path_after;
  } cases[] = {
      {"//srv01/share/dir", "srv01", "//srv01/share/dir"},
      {"\\\\srv01\\share\\dir", "srv01", "\\\\srv01\\share\\dir"},
      {"//srv01", "srv01", "//srv01"},
      {"//averyveryverylongservername/x", "averyveryverylo", "//averyveryverylongservername/x"},
      {"C:\\Program Files\\Pelloq", host, "C:"},
      {"\\dir", "", "\\dir"},
      {"relative/dir", host, "relative/dir"},
      {"", host, ""},
      {OMBREL_BUILD_DIR, host, OMBREL_BUILD_DIR},
  };
  for (const Case& c : cases) {
    std::vector<char> path(c.path.begin(), c.path.end());
    path.push_back('\0');
    char name[OMBREL_NETWORK_NAME_SIZE + 8];
    std::memset(name, '#', sizeof name);
    EXPECT_EQ(GetCurrentNetworkName(path.data(), name), 0);
    EXPECT_EQ(std::string(name), c.name) << c.path;
    EXPECT_EQ(std::string(path.data()), c.path_after);
    for (size_t i = OMBREL_NETWORK_NAME_SIZE; i < sizeof name; ++i) EXPECT_EQ(name[i], '#');
  }
  // A path on a network mount names the mount's server, when there is one.
  for (const auto& m : pqtal::platform::volume::CurrentMounts()) {
    if (m.type != "cifs" && m.type != "nfs" && m.type != "nfs4" && m.type != "smb3") continue;
    std::vector<char> path(m.mount_point.begin(), m.mount_point.end());
    path.push_back('\0');
    char name[OMBREL_NETWORK_NAME_SIZE];
    GetCurrentNetworkName(path.data(), name);
    EXPECT_STRNE(name, host.c_str()) << m.mount_point;
  }
}

TEST(OmbrelProbesTest, RunCPApplet) {
  const std::string dir = ScratchDir("applet");
  const std::string log = dir + "/calls";
  setenv("OMBREL_TEST_APPLET_LOG", log.c_str(), 1);
  EXPECT_EQ(runCPApplet(nullptr), 1);
  EXPECT_EQ(runCPApplet(""), 1);
  EXPECT_EQ(runCPApplet("/nonexistent/applet.so"), 2);
  EXPECT_EQ(runCPApplet(OMBREL_TEST_NOT_APPLET), 3);
  EXPECT_EQ(runCPApplet(OMBREL_TEST_APPLET), 0);
  EXPECT_EQ(ReadFile(log), "1 0 0 0\n5 0 0 0\n7 0 0 0\n");
  EXPECT_FALSE(ombrel_test::IsMapped(OMBREL_TEST_APPLET));
  EXPECT_FALSE(ombrel_test::IsMapped(OMBREL_TEST_NOT_APPLET));
  unsetenv("OMBREL_TEST_APPLET_LOG");
  fs::remove_all(dir);
}

TEST(OmbrelProbesTest, EnumTSAPITServers) {
  setenv("OMBREL_TSAPI_LIBRARY", OMBREL_TEST_CSTA, 1);
  CollectingList list;
  ASSERT_EQ(EnumTSAPITServers(&list.box), 1);
  EXPECT_EQ(list.entries, (std::vector<std::string>{"AVAYA#SWITCH1#CSTA#AES1",
                                                    "AVAYA#SWITCH1#CSTA#AES2",
                                                    "AVAYA#SWITCH2#CSTA#AES3"}));
  EXPECT_EQ(list.selected, 2);  // the last one reported

  setenv("OMBREL_TEST_TSAPI_FAIL", "1", 1);
  CollectingList failing;
  EXPECT_EQ(EnumTSAPITServers(&failing.box), 0);
  EXPECT_EQ(failing.entries, std::vector<std::string>{"AVAYA#SWITCH1#CSTA#AES1"});
  unsetenv("OMBREL_TEST_TSAPI_FAIL");

  for (const char* library : {"/nonexistent/libcsta.so", OMBREL_TEST_APPLET}) {
    setenv("OMBREL_TSAPI_LIBRARY", library, 1);
    CollectingList none;
    EXPECT_EQ(EnumTSAPITServers(&none.box), 0) << library;
    EXPECT_TRUE(none.entries.empty());
  }
  unsetenv("OMBREL_TSAPI_LIBRARY");
  EXPECT_FALSE(ombrel_test::IsMapped(OMBREL_TEST_CSTA));
}

// A driver-manager configuration of its own with one SQLite data source.
class SqliteDataSource : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ombrel_test::KeepDriverManagerLoaded());
    dir_ = ScratchDir("odbc");
    ASSERT_FALSE(ombrel_test::SqliteOdbcDriver().empty()) << "SQLite ODBC driver not installed";
    ombrel_test::UseSqliteDataSource(dir_, "OmbrelSqlite");
  }
  void TearDown() override {
    unsetenv("OMBREL_ODBC_LIBRARY");
    fs::remove_all(dir_);
  }
  std::string dir_;
  char error_[OMBREL_ERROR_TEXT_SIZE] = "";
};

TEST_F(SqliteDataSource, ISSQLDriverConnect) {
  struct Case {
    const char* dsn;
    const char* password;
    int result;
    const char* error;
  } cases[] = {
      {"OmbrelSqlite", "secret", 1, ""},
      {"OmbrelSqlite", "pq;Secret}={x ", 1, ""},  // quoted as one value
      {"NoSuchSource", "secret", 0, "Error SQLDriverConnect.\n"},
      {"OmbrelSqlite;DRIVER=x", "secret", 0, "Error SQLDriverConnect.\n"},
  };
  for (const Case& c : cases) {
    error_[0] = '\0';
    EXPECT_EQ(ISSQLDriverConnect(c.dsn, "user", c.password, error_), c.result) << c.dsn;
    EXPECT_STREQ(error_, c.error) << c.dsn;
  }
  EXPECT_TRUE(fs::exists(dir_ + "/OmbrelSqlite.db"));

  setenv("OMBREL_ODBC_LIBRARY", "/nonexistent/libodbc.so.2", 1);
  EXPECT_EQ(ISSQLDriverConnect("OmbrelSqlite", "user", "pw", error_), 0);
  EXPECT_STREQ(error_, "Error loading ODBC32.DLL.\n");
  setenv("OMBREL_ODBC_LIBRARY", OMBREL_TEST_APPLET, 1);
  EXPECT_EQ(ISSQLDriverConnect("OmbrelSqlite", "user", "pw", error_), 0);
  EXPECT_STREQ(error_, "Error finding SQLAllocHandle function.\n");
}

}  // namespace
