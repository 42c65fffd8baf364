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
// The core works on the ServerGlobals record it is made with: its database
// object and statistics cache. The process's core (instance()) works on the
// process's record; tests make cores of their own on records of their own.
// The call and agent-state operations (writeCall, agentStateChange,
// updateData, deleteCall) turn the request's relative times into absolute
// ones themselves. The recording operations (dorur_recording.cpp) drive
// the recording client published in the ServerGlobals record; while none
// is loaded a start answers -18 and a stop of an unknown ID -20.
//
// Thread-safety: every operation may be called from any thread.

#ifndef PQTAL_SERVER_REQUEST_DORUR_CRIT_SECTION_H_
#define PQTAL_SERVER_REQUEST_DORUR_CRIT_SECTION_H_

#include <cstdint>
#include <map>
#include <mutex>

#include "common/string/bwstring.h"
#include "platform/disk_space.h"
#include "server/core/server_globals.h"
#include "server/request/active_recording.h"
#include "server/request/finished_call.h"

// The interface's sequences (dorurInterface.hh) that the queries fill.
class AgentStateList;
class CallLogList;
class RecordLogList;
class StateStatisticsList;
class UserStatisticsList;

class CDorurCritSection {
 public:
  // The process's core object, on serverGlobals(), created on first use
  // (safe when several threads ask at once); it lives until the process
  // ends.
  static CDorurCritSection& instance();

  // A core on `globals`, which must outlive it.
  explicit CDorurCritSection(ServerGlobals& globals);

  // The statistics cache the core feeds and reads.
  PQTalCache& cache() { return globals_.cache(); }

  CDorurCritSection(const CDorurCritSection&) = delete;
  CDorurCritSection& operator=(const CDorurCritSection&) = delete;

  // Calls and agent states. updateData, agentStateChange and writeCall
  // answer 0 once their statements are queued (with the statement journal:
  // durable), -14 when the database layer could not queue them.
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
  // Stops every active recording (their stop times written); for the
  // service stop and the foreground quit, before the database disconnects.
  void stopAllRecordings();
  // True while the audio directory's file system keeps at least the
  // configured free megabytes (or its space cannot be read).
  bool checkHarddriveFreespace();
  // Where checkHarddriveFreespace reads the free space; the file system's
  // own numbers unless set. `source` (not owned) must outlive the core.
  void setDiskSpaceSource(const pqtal::platform::DiskSpaceSource* source);

  // Queries (dorur_queries.cpp). The log queries fill the given (empty)
  // sequence in the database layer's row order and answer 0; -27 when
  // nothing matched; -14 when the database layer failed (the sequence then
  // stays empty). The agent-state and call queries hold the core lock
  // throughout, the recording query only around the database call.
  short getAgentStateLog(uint32_t filterGID, int32_t filterDate, const BvkStd::BWString& filterAID,
                         const BvkStd::BWString& filterExtension, AgentStateList& records);
  short getCallLog(uint32_t filterGID, int32_t filterDate, const BvkStd::BWString& filterUID,
                   uint32_t filterUType, const BvkStd::BWString& filterExtension,
                   const BvkStd::BWString& filterTeam, CallLogList& records);
  short getRecordLog(uint32_t filterGID, int32_t filterDate, const BvkStd::BWString& filterIID,
                     int32_t filterSaveFlag, RecordLogList& records);
  // Today's statistics of one user, from the cache: 0 with the four
  // counters and one entry per state in ascending state order; -27 for an
  // unknown user (the counters untouched). The user type is only logged.
  short getUserStats(const BvkStd::BWString& filterUID, int32_t filterUType, uint32_t& lastLogin,
                     uint32_t& totalCalls, uint32_t& contactsPresented,
                     uint32_t& contactsHandled, StateStatisticsList& states);
  // One entry per member of the team (ascending user ID): 0; -27 for an
  // unknown team (names match exactly, case included). The user IDs and
  // the user type are only logged.
  short getTeamStats(const BvkStd::BWString& filterTeam, const BvkStd::BWString& filterUIDs,
                     uint32_t filterUType, UserStatisticsList& stats);

  // Housekeeping (dorur_housekeeping.cpp).
  // Starts a new day: moves todayReference (at start-up to now, otherwise,
  // shortly before midnight, to the same time of the next calendar day),
  // and once per calendar date (the date stored in the database) empties
  // the cache and deletes expired files and rows.
  void cleanupDaily(bool atStartup);
  // Stops recordings whose desktop missed its heartbeats for 900 s.
  void cleanupRecordingHB();
  // Removes one audio file; true when it is gone afterwards.
  bool deleteAudioFile(const BvkStd::BWString& path);
  // The same two cleanups with the current time given (seconds since
  // 1970); the ones above pass the system clock. For the periodic thread's
  // own clock and for tests that drive the clock.
  void cleanupDaily(bool atStartup, uint32_t now);
  void cleanupRecordingHB(uint32_t now);

  // Writes the active recordings to the log (level 3), in extension order.
  void dumpActiveRecordings();

 private:
  // Tests place active recordings directly (dorur_housekeeping_test.cpp).
  friend class CDorurCritSectionTestAccess;

  // startRecording's work under the core lock; the result.
  short startRecordingLocked(uint32_t globalID, const BvkStd::BWString& userName,
                             int32_t userType, const BvkStd::BWString& userTeam,
                             const BvkStd::BWString& userExtension,
                             const BvkStd::BWString& initiatorID, int32_t initiatorType);
  // The audio file name of a recording started at `startTime`, made unique
  // with a suffix before ".wav" when a file of that name exists.
  BvkStd::BWString uniqueAudioFileName(const BvkStd::BWString& directory, uint32_t startTime,
                                       int32_t userType, const BvkStd::BWString& extension);

  using ActiveRecordingsMap = std::map<BvkStd::BWString, pqtal::ActiveRecording>;

  ServerGlobals& globals_;
  // The core lock.
  std::recursive_mutex lock_;
  // Guarded by lock_.
  const pqtal::platform::DiskSpaceSource* diskSpace_;
  // Guarded by lock_. Named as the log lines name it.
  ActiveRecordingsMap _TALActiveRecordingsMap;
};

#endif  // PQTAL_SERVER_REQUEST_DORUR_CRIT_SECTION_H_
