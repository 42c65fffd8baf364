// The ORB's trace level, derived from the log's debug level range: the
// highest enabled level L among 25 down to 6 gives
//   none of 6..25   0
//   6..10           L - 5   (1 to 5)
//   11..14          5
//   15..25          L - 5   (10 to 20)
// So a range of 1-12 gives 5, 1-20 gives 15 and 1-3 gives 0.

#ifndef PQTAL_SERVER_HOST_ORB_TRACE_LEVEL_H_
#define PQTAL_SERVER_HOST_ORB_TRACE_LEVEL_H_

#include "common/log/log.h"

int orbTraceLevel(const BvkStd::BLog& log);

#endif  // PQTAL_SERVER_HOST_ORB_TRACE_LEVEL_H_
