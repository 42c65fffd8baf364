#include "server/cache/pqtal_cache.h"

#include <utility>

#include "common/log/log.h"

namespace {

const char16_t* const kDumpLabel = u"PQTalCache::dump()";
constexpr int32_t kDumpLevel = 1;

}  // namespace

PQTalCache::UserNode& PQTalCache::findOrCreateUser(std::u16string_view userId) {
  const auto indexed = userIndex_.find(userId);
  if (indexed != userIndex_.end()) return *indexed->second;
  UserNode& node = *users_.emplace(std::u16string(userId), UserEntry()).first;
  userIndex_.emplace(node.first, &node);
  return node;
}

void PQTalCache::addCall(std::u16string_view userId, uint32_t userType,
                         std::u16string_view teamName, uint32_t answeredFlag,
                         uint32_t directionCode) {
  pqtal::MutexLock lock(mutex_);
  auto team = teamIndex_.find(teamName);
  if (team == teamIndex_.end()) {
    auto& [name, members] = *teams_.emplace(std::u16string(teamName), MemberSet()).first;
    team = teamIndex_.emplace(name, &members).first;
  }
  MemberSet& members = *team->second;

  UserNode& user = findOrCreateUser(userId);
  // The member set is touched only the first time this user calls in this
  // team; the pair set answers every later call by pointer.
  if (memberships_.emplace(&members, &user).second) members.insert(user.first);

  UserEntry& entry = user.second;
  ++entry.totalCalls;
  if (directionCode == 0) ++entry.contactsPresented;
  // Only exactly 1 means answered; other flag values are not handled calls.
  if (answeredFlag == 1) ++entry.contactsHandled;
  entry.userType = userType;
}

void PQTalCache::addAgentState(std::u16string_view userId, uint32_t stateCode,
                               uint32_t globalId, uint32_t startTime, uint32_t stopTime) {
  pqtal::MutexLock lock(mutex_);
  UserEntry& entry = findOrCreateUser(userId).second;
  // Unsigned on purpose: a stop before the start wraps instead of failing.
  const uint32_t duration = stopTime - startTime;

  if (stateCode == kLoginState) entry.lastLogin = startTime;

  const bool isTalking = stateCode == kTalkingState;
  // A further talking interval of the call whose time is being accumulated.
  const bool continuesCall = isTalking && entry.currentTalkingGID == globalId;
  if (isTalking) {
    entry.currentTalkingDuration =
        continuesCall ? entry.currentTalkingDuration + duration : duration;
  }

  StateCounters& counters = entry.states[stateCode];
  if (!continuesCall) ++counters.count;
  counters.total += duration;
  if (duration > counters.max) counters.max = duration;

  if (isTalking) {
    // The talking maximum is per call, not per interval.
    if (entry.currentTalkingDuration > counters.max) {
      counters.max = entry.currentTalkingDuration;
    }
    entry.currentTalkingGID = globalId;
  }
}

bool PQTalCache::getUserStats(std::u16string_view userId, UserStatsResult& result) const {
  pqtal::MutexLock lock(mutex_);
  return userStatsLocked(userId, result);
}

bool PQTalCache::userStatsLocked(std::u16string_view userId, UserStatsResult& result) const {
  const auto found = userIndex_.find(userId);
  if (found == userIndex_.end()) return false;
  copyStats(*found->second, result);
  return true;
}

void PQTalCache::copyStats(const UserNode& user, UserStatsResult& result) {
  const UserEntry& entry = user.second;
  result.userId = user.first;
  result.userType = entry.userType;
  result.lastLogin = entry.lastLogin;
  result.totalCalls = entry.totalCalls;
  result.contactsPresented = entry.contactsPresented;
  result.contactsHandled = entry.contactsHandled;

  for (const auto& [stateCode, counters] : entry.states) {
    // Talking time is averaged over handled calls, the other states over
    // their intervals.
    const uint32_t divisor = stateCode == kTalkingState ? entry.contactsHandled : counters.count;
    StateSummary& summary = result.states[stateCode];
    summary.max = counters.max;
    summary.total = counters.total;
    summary.average = divisor == 0 ? 0 : counters.total / divisor;
  }
}

bool PQTalCache::getTeamStats(std::u16string_view teamName,
                              std::vector<UserStatsResult>& list) const {
  pqtal::MutexLock lock(mutex_);
  const auto team = teamIndex_.find(teamName);
  if (team == teamIndex_.end()) return false;

  for (const std::u16string& userId : *team->second) {
    UserStatsResult scratch;
    // A member without an entry is skipped.
    if (userStatsLocked(userId, scratch)) list.push_back(std::move(scratch));
  }
  return true;
}

void PQTalCache::clear() {
  pqtal::MutexLock lock(mutex_);
  // The indexes first: they point into the maps.
  memberships_.clear();
  userIndex_.clear();
  teamIndex_.clear();
  users_.clear();
  teams_.clear();
}

void PQTalCache::dump() const {
  BvkStd::BLog* log = BvkStd::BLog::GetDefault();
  // Skip building the agent lists when nobody will read them.
  if (!log->IsEnabled(kDumpLevel)) return;

  pqtal::MutexLock lock(mutex_);
  log->Debug(kDumpLevel, kDumpLabel, u"ENTRY\n");
  log->Debug(kDumpLevel, kDumpLabel, u"\n");
  log->Debug(kDumpLevel, kDumpLabel, u"TEAMS\n");
  log->Debug(kDumpLevel, kDumpLabel, u"-----\n");
  for (const auto& [teamName, members] : teams_) {
    std::u16string agents;
    for (const std::u16string& userId : members) {
      agents += userId;
      agents += u' ';
    }
    log->Debug(kDumpLevel, kDumpLabel, u"Team: %s\n", teamName);
    log->Debug(kDumpLevel, kDumpLabel, u"Agents: %s\n", agents);
    log->Debug(kDumpLevel, kDumpLabel, u"\n");
  }

  log->Debug(kDumpLevel, kDumpLabel, u"\n");
  log->Debug(kDumpLevel, kDumpLabel, u"USERS\n");
  log->Debug(kDumpLevel, kDumpLabel, u"-----\n");
  for (const auto& [userId, entry] : users_) {
    log->Debug(kDumpLevel, kDumpLabel, u"User: %s\n", userId);
    log->Debug(kDumpLevel, kDumpLabel,
               u"  Last Login: %u, Total Calls: %u, Contacts Presented: %u, "
               u"Contacts Handled: %u\n",
               entry.lastLogin, entry.totalCalls, entry.contactsPresented,
               entry.contactsHandled);
    log->Debug(kDumpLevel, kDumpLabel, u"  User Type: %u, Current Talking State GID: %u\n",
               entry.userType, entry.currentTalkingGID);
    for (const auto& [stateCode, counters] : entry.states) {
      log->Debug(kDumpLevel, kDumpLabel, u"  State: %u, Count: %u, Max: %u, Total: %u\n",
                 stateCode, counters.count, counters.max, counters.total);
    }
    log->Debug(kDumpLevel, kDumpLabel, u"\n");
  }
  log->Debug(kDumpLevel, kDumpLabel, u"End.\n");
}
