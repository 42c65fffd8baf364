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
// User IDs and team names are taken as std::u16string_view, so the
// server's strings (BvkStd::BWString is a std::u16string) and the values of
// a fetched block of rows pass without a copy; the cache copies a name only
// the first time it sees it.
//
// Lookups go through hash indexes over the ordered maps (whose nodes never
// move), so that filling the cache from a day's rows costs one hash per
// name instead of a walk down an ordered tree of strings; the ordered maps
// give the answers their order.
//
// Thread-safety: every operation takes the cache's one (plain) lock for its
// whole duration, dump included: it takes the log's locks while holding the
// cache lock, which is safe because the log never calls into the cache. The cache
// never calls back into its callers, so a caller may hold a lock of its own
// while calling in, as long as that lock is always taken first.

#ifndef PQTAL_SERVER_CACHE_PQTAL_CACHE_H_
#define PQTAL_SERVER_CACHE_PQTAL_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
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
  void addCall(std::u16string_view userId, uint32_t userType, std::u16string_view teamName,
               uint32_t answeredFlag, uint32_t directionCode) PQTAL_EXCLUDES(mutex_);

  // Records one finished interval of `stateCode` from `startTime` to
  // `stopTime` (seconds since 1970). `globalId` matters only for the
  // talking state.
  void addAgentState(std::u16string_view userId, uint32_t stateCode, uint32_t globalId,
                     uint32_t startTime, uint32_t stopTime) PQTAL_EXCLUDES(mutex_);

  // When the user is known: copies its ID and counters into `result`, sets
  // (overwriting) one summary per state code the user has, and returns
  // true. Summaries already in `result` for other codes are kept, so pass
  // an empty one. Otherwise returns false and leaves `result` untouched.
  bool getUserStats(std::u16string_view userId, UserStatsResult& result) const
      PQTAL_EXCLUDES(mutex_);

  // When the team is known: appends one result per member that has an
  // entry, in ascending user-ID order, and returns true (also when nothing
  // was appended). Otherwise returns false and leaves `list` untouched. The
  // list is appended to, never cleared.
  bool getTeamStats(std::u16string_view teamName, std::vector<UserStatsResult>& list) const
      PQTAL_EXCLUDES(mutex_);

  // Forgets every user and every team.
  void clear() PQTAL_EXCLUDES(mutex_);

  // Writes the whole content to the default log as DEBUG level 1 lines
  // labelled "PQTalCache::dump()": the teams with their members, then the
  // users with their raw counters, between "ENTRY" and "End." lines.
  void dump() const PQTAL_EXCLUDES(mutex_);

 private:
  // std::u16string's ordering is the code-unit ordering the keys need;
  // std::less<> lets a view be looked up without making a string of it.
  using UserMap = std::map<std::u16string, UserEntry, std::less<>>;
  using MemberSet = std::set<std::u16string, std::less<>>;
  using TeamMap = std::map<std::u16string, MemberSet, std::less<>>;
  // A user's entry in the ordered map: its key (the user ID) and value.
  using UserNode = UserMap::value_type;
  // Views of the ordered maps' keys, which live as long as their nodes.
  using UserIndex = std::unordered_map<std::u16string_view, UserNode*>;
  using TeamIndex = std::unordered_map<std::u16string_view, MemberSet*>;
  // The (team, user) pairs already entered in a team's member set.
  struct MembershipHash {
    size_t operator()(const std::pair<const MemberSet*, const UserNode*>& p) const {
      return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
    }
  };
  using Memberships =
      std::unordered_set<std::pair<const MemberSet*, const UserNode*>, MembershipHash>;

  // The user's node, created with a zero-filled entry when new.
  UserNode& findOrCreateUser(std::u16string_view userId) PQTAL_REQUIRES(mutex_);
  // getUserStats with the lock already held.
  bool userStatsLocked(std::u16string_view userId, UserStatsResult& result) const
      PQTAL_REQUIRES(mutex_);
  static void copyStats(const UserNode& user, UserStatsResult& result);

  // Guards the maps and their indexes.
  mutable pqtal::Mutex mutex_;
  UserMap users_ PQTAL_GUARDED_BY(mutex_);
  TeamMap teams_ PQTAL_GUARDED_BY(mutex_);
  UserIndex userIndex_ PQTAL_GUARDED_BY(mutex_);
  TeamIndex teamIndex_ PQTAL_GUARDED_BY(mutex_);
  Memberships memberships_ PQTAL_GUARDED_BY(mutex_);
};

#endif  // PQTAL_SERVER_CACHE_PQTAL_CACHE_H_
