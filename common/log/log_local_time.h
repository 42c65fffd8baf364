// A DEBUG line about one absolute time, shown as the number and its local
// calendar time: `format` takes the time (%u) followed by month, day, year,
// hour, minute and second, e.g.
//   u"deleteTime=%u{%.02d/%.02d/%.04d %.02d:%.02d:%.02d}\n"
// Nothing is converted when the level is off.

#ifndef PQTAL_COMMON_LOG_LOG_LOCAL_TIME_H_
#define PQTAL_COMMON_LOG_LOG_LOCAL_TIME_H_

#include <cstdint>

#include "common/log/log.h"

namespace BvkStd {

void DebugLocalTime(BLog* log, int32_t level, const char16_t* label, const char16_t* format,
                    uint32_t time);

}  // namespace BvkStd

#endif  // PQTAL_COMMON_LOG_LOG_LOCAL_TIME_H_
