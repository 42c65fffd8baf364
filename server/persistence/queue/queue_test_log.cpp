#include "server/persistence/queue/queue_test_log.h"

#include <cstdlib>

namespace queue_test {

namespace {

// The writer's tests kill backends and restart the server: they use a test
// world of their own (the fixture QueueTestWorld), also when the program is
// started by hand. Set before main, before any test asks for the world.
[[maybe_unused]] const bool g_ownWorld =
    ::setenv("PQTAL_ODBC_TEST_WORLD", PQTAL_QUEUE_TEST_WORLD, 1) == 0;

}  // namespace

QueueTestLog::QueueTestLog() { SetRange(u"1-9,50-52"); }

void QueueTestLog::Major(const BvkStd::BWString& message, const BvkStd::BWString& label,
                         const BvkStd::BWString& code, int32_t /*channel*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back({"MAJOR", code.ToUTF8(), label.ToUTF8(), message.ToUTF8()});
}

void QueueTestLog::Info(const BvkStd::BWString& message, const BvkStd::BWString& label,
                        const BvkStd::BWString& code, int32_t /*channel*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back({"INFO", code.ToUTF8(), label.ToUTF8(), message.ToUTF8()});
}

std::vector<Event> QueueTestLog::events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

std::vector<Event> QueueTestLog::events(const std::string& code) const {
  std::vector<Event> matching;
  for (Event& event : events()) {
    if (event.code == code) matching.push_back(std::move(event));
  }
  return matching;
}

}  // namespace queue_test
