// ISSQLDriverConnect against a private PostgreSQL server (the ODBC test
// world: its driver-manager files and the role's password, which holds a
// ';').

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "ombrel/ombrel.h"
#include "ombrel/test_support.h"

namespace {

class PostgresDataSource : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ombrel_test::KeepDriverManagerLoaded());
    const std::string dir = PQTAL_ODBC_TEST_ENV;
    std::ifstream ready(dir + "/ready");
    ASSERT_TRUE(ready.good()) << "the ODBC test world is not set up in " << dir;
    std::ifstream(dir + "/password") >> password_;
    ASSERT_NE(password_.find(';'), std::string::npos);
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir + "/user-odbc.ini").c_str(), 1);
  }
  std::string password_;
  char error_[OMBREL_ERROR_TEXT_SIZE] = "";
};

TEST_F(PostgresDataSource, RightAndWrongPasswords) {
  EXPECT_EQ(ISSQLDriverConnect("PQTalOdbcPg", "pqtal", password_.c_str(), error_), 1) << error_;
  EXPECT_STREQ(error_, "");
  struct Case {
    const char* dsn;
    const char* user;
    std::string password;
  } cases[] = {
      {"PQTalOdbcPg", "pqtal", password_ + "x"},
      {"PQTalOdbcPg", "pqtal", password_.substr(0, password_.find(';'))},  // cut at the ';'
      {"PQTalOdbcPg", "nosuchrole", password_},
      {"PQTalOdbcDown", "pqtal", password_},  // no server listening
  };
  for (const Case& c : cases) {
    error_[0] = '\0';
    EXPECT_EQ(ISSQLDriverConnect(c.dsn, c.user, c.password.c_str(), error_), 0) << c.password;
    EXPECT_STREQ(error_, "Error SQLDriverConnect.\n");
  }
}

}  // namespace
