#include "server/cache/pqtal_cache.h"

#include <utility>

#include "common/log/log.h"

namespace {

const char16_t* const kDumpLabel = u"PQTalCache::dump()";
constexpr int32_t kDumpLevel = 1;

}  // namespace

UserEntry& PQTalCache::findOrCreateUser(const std::u16string& userId) {
  // try_emplace copies the key only when it inserts.
  return users_.try_emplace(userId).first->second;
}

void PQTalCache::addCall(const std::u16string& userId, uint32_t userType,
                         const std::u16string& teamName, uint32_t answeredFlag,
                         uint32_t directionCode) {
  pqtal::MutexLock lock(mutex_);
  teams_.try_emplace(teamName).first->second.insert(userId);

  UserEntry& entry = findOrCreateUser(userId);
  ++entry.totalCalls;
  if (directionCode == 0) ++entry.contactsPresented;
  // Only exactly 1 means answered; other flag values are not handled calls.
  if (answeredFlag == 1) ++entry.contactsHandled;
  entry.userType = userType;
}

void PQTalCache::addAgentState(const std::u16string& userId, uint32_t stateCode,
                               uint32_t globalId, uint32_t startTime, uint32_t stopTime) {
  pqtal::MutexLock lock(mutex_);
  UserEntry& entry = findOrCreateUser(userId);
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

bool PQTalCache::getUserStats(const std::u16string& userId, UserStatsResult& result) const {
  pqtal::MutexLock lock(mutex_);
  return userStatsLocked(userId, result);
}

bool PQTalCache::userStatsLocked(const std::u16string& userId, UserStatsResult& result) const {
  const auto found = users_.find(userId);
  if (found == users_.end()) return false;
  const UserEntry& entry = found->second;

  result.userId = found->first;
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
  return true;
}

bool PQTalCache::getTeamStats(const std::u16string& teamName,
                              std::vector<UserStatsResult>& list) const {
  pqtal::MutexLock lock(mutex_);
  const auto team = teams_.find(teamName);
  if (team == teams_.end()) return false;

  for (const std::u16string& userId : team->second) {
    UserStatsResult scratch;
    // A member without an entry is skipped.
    if (userStatsLocked(userId, scratch)) list.push_back(std::move(scratch));
  }
  return true;
}

void PQTalCache::clear() {
  pqtal::MutexLock lock(mutex_);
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
