// The form in which log lines of the request layer show an absolute time:
// local time as "%d%.2d%.2d%.2d%.2d%.2d" (year, month 1-12, day, hour,
// minute, second), e.g. "20261215093005".

#ifndef PQTAL_SERVER_REQUEST_LOCAL_TIME_TEXT_H_
#define PQTAL_SERVER_REQUEST_LOCAL_TIME_TEXT_H_

#include <cstdint>

#include "common/string/bwstring.h"

namespace pqtal {

BvkStd::BWString LocalTimeText(uint32_t time);

}  // namespace pqtal

#endif  // PQTAL_SERVER_REQUEST_LOCAL_TIME_TEXT_H_
