// The system log (syslog): messages of a service, under its name, for
// journalctl -t NAME.

#ifndef PQTAL_PLATFORM_SYSTEM_LOG_H_
#define PQTAL_PLATFORM_SYSTEM_LOG_H_

#include <string>
#include <string_view>

namespace pqtal::platform {

enum class SystemLogPriority { kError, kWarning, kInfo };

// Sends `text` (UTF-8) to the system log with the process id, under
// `identifier`, from the daemon facility. openlog is process-wide and keeps
// the identifier's pointer, so the whole open-write-close sequence runs
// under one lock of this module. Thread-safe.
void WriteSystemLog(const std::string& identifier, SystemLogPriority priority,
                    std::string_view text);

}  // namespace pqtal::platform

#endif  // PQTAL_PLATFORM_SYSTEM_LOG_H_
