// For the queue's tests: the ODBC tests' capturing log, with DEBUG levels 1
// to 9 as well, that also keeps the events (MAJOR and INFO) apart.

#ifndef PQTAL_SERVER_PERSISTENCE_QUEUE_QUEUE_TEST_LOG_H_
#define PQTAL_SERVER_PERSISTENCE_QUEUE_QUEUE_TEST_LOG_H_

#include <mutex>
#include <string>
#include <vector>

#include "testing/odbc_test_support.h"

namespace queue_test {

struct Event {
  std::string severity;  // "MAJOR" or "INFO"
  std::string code;
  std::string label;
  std::string message;
};

class QueueTestLog : public odbc_test::CapturingLog {
 public:
  QueueTestLog();

  using BvkStd::BLog::Info;
  using BvkStd::BLog::Major;
  void Major(const BvkStd::BWString& message, const BvkStd::BWString& label,
             const BvkStd::BWString& code, int32_t channel) override;
  void Info(const BvkStd::BWString& message, const BvkStd::BWString& label,
            const BvkStd::BWString& code, int32_t channel) override;

  std::vector<Event> events() const;
  std::vector<Event> events(const std::string& code) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace queue_test

#endif  // PQTAL_SERVER_PERSISTENCE_QUEUE_QUEUE_TEST_LOG_H_
