#include "testing/odbc_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>


namespace odbc_test {

namespace {

std::string readFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

const std::string& environmentDir() {
  static const std::string dir = [] {
    // The world of the test program's fixture: the shared one unless the
    // program names its own (PQTAL_ODBC_TEST_WORLD).
    const char* chosen = std::getenv("PQTAL_ODBC_TEST_WORLD");
    const std::string d = chosen != nullptr && *chosen != '\0' ? chosen : PQTAL_ODBC_TEST_WORLD_DEFAULT;
    setenv("ODBCSYSINI", d.c_str(), 1);
    setenv("ODBCINI", (d + "/user-odbc.ini").c_str(), 1);
    setenv("PQTAL_REGISTRY_DIR", (d + "/registry").c_str(), 1);
    return d;
  }();
  EXPECT_FALSE(readFirstLine(dir + "/ready").empty())
      << "the test world is missing; run through ctest (fixture OdbcTestWorld)";
  return dir;
}

BvkStd::BWString configFile() { return BvkStd::BWString(environmentDir() + "/PQTalSvr.cfg"); }

std::string password() { return readFirstLine(environmentDir() + "/password"); }

}  // namespace odbc_test
