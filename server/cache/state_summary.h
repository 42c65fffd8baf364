// StateSummary: what a statistics query reports for one state of one user.
//
// `max` and `total` are copied from the user's StateCounters; `average` is
// computed by the query (integer division, 0 where the divisor is 0). All
// values are seconds.

#ifndef PQTAL_SERVER_CACHE_STATE_SUMMARY_H_
#define PQTAL_SERVER_CACHE_STATE_SUMMARY_H_

#include <cstdint>

struct StateSummary {
  uint32_t max = 0;
  uint32_t total = 0;
  uint32_t average = 0;
};

#endif  // PQTAL_SERVER_CACHE_STATE_SUMMARY_H_
