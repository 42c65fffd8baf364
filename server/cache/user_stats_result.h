// UserStatsResult: a copy of one user's statistics, as returned by the
// user and team queries of PQTalCache. It is a snapshot: later changes to
// the cache do not reach it.

#ifndef PQTAL_SERVER_CACHE_USER_STATS_RESULT_H_
#define PQTAL_SERVER_CACHE_USER_STATS_RESULT_H_

#include <cstdint>
#include <map>

#include "common/string/bwstring.h"
#include "server/cache/state_summary.h"

struct UserStatsResult {
  BvkStd::BWString userId;
  uint32_t userType = 0;
  uint32_t lastLogin = 0;
  uint32_t totalCalls = 0;
  uint32_t contactsPresented = 0;
  uint32_t contactsHandled = 0;
  // State code -> summary, in ascending state-code order.
  std::map<uint32_t, StateSummary> states;
};

#endif  // PQTAL_SERVER_CACHE_USER_STATS_RESULT_H_
