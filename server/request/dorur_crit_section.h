// CDorurCritSection: the request core, one object per process.
//
// It owns the active recordings and the core lock that serialises the
// recording, query, delete and cleanup work. The servant calls it for
// every request; the server's own threads (start-up, periodic cleanup,
// service stop) call it too.
//
// Locking contract:
//   - The core lock is recursive: core operations that hold it call other
//     core operations that take it again on the same thread.
//   - It is only ever held inside a scope that releases it on every path,
//     an exception included.
//   - While holding it, a core operation may take the cache, statement
//     queue or database locks; code holding one of those never calls back
//     into the core.
//
// The call and agent-state operations (writeCall, agentStateChange,
// updateData, deleteCall) use the database object registered with
// SetServerDatabase (server_database.h) and the statistics cache; they
// turn the request's relative times into absolute ones themselves. The
// operations whose work belongs to parts not yet in the build answer
// kResultFunctionNotSupported; their signatures carry the request's values
// already converted, so the servant's frame stays as it will be.
//
// Thread-safety: every operation may be called from any thread.

#ifndef PQTAL_SERVER_REQUEST_DORUR_CRIT_SECTION_H_
#define PQTAL_SERVER_REQUEST_DORUR_CRIT_SECTION_H_

#include <cstdint>
#include <map>
#include <mutex>

#include "common/string/bwstring.h"
#include "server/request/active_recording.h"
#include "server/request/finished_call.h"

class CDorurCritSection {
 public:
  // The one core object, created on first use (safe when several threads
  // ask at once); it lives until the process ends.
  static CDorurCritSection& instance();

  CDorurCritSection(const CDorurCritSection&) = delete;
  CDorurCritSection& operator=(const CDorurCritSection&) = delete;

  // Calls and agent states.
  short updateData(uint32_t globalID, uint32_t dataElement, const BvkStd::BWString& dataValue,
                   uint32_t reserved, int16_t saveFlag);
  short agentStateChange(uint32_t globalID, int32_t secsDurationInState,
                         const BvkStd::BWString& agentID, const BvkStd::BWString& agentExtension,
                         int32_t agentPrevState, int32_t agentReasonCode);
  short writeCall(const pqtal::FinishedCall& call);
  short deleteCall(uint32_t globalID);

  // Recording control.
  short startRecording(uint32_t globalID, const BvkStd::BWString& userName, int32_t userType,
                       const BvkStd::BWString& userTeam, const BvkStd::BWString& userExtension,
                       const BvkStd::BWString& initiatorID, int32_t initiatorType);
  short stopRecording(uint32_t globalID);
  short deleteRecording(uint32_t globalID, uint32_t recordID);
  short saveRecording(uint32_t globalID, int32_t recordStartTime, int32_t recordID,
                      int16_t saveFlag);
  short resetVoIP();

  // Queries.
  short getAgentStateLog(uint32_t filterGID, int32_t filterDate, const BvkStd::BWString& filterAID,
                         const BvkStd::BWString& filterExtension);
  short getCallLog(uint32_t filterGID, int32_t filterDate, const BvkStd::BWString& filterUID,
                   uint32_t filterUType, const BvkStd::BWString& filterExtension,
                   const BvkStd::BWString& filterTeam);
  short getRecordLog(uint32_t filterGID, int32_t filterDate, const BvkStd::BWString& filterIID,
                     int32_t filterSaveFlag);
  short getUserStats(const BvkStd::BWString& filterUID, int32_t filterUType);
  short getTeamStats(const BvkStd::BWString& filterTeam, const BvkStd::BWString& filterUIDs,
                     uint32_t filterUType);

  // Writes the active recordings to the log (level 3), in extension order.
  void dumpActiveRecordings();

 private:
  using ActiveRecordingsMap = std::map<BvkStd::BWString, pqtal::ActiveRecording>;

  CDorurCritSection() = default;

  // The core lock.
  std::recursive_mutex lock_;
  // Guarded by lock_. Named as the log lines name it.
  ActiveRecordingsMap _TALActiveRecordingsMap;
};

#endif  // PQTAL_SERVER_REQUEST_DORUR_CRIT_SECTION_H_
