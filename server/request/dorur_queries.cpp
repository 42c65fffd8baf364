// The request core's log and statistics queries: the call, agent-state and
// recording logs (from the database layer), the user and team statistics
// (from the statistics cache), and the dump of the active recordings.

#include <ctime>
#include <mutex>
#include <vector>

#include "dorurInterface.hh"
#include "idl/result_messages.h"
#include "server/cache/pqtal_cache.h"
#include "server/persistence/db/log_records.h"
#include "server/persistence/db/pqtal_db.h"
#include "server/request/dorur_crit_section.h"
#include "server/request/server_log.h"
#include "server/request/wide_text.h"

using BvkStd::BWString;
using pqtal::CurrentThreadId;
using pqtal::kResultDatabaseError;
using pqtal::kResultNoDataFound;
using pqtal::kResultSuccess;
using pqtal::ServerLog;
using pqtal::ToWideText;

namespace {

constexpr int32_t kLevelRows = 6;

const char16_t* yesNo(uint32_t flag) { return flag != 0 ? u"Y" : u"N"; }

// The result of a log query: -14 when the database layer failed, -27 when
// it found nothing, else 0.
short logQueryResult(OdbcResult code, size_t rows) {
  if (code != kOdbcSuccess) return kResultDatabaseError;
  return rows == 0 ? kResultNoDataFound : kResultSuccess;
}

void copyCall(const CallLogRow& row, CallLogRecord& record) {
  record.globalID = row.globalID;
  record.callStartTime = static_cast<CORBA::Long>(row.callStartTime);
  record.callStopTime = static_cast<CORBA::Long>(row.callStopTime);
  record.callDuration = static_cast<CORBA::Long>(row.callDuration);
  ToWideText(row.userID, record.userID);
  record.userType = row.userType;
  ToWideText(row.userExtension, record.userExtension);
  ToWideText(row.userTeam, record.userTeam);
  ToWideText(row.userWorkflowGrp, record.userWorkflowGrp);
  record.callID = static_cast<CORBA::Long>(row.callID);
  record.callAnswered = static_cast<CORBA::Long>(row.callAnswered);
  record.callDirection = row.callDirection;
  record.callQueueID = static_cast<CORBA::Long>(row.callQueueID);
  ToWideText(row.callWrapupData, record.callWrapupData);
  ToWideText(row.calledPartyName, record.calledPartyName);
  ToWideText(row.calledPartyNumber, record.calledPartyNumber);
  ToWideText(row.callingPartyName, record.callingPartyName);
  ToWideText(row.callingPartyNumber, record.callingPartyNumber);
  ToWideText(row.enterpriseCallData, record.enterpriseCallData);
  ToWideText(row.enterpriseCallHistory, record.enterpriseCallHistory);
  ToWideText(row.genericCallData, record.genericCallData);
}

void copyState(const AgentStateRow& row, AgentStateRecord& record) {
  record.globalID = static_cast<CORBA::ULong>(row.globalID);
  record.stateStartTime = row.stateStartTime;
  record.stateStopTime = row.stateStopTime;
  record.stateDuration = row.stateDuration;
  ToWideText(row.agentID, record.agentID);
  ToWideText(row.agentExtension, record.agentExtension);
  record.agentState = static_cast<CORBA::ULong>(row.agentState);
  record.reasonCode = static_cast<CORBA::ULong>(row.reasonCode);
  ToWideText(row.callWrapupData, record.callWrapupData);
}

// The user type of the call is not copied: the interface has no member.
void copyRecording(const RecordLogRow& row, RecordLogRecord& record) {
  record.globalID = row.globalID;
  record.recordStartTime = static_cast<CORBA::Long>(row.recordStartTime);
  record.recordStopTime = static_cast<CORBA::Long>(row.recordStopTime);
  record.recordDuration = static_cast<CORBA::Long>(row.recordDuration);
  record.recordID = static_cast<CORBA::Long>(row.recordID);
  ToWideText(row.initiatorID, record.initiatorID);
  record.initiatorType = row.initiatorType;
  ToWideText(row.audioFile, record.audioFile);
  record.audioFileSaveFlag = static_cast<CORBA::Long>(row.audioFileSaveFlag);
  ToWideText(row.userID, record.userID);
  ToWideText(row.userName, record.userName);
  ToWideText(row.userTeam, record.userTeam);
}

void copyStates(const UserStatsResult& user, StateStatisticsList& states) {
  states.length(static_cast<CORBA::ULong>(user.states.size()));
  CORBA::ULong i = 0;
  for (const auto& [code, summary] : user.states) {
    StateStatistics& state = states[i++];
    state.agentState = code;
    state.max = summary.max;
    state.total = summary.total;
    state.average = summary.average;
  }
}

}  // namespace

short CDorurCritSection::getAgentStateLog(uint32_t filterGID, int32_t filterDate,
                                          const BWString& filterAID,
                                          const BWString& filterExtension,
                                          AgentStateList& records) {
  static constexpr char16_t kLabel[] = u"CDorurCritSection::getAgentStateLog";
  BvkStd::BLog* log = ServerLog();
  short result;
  log->Debug(2, kLabel, u"Trying critical section for thread id %d\n", CurrentThreadId());
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    log->Debug(2, kLabel,
               u"ENTRY filterGID=%u, filterDate=%ld, filterAID=(%s), filterExtension=(%s)\n",
               filterGID, filterDate, filterAID, filterExtension);
    std::vector<AgentStateRow> rows;
    const OdbcResult code = globals_.database().getAgentStateLog(
        filterGID, static_cast<uint32_t>(filterDate), filterAID, filterExtension, rows);
    log->Debug(2, kLabel, u"Retrieved %d agent state records\n", static_cast<int32_t>(rows.size()));
    result = logQueryResult(code, rows.size());
    if (result == kResultSuccess) {
      records.length(static_cast<CORBA::ULong>(rows.size()));
      const bool dump = log->IsEnabled(kLevelRows);
      for (CORBA::ULong i = 0; i < rows.size(); ++i) {
        const AgentStateRow& row = rows[i];
        if (dump) {
          log->Debug(kLevelRows, kLabel,
                     u"[%d]: globalID=%u, StateStartTime=%ld, StateStopTime=%ld, "
                     u"StateDuration=%ld, AgentID=(%s), AgentExtension=(%s), State=%u, "
                     u"ReasonCode=%u\n",
                     i, row.globalID, row.stateStartTime, row.stateStopTime, row.stateDuration,
                     row.agentID, row.agentExtension, row.agentState, row.reasonCode);
        }
        copyState(row, records[i]);
      }
    }
    log->Debug(2, kLabel, u"End. returnCode: %d.\n", result);
  }
  log->Debug(2, kLabel, u"Left critical section for thread id %d\n", CurrentThreadId());
  return result;
}

short CDorurCritSection::getCallLog(uint32_t filterGID, int32_t filterDate,
                                    const BWString& filterUID, uint32_t filterUType,
                                    const BWString& filterExtension, const BWString& filterTeam,
                                    CallLogList& records) {
  static constexpr char16_t kLabel[] = u"CDorurCritSection::getCallLog";
  BvkStd::BLog* log = ServerLog();
  short result;
  log->Debug(2, kLabel, u"Trying critical section for thread id %d\n", CurrentThreadId());
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    log->Debug(2, kLabel,
               u"ENTRY filterGID=%u, filterDate=%ld, filterUID=(%s), filterUType=%u, "
               u"filterExtension=(%s), filterTeam=(%s)\n",
               filterGID, filterDate, filterUID, filterUType, filterExtension, filterTeam);
    std::vector<CallLogRow> rows;
    const OdbcResult code =
        globals_.database().getCallLog(filterGID, static_cast<uint32_t>(filterDate), filterUID,
                                    filterUType, filterExtension, filterTeam, rows);
    log->Debug(2, kLabel, u"Retrieved %d call log records\n", static_cast<int32_t>(rows.size()));
    result = logQueryResult(code, rows.size());
    if (result == kResultSuccess) {
      records.length(static_cast<CORBA::ULong>(rows.size()));
      const bool dump = log->IsEnabled(kLevelRows);
      for (CORBA::ULong i = 0; i < rows.size(); ++i) {
        const CallLogRow& row = rows[i];
        // Wrap-up data comes before the queue ID here, after it in the
        // record.
        if (dump) {
          log->Debug(kLevelRows, kLabel,
                     u"[%d]: globalID=%u, CallStartTime=%ld, CallStopTime=%ld, CallDuration=%ld, "
                     u"UserID=(%s), UserType=%u, UserExtension=(%s), UserTeam=(%s), "
                     u"UserWorkflowGrp=(%s), CallID=%ld, CallAnswered=%d(%s), "
                     u"CallDirection=%u, CallWrapupData=(%s), CallQueueID=%ld, "
                     u"CalledPartyName=(%s), CalledPartyNumber=(%s), CallingPartyName=(%s), "
                     u"CallingPartyNumber=(%s), EnterpriseCallData=(%s), "
                     u"EnterpriseCallHistory=(%s), GenericCallData=(%s)\n",
                     i, row.globalID, row.callStartTime, row.callStopTime, row.callDuration,
                     row.userID, row.userType, row.userExtension, row.userTeam,
                     row.userWorkflowGrp, row.callID, row.callAnswered, yesNo(row.callAnswered),
                     row.callDirection, row.callWrapupData, row.callQueueID,
                     row.calledPartyName, row.calledPartyNumber, row.callingPartyName,
                     row.callingPartyNumber, row.enterpriseCallData, row.enterpriseCallHistory,
                     row.genericCallData);
        }
        copyCall(row, records[i]);
      }
    }
    log->Debug(2, kLabel, u"End. returnCode: %d.\n", result);
  }
  log->Debug(2, kLabel, u"Left critical section for thread id %d\n", CurrentThreadId());
  return result;
}

short CDorurCritSection::getRecordLog(uint32_t filterGID, int32_t filterDate,
                                      const BWString& filterIID, int32_t filterSaveFlag,
                                      RecordLogList& records) {
  static constexpr char16_t kLabel[] = u"CDorurCritSection::getRecordLog";
  BvkStd::BLog* log = ServerLog();
  log->Debug(2, kLabel, u"ENTRY filterGID=%u, filterDate=%ld, filterIID=(%s), filterSaveFlag=%d(%s)\n",
             filterGID, filterDate, filterIID, filterSaveFlag,
             yesNo(static_cast<uint32_t>(filterSaveFlag)));
  std::vector<RecordLogRow> rows;
  OdbcResult code;
  // Held for the database call only; copying the rows needs no lock.
  log->Debug(2, kLabel, u"Trying critical section for thread id %d\n", CurrentThreadId());
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    code = globals_.database().getRecordLog(filterGID, static_cast<uint32_t>(filterDate), filterIID,
                                         filterSaveFlag, rows);
  }
  log->Debug(2, kLabel, u"Left critical section for thread id %d\n", CurrentThreadId());
  log->Debug(2, kLabel, u"Retrieved %d recording log records\n",
             static_cast<int32_t>(rows.size()));
  const short result = logQueryResult(code, rows.size());
  if (result == kResultSuccess) {
    records.length(static_cast<CORBA::ULong>(rows.size()));
    const bool dump = log->IsEnabled(kLevelRows);
    for (CORBA::ULong i = 0; i < rows.size(); ++i) {
      const RecordLogRow& row = rows[i];
      if (dump) {
        log->Debug(kLevelRows, kLabel,
                   u"[%d]: globalID=%u, RecordStartTime=%ld, RecordStopTime=%ld, "
                   u"RecordDuration=%ld, RecordID=%ld, InitiatorID=(%s), InitiatorType=%u, "
                   u"AudioFile=(%s), AudioFileSaveFlag=%d(%s), UserID=(%s), UserName=(%s), "
                   u"UserTeam=(%s)\n",
                   i, row.globalID, row.recordStartTime, row.recordStopTime, row.recordDuration,
                   row.recordID, row.initiatorID, row.initiatorType, row.audioFile,
                   row.audioFileSaveFlag, yesNo(row.audioFileSaveFlag), row.userID, row.userName,
                   row.userTeam);
      }
      copyRecording(row, records[i]);
    }
  }
  log->Debug(2, kLabel, u"End. returnCode: %d.\n", result);
  return result;
}

short CDorurCritSection::getUserStats(const BWString& filterUID, int32_t filterUType,
                                      uint32_t& lastLogin, uint32_t& totalCalls,
                                      uint32_t& contactsPresented, uint32_t& contactsHandled,
                                      StateStatisticsList& states) {
  static constexpr char16_t kLabel[] = u"CDorurCritSection::getUserStats";
  BvkStd::BLog* log = ServerLog();
  short result = kResultNoDataFound;
  log->Debug(2, kLabel, u"Trying critical section for thread id %d\n", CurrentThreadId());
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    log->Debug(2, kLabel, u"ENTRY filterUID=(%s), filterUType=%d\n", filterUID, filterUType);
    UserStatsResult user;
    // The user type is only logged.
    if (globals_.cache().getUserStats(filterUID, user)) {
      lastLogin = user.lastLogin;
      totalCalls = user.totalCalls;
      contactsPresented = user.contactsPresented;
      contactsHandled = user.contactsHandled;
      copyStates(user, states);
      result = kResultSuccess;
    }
    log->Debug(2, kLabel, u"End. returnCode: %d.\n", result);
  }
  log->Debug(2, kLabel, u"Left critical section for thread id %d\n", CurrentThreadId());
  return result;
}

short CDorurCritSection::getTeamStats(const BWString& filterTeam, const BWString& filterUIDs,
                                      uint32_t filterUType, UserStatisticsList& stats) {
  static constexpr char16_t kLabel[] = u"CDorurCritSection::getTeamStats";
  BvkStd::BLog* log = ServerLog();
  short result = kResultNoDataFound;
  log->Debug(2, kLabel, u"Trying critical section for thread id %d\n", CurrentThreadId());
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    log->Debug(2, kLabel, u"ENTRY filterTeam=(%s), filterUIDs=(%s), filterUType=%u\n",
               filterTeam, filterUIDs, filterUType);
    std::vector<UserStatsResult> users;
    // The user IDs and the user type are only logged.
    if (globals_.cache().getTeamStats(filterTeam, users)) {
      stats.length(static_cast<CORBA::ULong>(users.size()));
      for (CORBA::ULong i = 0; i < users.size(); ++i) {
        const UserStatsResult& user = users[i];
        UserStatistics& out = stats[i];
        ToWideText(user.userId, out.userID);
        out.userType = user.userType;
        out.lastLogin = user.lastLogin;
        out.totalCalls = user.totalCalls;
        out.contactsPresented = user.contactsPresented;
        out.contactsHandled = user.contactsHandled;
        copyStates(user, out.states);
      }
      result = kResultSuccess;
    }
    log->Debug(2, kLabel, u"End. returnCode: %d.\n", result);
  }
  log->Debug(2, kLabel, u"Left critical section for thread id %d\n", CurrentThreadId());
  return result;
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
