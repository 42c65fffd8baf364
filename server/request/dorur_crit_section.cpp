#include "server/request/dorur_crit_section.h"

#include <ctime>

#include "idl/result_messages.h"
#include "server/request/server_log.h"

using BvkStd::BWString;
using pqtal::CurrentThreadId;
using pqtal::kResultFunctionNotSupported;
using pqtal::ServerLog;

CDorurCritSection& CDorurCritSection::instance() {
  // A function-local static: its construction is thread-safe, and it is
  // never destroyed before threads that may still call in have ended.
  static CDorurCritSection* const core = new CDorurCritSection();
  return *core;
}

// Operations whose work is done by the database layer, the statistics
// cache or the recording client; none of those is in the build yet.

short CDorurCritSection::updateData(uint32_t, uint32_t, const BWString&, uint32_t, int16_t) {
  return kResultFunctionNotSupported;
}

short CDorurCritSection::agentStateChange(uint32_t, int32_t, const BWString&, const BWString&,
                                          int32_t, int32_t) {
  return kResultFunctionNotSupported;
}

short CDorurCritSection::writeCall(const pqtal::FinishedCall&) {
  return kResultFunctionNotSupported;
}

short CDorurCritSection::deleteCall(uint32_t) { return kResultFunctionNotSupported; }

short CDorurCritSection::startRecording(uint32_t, const BWString&, int32_t, const BWString&,
                                        const BWString&, const BWString&, int32_t) {
  return kResultFunctionNotSupported;
}

short CDorurCritSection::stopRecording(uint32_t) { return kResultFunctionNotSupported; }

short CDorurCritSection::deleteRecording(uint32_t, uint32_t) {
  return kResultFunctionNotSupported;
}

short CDorurCritSection::saveRecording(uint32_t, int32_t, int32_t, int16_t) {
  return kResultFunctionNotSupported;
}

short CDorurCritSection::resetVoIP() { return kResultFunctionNotSupported; }

short CDorurCritSection::getAgentStateLog(uint32_t, int32_t, const BWString&, const BWString&) {
  return kResultFunctionNotSupported;
}

short CDorurCritSection::getCallLog(uint32_t, int32_t, const BWString&, uint32_t,
                                    const BWString&, const BWString&) {
  return kResultFunctionNotSupported;
}

short CDorurCritSection::getRecordLog(uint32_t, int32_t, const BWString&, int32_t) {
  return kResultFunctionNotSupported;
}

short CDorurCritSection::getUserStats(const BWString&, int32_t) {
  return kResultFunctionNotSupported;
}

short CDorurCritSection::getTeamStats(const BWString&, const BWString&, uint32_t) {
  return kResultFunctionNotSupported;
}

void CDorurCritSection::dumpActiveRecordings() {
  static const char16_t kLabel[] = u"CDorurCritSection::dumpActiveRecordings";
  BvkStd::BLog* log = ServerLog();
  log->Debug(2, kLabel, u"Trying critical section for thread id %d\n", CurrentThreadId());
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    log->Debug(1, kLabel, u"ENTRY\n");
    log->Debug(3, kLabel, u"Dumping active recording list...\n");
    if (_TALActiveRecordingsMap.empty()) {
      log->Debug(3, kLabel, u"Active recording list is EMPTY...\n");
    } else if (log->IsEnabled(3)) {
      for (const auto& [extension, recording] : _TALActiveRecordingsMap) {
        const time_t heartbeat = static_cast<time_t>(recording.lastHeartbeat);
        struct tm local = {};
        localtime_r(&heartbeat, &local);
        log->Debug(3, kLabel,
                   u"Recording userExt=(%s), globalID=%u, recordID=%u, "
                   u"last HB=%u{%.02d/%.02d/%.04d %.02d:%.02d:%.02d}\n",
                   extension, recording.globalID, recording.recordID, recording.lastHeartbeat,
                   local.tm_mon + 1, local.tm_mday, local.tm_year + 1900, local.tm_hour,
                   local.tm_min, local.tm_sec);
      }
    }
    log->Debug(1, kLabel, u"End.\n");
  }
  log->Debug(2, kLabel, u"Left critical section for thread id %d\n", CurrentThreadId());
}
