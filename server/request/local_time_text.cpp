#include "server/request/local_time_text.h"

#include <ctime>

#include "common/string/format.h"

namespace pqtal {

BvkStd::BWString LocalTimeText(uint32_t time) {
  const time_t t = static_cast<time_t>(time);
  struct tm local = {};
  localtime_r(&t, &local);
  return BvkStd::Format(u"%d%.2d%.2d%.2d%.2d%.2d", local.tm_year + 1900, local.tm_mon + 1,
                        local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace pqtal
