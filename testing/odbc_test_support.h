// What the ODBC tests share: the test world that the fixture script
// odbc_test_env.sh prepares (driver-manager files, registry directory,
// configuration file, a running PostgreSQL), and a log that keeps every
// line written through it.

#ifndef PQTAL_TESTING_ODBC_TEST_SUPPORT_H_
#define PQTAL_TESTING_ODBC_TEST_SUPPORT_H_

#include <mutex>
#include <string>
#include <vector>

#include "common/log/log.h"
#include "common/string/bwstring.h"

namespace odbc_test {

// Points the driver manager and the registry at the fixture's directory
// (once per process) and returns that directory. Fails the test when the
// fixture has not run.
const std::string& environmentDir();
// The fixture's configuration file, with the "Optional DSN fields" section.
BvkStd::BWString configFile();
// The PostgreSQL user's password in clear.
std::string password();

// A log with DEBUG levels 50-52 enabled that keeps every line in memory,
// installed as the process default log for its lifetime.
class CapturingLog : public BvkStd::BLog {
 public:
  CapturingLog();
  ~CapturingLog() override;

  void Debug(const BvkStd::BWString& message, int32_t level, const BvkStd::BWString& label,
             int32_t channel) override;
  using BvkStd::BLog::Debug;

  // Every line so far as UTF-8, "<label> <message>".
  std::vector<std::string> lines() const;
  bool contains(const std::string& text) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace odbc_test

#endif  // PQTAL_TESTING_ODBC_TEST_SUPPORT_H_
