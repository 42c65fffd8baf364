// StateCounters: the raw per-state tallies the cache keeps for one user.
//
// For ordinary states `count` is the number of intervals, `max` the longest
// interval and `total` the sum of all intervals (seconds). For the talking
// state an interval belongs to a call, so `count` counts calls and `max` is
// the longest talking time of one call. All arithmetic is unsigned 32-bit
// and wraps, as the durations it is fed do.

#ifndef PQTAL_SERVER_CACHE_STATE_COUNTERS_H_
#define PQTAL_SERVER_CACHE_STATE_COUNTERS_H_

#include <cstdint>

struct StateCounters {
  uint32_t count = 0;
  uint32_t max = 0;
  uint32_t total = 0;
};

#endif  // PQTAL_SERVER_CACHE_STATE_COUNTERS_H_
