// UserEntry: everything the cache knows about one user for the current day.
//
// Created zero-filled the first time any cache operation names the user.
// `currentTalkingGID` and `currentTalkingDuration` follow the call whose
// talking intervals are being accumulated: a talking interval with the same
// global ID as the previous one continues that call rather than starting a
// new one. Only the immediately preceding global ID is remembered.

#ifndef PQTAL_SERVER_CACHE_USER_ENTRY_H_
#define PQTAL_SERVER_CACHE_USER_ENTRY_H_

#include <cstdint>
#include <map>

#include "server/cache/state_counters.h"

struct UserEntry {
  // Start time of the most recently added login interval.
  uint32_t lastLogin = 0;
  uint32_t totalCalls = 0;
  // Calls whose direction code was 0.
  uint32_t contactsPresented = 0;
  // Calls whose answered flag was exactly 1.
  uint32_t contactsHandled = 0;
  // User type given with the most recently added call.
  uint32_t userType = 0;
  uint32_t currentTalkingGID = 0;
  uint32_t currentTalkingDuration = 0;
  // State code -> tallies, in ascending state-code order.
  std::map<uint32_t, StateCounters> states;
};

#endif  // PQTAL_SERVER_CACHE_USER_ENTRY_H_
