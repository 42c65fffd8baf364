#include "server/request/dorur_crit_section.h"

#include <ctime>

#include "idl/result_messages.h"
#include "server/persistence/db/pqtal_db.h"
#include "server/request/local_time_text.h"
#include "server/request/server_log.h"

using BvkStd::BWString;
using pqtal::CurrentThreadId;
using pqtal::kResultDatabaseError;
using pqtal::kResultSuccess;
using pqtal::LocalTimeText;
using pqtal::ServerLog;

CDorurCritSection::CDorurCritSection(ServerGlobals& globals) : globals_(globals) {
  static const pqtal::platform::SystemDiskSpace systemDiskSpace;
  diskSpace_ = &systemDiskSpace;
}

CDorurCritSection& CDorurCritSection::instance() {
  // A function-local static: its construction is thread-safe, and it is
  // never destroyed before threads that may still call in have ended.
  static CDorurCritSection* const core = new CDorurCritSection(serverGlobals());
  return *core;
}

namespace {

// Whether a row that ended at `endTime` belongs to today's statistics and
// day tables.
bool countsForToday(const PQTalDB& db, uint32_t endTime) {
  return endTime >= PQTalDB::getMidnight(db.todayReference());
}

uint32_t Now() { return static_cast<uint32_t>(std::time(nullptr)); }

}  // namespace

// The three recording operations below return at once: the database layer
// only queues their statements. They take no core lock.

short CDorurCritSection::writeCall(const pqtal::FinishedCall& call) {
  static constexpr char16_t kLabel[] = u"CDorurCritSection::writeCall";
  BvkStd::BLog* log = ServerLog();
  log->Debug(1, kLabel, u"ENTRY globalID=%u\n", call.globalID);
  // Times are unsigned 32-bit seconds; the arithmetic wraps as they do.
  const uint32_t endTime = Now();
  const uint32_t deliveredTime = endTime - static_cast<uint32_t>(call.secsSinceCallDelivered);
  uint32_t establishedTime;
  if (call.secsSinceCallDelivered < call.secsSinceCallEstablished) {
    log->Debug(1, kLabel,
               u"INTEGRITY DATA ERROR:  secsSinceCallDelivered, %ld < secsSinceCallEstablished, "
               u"%ld - setting established time to delivered time\n",
               call.secsSinceCallDelivered, call.secsSinceCallEstablished);
    establishedTime = deliveredTime;
  } else {
    establishedTime = endTime - static_cast<uint32_t>(call.secsSinceCallEstablished);
  }
  if (log->IsEnabled(1)) {
    log->Debug(1, kLabel, u"  Delivered Time =%s\n", LocalTimeText(deliveredTime));
    log->Debug(1, kLabel, u"Established Time =%s\n", LocalTimeText(establishedTime));
    log->Debug(1, kLabel, u"        End Time =%s\n", LocalTimeText(endTime));
  }

  PQTalDB& db = globals_.database();
  const bool queued = db.insertCallLog(
      call.globalID, deliveredTime, establishedTime, endTime, call.userID,
      static_cast<uint32_t>(call.userType), call.userExtension, call.userTeam,
      call.userWorkflowGrp, static_cast<uint32_t>(call.callID),
      static_cast<uint32_t>(call.callAnswered), static_cast<uint32_t>(call.callDirection),
      static_cast<uint32_t>(call.callQueueID), call.callWrapupData, call.calledPartyName,
      call.calledPartyNumber, call.callingPartyName, call.callingPartyNumber,
      call.enterpriseCallData, call.enterpriseCallHistory, call.genericCallData);
  if (!queued) {
    // Not safely queued (reported by the database layer): the desktop must
    // not take the call as recorded, and the cache does not count it.
    log->Debug(1, kLabel, u"END globalID=%u (not queued)\n", call.globalID);
    return kResultDatabaseError;
  }

  if (countsForToday(db, endTime)) {
    PQTalCache& cache = globals_.cache();
    cache.addCall(call.userID, static_cast<uint32_t>(call.userType), call.userTeam,
                  static_cast<uint32_t>(call.callAnswered),
                  static_cast<uint32_t>(call.callDirection));
    cache.addAgentState(call.userID, PQTalCache::kTalkingState, call.globalID, establishedTime,
                        endTime);
  } else {
    log->Debug(1, kLabel, u"Call !ADDED to cache: globalID=%u\n", call.globalID);
  }
  log->Debug(1, kLabel, u"END globalID=%u\n", call.globalID);
  return kResultSuccess;
}

short CDorurCritSection::agentStateChange(uint32_t globalID, int32_t secsDurationInState,
                                          const BWString& agentID, const BWString& agentExtension,
                                          int32_t agentPrevState, int32_t agentReasonCode) {
  static constexpr char16_t kLabel[] = u"CDorurCritSection::agentStateChange";
  BvkStd::BLog* log = ServerLog();
  log->Debug(1, kLabel, u"ENTRY globalID=%u\n", globalID);
  const uint32_t stateStopTime = Now();
  const uint32_t stateStartTime = stateStopTime - static_cast<uint32_t>(secsDurationInState);
  if (log->IsEnabled(1)) {
    log->Debug(1, kLabel, u"start time =%s\n", LocalTimeText(stateStartTime));
    log->Debug(1, kLabel, u"  end time =%s\n", LocalTimeText(stateStopTime));
  }

  PQTalDB& db = globals_.database();
  if (!db.insertAgentStateLog(globalID, stateStartTime, stateStopTime, agentID, agentExtension,
                              agentPrevState, agentReasonCode)) {
    log->Debug(1, kLabel, u"END globalID=%u (not queued)\n", globalID);
    return kResultDatabaseError;
  }

  if (countsForToday(db, stateStopTime)) {
    // Talking time reaches the cache only through calls.
    if (static_cast<uint32_t>(agentPrevState) != PQTalCache::kTalkingState) {
      globals_.cache().addAgentState(agentID, static_cast<uint32_t>(agentPrevState), globalID,
                                     stateStartTime, stateStopTime);
    }
  } else {
    log->Debug(1, kLabel, u"State !ADDED: globalID=%u\n", globalID);
  }
  log->Debug(1, kLabel, u"END globalID=%u\n", globalID);
  return kResultSuccess;
}

short CDorurCritSection::updateData(uint32_t globalID, uint32_t dataElement,
                                    const BWString& dataValue, uint32_t /*reserved*/,
                                    int16_t saveFlag) {
  static constexpr char16_t kLabel[] = u"CDorurCritSection::updateData";
  BvkStd::BLog* log = ServerLog();
  log->Debug(1, kLabel, u"ENTRY globalID=%u\n", globalID);
  // No core lock is taken (the queue guards itself); the lines keep the
  // shape of the other handlers'.
  log->Debug(2, kLabel, u"Trying critical section for thread id %d\n", CurrentThreadId());
  // The element is tested on all 32 bits: 65536 is not element 0.
  bool queued = true;
  if (dataElement <= PQTalDB::kSaveFlagElement) {
    queued = globals_.database().updateData(globalID, static_cast<uint16_t>(dataElement),
                                            dataValue, static_cast<uint16_t>(saveFlag));
  }
  log->Debug(2, kLabel, u"Left critical section for thread id %d\n", CurrentThreadId());
  log->Debug(2, kLabel, u"END globalID=%u\n", globalID);
  return queued ? kResultSuccess : kResultDatabaseError;
}

short CDorurCritSection::deleteCall(uint32_t globalID) {
  static constexpr char16_t kLabel[] = u"CDorurCritSection::deleteCall";
  BvkStd::BLog* log = ServerLog();
  log->Debug(2, kLabel, u"ENTRY globalID=%u\n", globalID);
  log->Debug(2, kLabel, u"Trying critical section for thread id %d\n", CurrentThreadId());
  short result = kResultSuccess;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // A recording of the call is stopped first; it stays stopped even when
    // the delete fails.
    for (const auto& [extension, recording] : _TALActiveRecordingsMap) {
      log->Debug(3, kLabel, u"Checking _TALActiveRecordingsMap entry %s\n", extension);
      if (recording.globalID == globalID) {
        log->Debug(3, kLabel, u"FOUND globalID=%u\n", globalID);
        stopRecording(globalID);
        break;
      }
    }
    const OdbcResult code = globals_.database().deleteCall(globalID);
    if (code == kOdbcException) {
      result = pqtal::kResultDatabaseError;
    } else if (code != kOdbcSuccess) {
      result = pqtal::kResultDeleteFailed;
    }
    log->Debug(1, kLabel, u"End. returnCode: %d.\n", result);
  }
  log->Debug(2, kLabel, u"Left critical section for thread id %d\n", CurrentThreadId());
  return result;
}
