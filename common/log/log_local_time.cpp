#include "common/log/log_local_time.h"

#include <ctime>

namespace BvkStd {

void DebugLocalTime(BLog* log, int32_t level, const char16_t* label, const char16_t* format,
                    uint32_t time) {
  if (!log->IsEnabled(level)) return;
  const time_t t = static_cast<time_t>(time);
  std::tm local{};
  localtime_r(&t, &local);
  log->Debug(level, label, format, time, local.tm_mon + 1, local.tm_mday, local.tm_year + 1900,
             local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace BvkStd
