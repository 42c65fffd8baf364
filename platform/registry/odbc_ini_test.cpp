// HKEY_LOCAL_MACHINE\SOFTWARE\ODBC\ODBC.INI is the driver manager's
// odbc.ini: what the registry writes there, unixODBC lists and connects
// through, and what is written by hand the registry shows.

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "testing/registry_test_util.h"

// The SQLite driver, unloaded again when its handles are freed, leaves
// allocations behind that the leak checker cannot attribute to any module.
// Leaks of the registry itself are checked by its other test programs.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace pqtal::registry {
namespace {

using testing::ReadFileOrEmpty;
using testing::ScopedRegistryDirs;
using testing::WriteFileOrDie;

constexpr char kDataSources[] = "SOFTWARE\\ODBC\\ODBC.INI";

class RegistryOdbcTest : public ::testing::Test {
 protected:
  std::string OdbcIni() const { return dirs_.odbc_dir() + "/odbc.ini"; }

  static HKEY CreateKey(const std::string& path) {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                            KEY_ALL_ACCESS, nullptr, &key, nullptr));
    return key;
  }
  static LONG SetString(HKEY key, const char* name, const std::string& text) {
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
  }
  static std::vector<std::string> Subkeys(const char* path) {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    char name[256];
    for (DWORD i = 0;; ++i) {
      DWORD size = sizeof name;
      if (RegEnumKeyEx(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        break;
      }
      names.push_back(name);
    }
    RegCloseKey(key);
    return names;
  }

  ScopedRegistryDirs dirs_;
};

TEST_F(RegistryOdbcTest, DataSourceKeysAreSectionsOfOdbcIni) {
  HKEY dsn = CreateKey(std::string(kDataSources) + "\\PQTalSvrDB");
  ASSERT_EQ(ERROR_SUCCESS, SetString(dsn, "Driver", "SQLite3"));
  ASSERT_EQ(ERROR_SUCCESS, SetString(dsn, "BVKUID", "pqtal"));
  HKEY list = CreateKey(std::string(kDataSources) + "\\ODBC Data Sources");
  ASSERT_EQ(ERROR_SUCCESS, SetString(list, "PQTalSvrDB", "SQLite3"));
  EXPECT_EQ("[PQTalSvrDB]\nDriver = SQLite3\nBVKUID = pqtal\n\n"
            "[ODBC Data Sources]\nPQTalSvrDB = SQLite3\n",
            ReadFileOrEmpty(OdbcIni()));
  // The path down to the file is there for enumeration like any other key.
  EXPECT_EQ(std::vector<std::string>{"SOFTWARE"}, Subkeys(""));
  EXPECT_EQ(std::vector<std::string>{"ODBC.INI"}, Subkeys("SOFTWARE\\ODBC"));
  EXPECT_EQ((std::vector<std::string>{"PQTalSvrDB", "ODBC Data Sources"}), Subkeys(kDataSources));

  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\ODBC\\ODBC.INI\\pqtalsvrdb"));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteValue(list, "PQTalSvrDB"));
  EXPECT_EQ("[ODBC Data Sources]\n", ReadFileOrEmpty(OdbcIni()));
  RegCloseKey(dsn);
  RegCloseKey(list);
}

// A password in a data source, even Base64 text, must not be readable by
// every user of the machine: the file becomes owner-only.
TEST_F(RegistryOdbcTest, PasswordMakesTheFileOwnerOnly) {
  WriteFileOrDie(OdbcIni(), "[PQTalSvrDB]\nDriver = SQLite3\n");
  ASSERT_EQ(0, ::chmod(OdbcIni().c_str(), 0644));
  auto mode = [this](const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0u;
  };
  HKEY dsn = CreateKey(std::string(kDataSources) + "\\PQTalSvrDB");
  struct Step {
    const char* name;
    const char* value;
    unsigned expected_mode;
  };
  const Step steps[] = {
      {"BVKUID", "pqtal", 0644},     // no secret: the administrator's mode stays
      {"BVKPWD", "c2VjcmV0", 0600},  // Base64 password
      {"BVKUID", "other", 0600},     // stays private while the password is there
  };
  for (const Step& step : steps) {
    ASSERT_EQ(ERROR_SUCCESS, SetString(dsn, step.name, step.value));
    EXPECT_EQ(step.expected_mode, mode(OdbcIni())) << step.name << "=" << step.value;
  }
  RegCloseKey(dsn);
}

TEST_F(RegistryOdbcTest, RewriteKeepsWhatAnAdministratorWrote) {
  WriteFileOrDie(OdbcIni(),
                 "; data sources of this machine\n"
                 "[Reports]\n"
                 "Driver=PostgreSQL Unicode\n"
                 "Servername   =   db1   # primary\n"
                 "; keep the port\n"
                 "Port = 5432\n"
                 "\n"
                 "[PQTalSvrDB]\n"
                 "Driver = SQLite3\n"
                 "Database = /var/lib/pqtal/db.sqlite\n");
  HKEY reports = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\ODBC\\ODBC.INI\\reports", 0, KEY_ALL_ACCESS,
                         &reports));
  char text[64];
  DWORD size = sizeof text;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueEx(reports, "SERVERNAME", nullptr, nullptr,
                                           reinterpret_cast<BYTE*>(text), &size));
  EXPECT_STREQ("db1   # primary", text);  // as the driver manager reads it
  ASSERT_EQ(ERROR_SUCCESS, SetString(reports, "port", "5433"));
  ASSERT_EQ(ERROR_SUCCESS, SetString(reports, "Database", "reports"));
  EXPECT_EQ("; data sources of this machine\n"
            "[Reports]\n"
            "Driver=PostgreSQL Unicode\n"
            "Servername   =   db1   # primary\n"
            "; keep the port\n"
            "Port = 5433\n"
            "Database = reports\n"
            "\n"
            "[PQTalSvrDB]\n"
            "Driver = SQLite3\n"
            "Database = /var/lib/pqtal/db.sqlite\n",
            ReadFileOrEmpty(OdbcIni()));
  RegCloseKey(reports);
}

TEST_F(RegistryOdbcTest, WhatTheFileCannotHoldIsRefused) {
  HKEY dsn = CreateKey(std::string(kDataSources) + "\\DSN1");
  const DWORD number = 10;
  HKEY out = nullptr;
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegCreateKeyEx(dsn, "Nested", 0, nullptr, 0, KEY_ALL_ACCESS,
                                                    nullptr, &out, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            RegSetValueEx(dsn, "Port", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4));
  for (const char* name : {"", "a=b", " padded", "[x", ";c"}) {
    EXPECT_EQ(ERROR_INVALID_PARAMETER, SetString(dsn, name, "v")) << name;
  }
  for (const char* text : {"two\nlines", "trailing ", " leading"}) {
    EXPECT_EQ(ERROR_INVALID_PARAMETER, SetString(dsn, "Name", text)) << text;
  }
  HKEY root = CreateKey(kDataSources);
  EXPECT_EQ(ERROR_INVALID_PARAMETER, SetString(root, "Name", "v"));
  // Removing ODBC.INI or a key above it would remove every data source.
  for (const char* path : {"SOFTWARE\\ODBC\\ODBC.INI", "SOFTWARE\\ODBC", "SOFTWARE"}) {
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteTree(HKEY_LOCAL_MACHINE, path)) << path;
  }
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteTree(root, nullptr));
  EXPECT_EQ("[DSN1]\n", ReadFileOrEmpty(OdbcIni()));
  RegCloseKey(root);
  RegCloseKey(dsn);
}

// The driver manager itself lists and connects to a data source written
// through the registry (SQLite3 driver, odbcinst.ini copied from the system).
TEST_F(RegistryOdbcTest, DriverManagerConnectsToADataSourceWrittenHere) {
  const std::string drivers = ReadFileOrEmpty("/etc/odbcinst.ini");
  if (drivers.find("[SQLite3]") == std::string::npos) {
    GTEST_SKIP() << "no SQLite3 driver in /etc/odbcinst.ini";
  }
  WriteFileOrDie(dirs_.odbc_dir() + "/odbcinst.ini", drivers);
  HKEY dsn = CreateKey(std::string(kDataSources) + "\\PQTalTest");
  ASSERT_EQ(ERROR_SUCCESS, SetString(dsn, "Driver", "SQLite3"));
  ASSERT_EQ(ERROR_SUCCESS, SetString(dsn, "Database", dirs_.state_dir() + "/test.sqlite"));
  RegCloseKey(dsn);
  HKEY list = CreateKey(std::string(kDataSources) + "\\ODBC Data Sources");
  ASSERT_EQ(ERROR_SUCCESS, SetString(list, "PQTalTest", "SQLite3"));
  RegCloseKey(list);

  SQLHENV env = SQL_NULL_HENV;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  std::vector<std::string> listed;
  SQLCHAR name[256], description[256];
  SQLSMALLINT name_length, description_length;
  SQLUSMALLINT direction = SQL_FETCH_FIRST_SYSTEM;
  while (SQL_SUCCEEDED(SQLDataSources(env, direction, name, sizeof name, &name_length,
                                      description, sizeof description, &description_length))) {
    listed.emplace_back(reinterpret_cast<char*>(name));
    direction = SQL_FETCH_NEXT;
  }
  EXPECT_EQ((std::vector<std::string>{"PQTalTest"}), listed);

  SQLHDBC dbc = SQL_NULL_HDBC;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
  SQLCHAR connection[] = "DSN=PQTalTest;";
  SQLCHAR out[1024];
  SQLSMALLINT out_length = 0;
  const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, connection, SQL_NTS, out, sizeof out,
                                        &out_length, SQL_DRIVER_NOPROMPT);
  EXPECT_TRUE(SQL_SUCCEEDED(rc)) << "SQLDriverConnect returned " << rc;
  if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  EXPECT_TRUE(testing::FileExists(dirs_.state_dir() + "/test.sqlite"));
}

}  // namespace
}  // namespace pqtal::registry
