#include "platform/system_log.h"

#include <syslog.h>

#include "platform/thread_annotations.h"


namespace pqtal::platform {
namespace {

int Priority(SystemLogPriority priority) {
  switch (priority) {
    case SystemLogPriority::kError:
      return LOG_ERR;
    case SystemLogPriority::kWarning:
      return LOG_WARNING;
    case SystemLogPriority::kInfo:
      break;
  }
  return LOG_INFO;
}

}  // namespace

void WriteSystemLog(const std::string& identifier, SystemLogPriority priority,
                    std::string_view text) {
  // openlog/syslog/closelog keep process-wide state: one message at a time.
  static pqtal::Mutex* const syslog_mutex = new pqtal::Mutex();  // never destroyed
  const std::string message(text);
  pqtal::MutexLock lock(*syslog_mutex);
  openlog(identifier.c_str(), LOG_PID, LOG_DAEMON);
  syslog(Priority(priority), "%s", message.c_str());
  closelog();
}

}  // namespace pqtal::platform
