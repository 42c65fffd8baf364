// PQTalCache: the current day's per-user and per-team statistics, held in
// memory so that desktops can ask for them without a database query.
//
// The cache is fed with every finished call (addCall, then addAgentState
// with the talking state and the call's global ID) and every finished
// agent-state interval (addAgentState). It has no notion of days: callers
// decide what belongs to today and call clear when a new day begins.
//
// Users and teams are keyed by their wide text, ordered and compared code
// unit by code unit (case-sensitive, a shorter prefix first). A user or a
// team, once named, stays until the next clear; a user seen in two teams is
// a member of both.
//
// Two state codes mean something here; every other code is tallied as is:
//   - kLoginState: an interval sets the user's lastLogin to its start time.
//   - kTalkingState: intervals are grouped into calls by global ID. An
//     interval with the same global ID as the user's previous talking
//     interval continues that call (its time adds to the call's, no new
//     call is counted), so `count` counts calls and `max` is the longest call. A new
//     entry starts with global ID 0, so a first talking interval carrying
//     global ID 0 is a continuation and is not counted.
//
// Durations are stop minus start in unsigned 32-bit arithmetic: a stop time
// before the start time is not rejected and wraps to a very large duration.
// Counters and totals wrap the same way.
//
// Averages reported by the queries: for the talking state the talking total
// divided by the user's contactsHandled, for every other state the total
// divided by the number of intervals; 0 where the divisor is 0.
//
// User IDs and team names are taken as std::u16string, the base of
// BvkStd::BWString, so the server's strings pass without a copy.
//
// Thread-safety: every operation takes the cache's one (plain) lock for its
// whole duration, dump included: it takes the log's locks while holding the
// cache lock, which is safe because the log never calls into the cache. The cache
// never calls back into its callers, so a caller may hold a lock of its own
// while calling in, as long as that lock is always taken first.

#ifndef PQTAL_SERVER_CACHE_PQTAL_CACHE_H_
#define PQTAL_SERVER_CACHE_PQTAL_CACHE_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/thread_annotations.h"
#include "server/cache/user_entry.h"
#include "server/cache/user_stats_result.h"

class PQTalCache {
 public:
  static constexpr uint32_t kLoginState = 18;
  static constexpr uint32_t kTalkingState = 24;

  PQTalCache() = default;
  PQTalCache(const PQTalCache&) = delete;
  PQTalCache& operator=(const PQTalCache&) = delete;

  // Records one finished call: the user joins the team, totalCalls grows,
  // contactsPresented when `directionCode` is 0, contactsHandled when
  // `answeredFlag` is exactly 1, and userType becomes `userType`.
  void addCall(const std::u16string& userId, uint32_t userType,
               const std::u16string& teamName, uint32_t answeredFlag, uint32_t directionCode) PQTAL_EXCLUDES(mutex_);

  // Records one finished interval of `stateCode` from `startTime` to
  // `stopTime` (seconds since 1970). `globalId` matters only for the
  // talking state.
  void addAgentState(const std::u16string& userId, uint32_t stateCode, uint32_t globalId,
                     uint32_t startTime, uint32_t stopTime) PQTAL_EXCLUDES(mutex_);

  // When the user is known: copies its ID and counters into `result`, sets
  // (overwriting) one summary per state code the user has, and returns
  // true. Summaries already in `result` for other codes are kept, so pass
  // an empty one. Otherwise returns false and leaves `result` untouched.
  bool getUserStats(const std::u16string& userId, UserStatsResult& result) const PQTAL_EXCLUDES(mutex_);

  // When the team is known: appends one result per member that has an
  // entry, in ascending user-ID order, and returns true (also when nothing
  // was appended). Otherwise returns false and leaves `list` untouched. The
  // list is appended to, never cleared.
  bool getTeamStats(const std::u16string& teamName, std::vector<UserStatsResult>& list) const PQTAL_EXCLUDES(mutex_);

  // Forgets every user and every team.
  void clear() PQTAL_EXCLUDES(mutex_);

  // Writes the whole content to the default log as DEBUG level 1 lines
  // labelled "PQTalCache::dump()": the teams with their members, then the
  // users with their raw counters, between "ENTRY" and "End." lines.
  void dump() const PQTAL_EXCLUDES(mutex_);

 private:
  // std::u16string's ordering is the code-unit ordering the keys need.
  using UserMap = std::map<std::u16string, UserEntry>;
  using MemberSet = std::set<std::u16string>;
  using TeamMap = std::map<std::u16string, MemberSet>;

  // The user's entry, created zero-filled when new.
  UserEntry& findOrCreateUser(const std::u16string& userId) PQTAL_REQUIRES(mutex_);
  // getUserStats with the lock already held.
  bool userStatsLocked(const std::u16string& userId, UserStatsResult& result) const
      PQTAL_REQUIRES(mutex_);

  // Guards users_ and teams_.
  mutable pqtal::Mutex mutex_;
  UserMap users_ PQTAL_GUARDED_BY(mutex_);
  TeamMap teams_ PQTAL_GUARDED_BY(mutex_);
};

#endif  // PQTAL_SERVER_CACHE_PQTAL_CACHE_H_
