#include "server/request/dorur_interface_impl.h"

#include <string_view>

#include "idl/result_messages.h"
#include "server/core/event_codes.h"
#include "server/persistence/db/pqtal_db.h"
#include "server/persistence/queue/queue_db.h"
#include "server/request/dorur_crit_section.h"
#include "server/request/dorur_crit_section_other.h"
#include "server/request/finished_call.h"
#include "server/request/server_log.h"
#include "server/request/wide_text.h"

using BvkStd::BWString;
using pqtal::FromWideText;
using pqtal::kResultServerError;
using pqtal::kResultSuccess;
using pqtal::ServerLog;

CDorurInterfaceImpl::CDorurInterfaceImpl()
    : CDorurInterfaceImpl(CDorurCritSection::instance(), CDorurCritSectionOther::instance(),
                          CQueueDB::getInstance()) {}

CDorurInterfaceImpl::CDorurInterfaceImpl(const omniOrbBoaKey& key)
    : _sk_dorurInterface(key),
      core_(CDorurCritSection::instance()),
      ids_(CDorurCritSectionOther::instance()),
      queue_(CQueueDB::getInstance()) {}

CDorurInterfaceImpl::CDorurInterfaceImpl(CDorurCritSection& core, CDorurCritSectionOther& ids,
                                         CQueueDB& queue)
    : core_(core), ids_(ids), queue_(queue) {}

namespace {

// What an operation reports and answers when an exception reaches it.
struct CaughtException {
  const char16_t* label;
  const pqtal::ServerEvent* event;  // a MAJOR event without arguments
  CORBA::Short result;
};

constexpr CaughtException kGetGlobalID{u"CDorurInterfaceImpl::getGlobalID",
    &pqtal::events::kCaughtGetGlobalID, kResultServerError};
// The three operations that only queue their work answer success: the
// desktop could do nothing useful with a failure, and must not retry.
constexpr CaughtException kUpdateData{u"CDorurInterfaceImpl::updateData",
    &pqtal::events::kCaughtUpdateData, kResultSuccess};
constexpr CaughtException kAgentStateChange{u"CDorurInterfaceImpl::agentStateChange",
    &pqtal::events::kCaughtAgentStateChange, kResultSuccess};
constexpr CaughtException kGetAgentStateLog{u"CDorurInterfaceImpl::getAgentStateLog",
    &pqtal::events::kCaughtGetAgentStateLog, kResultServerError};
constexpr CaughtException kWriteCall{u"CDorurInterfaceImpl::writeCall",
    &pqtal::events::kCaughtWriteCall, kResultSuccess};
constexpr CaughtException kDeleteCall{u"CDorurInterfaceImpl::deleteCall",
    &pqtal::events::kCaughtDeleteCall, kResultServerError};
constexpr CaughtException kGetCallLog{u"CDorurInterfaceImpl::getCallLog",
    &pqtal::events::kCaughtGetCallLog, kResultServerError};
constexpr CaughtException kStartRecording{u"CDorurInterfaceImpl::startRecording",
    &pqtal::events::kCaughtStartRecording, kResultServerError};
constexpr CaughtException kStopRecording{u"CDorurInterfaceImpl::stopRecording",
    &pqtal::events::kCaughtStopRecording, kResultServerError};
constexpr CaughtException kDeleteRecording{u"CDorurInterfaceImpl::deleteRecording",
    &pqtal::events::kCaughtDeleteRecording, kResultServerError};
constexpr CaughtException kGetRecordLog{u"CDorurInterfaceImpl::getRecordLog",
    &pqtal::events::kCaughtGetRecordLog, kResultServerError};
constexpr CaughtException kGetUserStats{u"CDorurInterfaceImpl::getUserStats",
    &pqtal::events::kCaughtGetUserStats, kResultServerError};
constexpr CaughtException kGetTeamStats{u"CDorurInterfaceImpl::getTeamStats",
    &pqtal::events::kCaughtGetTeamStats, kResultServerError};
constexpr CaughtException kSpecialMessages{u"CDorurInterfaceImpl::specialMessages",
    &pqtal::events::kCaughtSpecialMessages, kResultServerError};
constexpr CaughtException kSaveRecording{u"CDorurInterfaceImpl::saveRecording",
    &pqtal::events::kCaughtSaveRecording, kResultServerError};

// Reporting must not throw in its turn: the ORB would turn that into a
// system exception, and the desktop expects a result code.
void ReportCaught(const CaughtException& rule) noexcept {
  try {
    ServerLog()->Major(BWString(rule.event->text), BWString(rule.label),
                       BWString(rule.event->code), BvkStd::BLog::kNoChannel);
  } catch (...) {
  }
}

// Runs one operation's body; any exception becomes the operation's event
// and fixed result.
template <typename Body>
CORBA::Short Guarded(const CaughtException& rule, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    ReportCaught(rule);
    return rule.result;
  }
}

}  // namespace

ResultCode CDorurInterfaceImpl::login() {
  static const char16_t kLabel[] = u"CDorurInterfaceImpl::login";
  // The interface has no event for a failing login; the only thing that
  // can throw here is the log itself, so there is nothing to report to.
  try {
    BvkStd::BLog* log = ServerLog();
    log->Debug(2, kLabel, u"ENTRY\n");
    const CORBA::Short result = kResultSuccess;
    log->Debug(2, kLabel, u"End. returnCode: %d.\n", result);
    return result;
  } catch (...) {
    return kResultServerError;
  }
}

ResultCode CDorurInterfaceImpl::getGlobalID(CORBA::ULong& globalID) {
  globalID = 0;
  return Guarded(kGetGlobalID, [&] {
    BvkStd::BLog* log = ServerLog();
    log->Debug(2, kGetGlobalID.label, u"ENTRY\n");
    uint32_t handedOut = 0;
    ids_.getGlobalID(handedOut);
    globalID = handedOut;
    const CORBA::Short result = kResultSuccess;
    log->Debug(2, kGetGlobalID.label, u"END returnCode=%d.\n", result);
    return result;
  });
}

ResultCode CDorurInterfaceImpl::updateData(CORBA::ULong globalID, CORBA::ULong dataElement,
                                           const WideText& dataValue, CORBA::ULong reserved,
                                           CORBA::Short saveFlag) {
  return Guarded(kUpdateData, [&] {
    BvkStd::BLog* log = ServerLog();
    log->Debug(2, kUpdateData.label, u"ENTRY globalID=%u, dataElement=%u:(%s)\n", globalID,
               dataElement, PQTalDB::dataElementName(dataElement));
    const BWString value = FromWideText(dataValue);
    const CORBA::Short result =
        core_.updateData(globalID, dataElement, value, reserved, saveFlag);
    log->Debug(2, kUpdateData.label, u"END globalID=%u\n", globalID);
    return result;
  });
}

ResultCode CDorurInterfaceImpl::agentStateChange(CORBA::ULong globalID,
                                                 CORBA::Long secsDurationInState,
                                                 const WideText& agentID,
                                                 const WideText& agentExtension,
                                                 CORBA::Long agentPrevState,
                                                 CORBA::Long agentReasonCode) {
  return Guarded(kAgentStateChange, [&] {
    BvkStd::BLog* log = ServerLog();
    const BWString agent = FromWideText(agentID);
    const BWString extension = FromWideText(agentExtension);
    log->Debug(2, kAgentStateChange.label,
               u"ENTRY globalID=%u, secsDurationInState=%ld, agentID=(%s), agentExtension=(%s), "
               u"agentPrevState=%d, agentReasonCode=%d\n",
               globalID, secsDurationInState, agent, extension, agentPrevState, agentReasonCode);
    const CORBA::Short result = core_.agentStateChange(
        globalID, secsDurationInState, agent, extension, agentPrevState, agentReasonCode);
    log->Debug(2, kAgentStateChange.label, u"END globalID=%u\n", globalID);
    return result;
  });
}

ResultCode CDorurInterfaceImpl::getAgentStateLog(CORBA::ULong filterGID, CORBA::Long filterDate,
                                                 const WideText& filterAID,
                                                 const WideText& filterExtension,
                                                 AgentStateList_out records) {
  // Allocated before the guard: the reply carries the sequence whatever
  // the result.
  records = new AgentStateList();
  return Guarded(kGetAgentStateLog, [&] {
    BvkStd::BLog* log = ServerLog();
    log->Debug(2, kGetAgentStateLog.label, u"ENTRY\n");
    const BWString agent = FromWideText(filterAID);
    const BWString extension = FromWideText(filterExtension);
    const CORBA::Short result = core_.getAgentStateLog(
        filterGID, filterDate, agent, extension, *records.ptr());
    log->Debug(2, kGetAgentStateLog.label, u"End. returnCode: %d.\n", result);
    return result;
  });
}

ResultCode CDorurInterfaceImpl::writeCall(
    CORBA::ULong globalID, CORBA::Long secsSinceCallDelivered,
    CORBA::Long secsSinceCallEstablished, const WideText& userID, CORBA::Long userType,
    const WideText& userExtension, const WideText& userTeam, const WideText& userWorkflowGrp,
    CORBA::Long callID, CORBA::Long callAnswered, CORBA::Long callDirection,
    CORBA::Long callQueueID, const WideText& callWrapupData, const WideText& calledPartyName,
    const WideText& calledPartyNumber, const WideText& callingPartyName,
    const WideText& callingPartyNumber, const WideText& enterpriseCallData,
    const WideText& enterpriseCallHistory, const WideText& genericCallData) {
  return Guarded(kWriteCall, [&] {
    pqtal::FinishedCall call;
    call.globalID = globalID;
    call.secsSinceCallDelivered = secsSinceCallDelivered;
    call.secsSinceCallEstablished = secsSinceCallEstablished;
    call.userID = FromWideText(userID);
    call.userType = userType;
    call.userExtension = FromWideText(userExtension);
    call.userTeam = FromWideText(userTeam);
    call.userWorkflowGrp = FromWideText(userWorkflowGrp);
    call.callID = callID;
    call.callAnswered = callAnswered;
    call.callDirection = callDirection;
    call.callQueueID = callQueueID;
    call.callWrapupData = FromWideText(callWrapupData);
    call.calledPartyName = FromWideText(calledPartyName);
    call.calledPartyNumber = FromWideText(calledPartyNumber);
    call.callingPartyName = FromWideText(callingPartyName);
    call.callingPartyNumber = FromWideText(callingPartyNumber);
    call.enterpriseCallData = FromWideText(enterpriseCallData);
    call.enterpriseCallHistory = FromWideText(enterpriseCallHistory);
    call.genericCallData = FromWideText(genericCallData);
    BvkStd::BLog* log = ServerLog();
    if (log->IsEnabled(2)) {
      log->Debug(2, kWriteCall.label,
                 u"ENTRY globalID=%u, secsSinceCallDelivered=%ld, secsSinceCallEstablished=%ld, "
                 u"userID=(%s), userType=%d, userExtension=(%s), userTeam=(%s), "
                 u"userWorkflowGrp=(%s), callID=%ld, callAnswered=%d(%s), callDirection=%d, "
                 u"callQueueID=%ld, callWrapupData=(%s), calledPartyName=(%s), "
                 u"calledPartyNumber=(%s), callingPartyName=(%s), callingPartyNumber=(%s), "
                 u"enterpriseCallData=(%s), enterpriseCallHistory=(%s), genericCallData=(%s)\n",
                 call.globalID, call.secsSinceCallDelivered, call.secsSinceCallEstablished,
                 call.userID, call.userType, call.userExtension, call.userTeam,
                 call.userWorkflowGrp, call.callID, call.callAnswered,
                 call.callAnswered != 0 ? u"Y" : u"N", call.callDirection, call.callQueueID,
                 call.callWrapupData, call.calledPartyName, call.calledPartyNumber,
                 call.callingPartyName, call.callingPartyNumber, call.enterpriseCallData,
                 call.enterpriseCallHistory, call.genericCallData);
    }
    const CORBA::Short result = core_.writeCall(call);
    log->Debug(2, kWriteCall.label, u"End globalID=%u\n", call.globalID);
    return result;
  });
}

ResultCode CDorurInterfaceImpl::deleteCall(CORBA::ULong globalID) {
  return Guarded(kDeleteCall, [&] { return core_.deleteCall(globalID); });
}

ResultCode CDorurInterfaceImpl::getCallLog(CORBA::ULong filterGID, CORBA::Long filterDate,
                                           const WideText& filterUID, CORBA::ULong filterUType,
                                           const WideText& filterExtension,
                                           const WideText& filterTeam, CallLogList_out records) {
  records = new CallLogList();
  return Guarded(kGetCallLog, [&] {
    BvkStd::BLog* log = ServerLog();
    log->Debug(2, kGetCallLog.label, u"ENTRY\n");
    const BWString user = FromWideText(filterUID);
    const BWString extension = FromWideText(filterExtension);
    const BWString team = FromWideText(filterTeam);
    const CORBA::Short result = core_.getCallLog(
        filterGID, filterDate, user, filterUType, extension, team, *records.ptr());
    log->Debug(2, kGetCallLog.label, u"End. returnCode: %d.\n", result);
    return result;
  });
}

ResultCode CDorurInterfaceImpl::startRecording(CORBA::ULong globalID, const WideText& userName,
                                               CORBA::Long userType, const WideText& userTeam,
                                               const WideText& userExtension,
                                               const WideText& initiatorID,
                                               CORBA::Long initiatorType) {
  return Guarded(kStartRecording, [&] {
    const BWString name = FromWideText(userName);
    const BWString team = FromWideText(userTeam);
    const BWString extension = FromWideText(userExtension);
    const BWString initiator = FromWideText(initiatorID);
    return core_.startRecording(globalID, name, userType, team,
                                                        extension, initiator, initiatorType);
  });
}

ResultCode CDorurInterfaceImpl::stopRecording(CORBA::ULong globalID) {
  return Guarded(kStopRecording,
                 [&] { return core_.stopRecording(globalID); });
}

ResultCode CDorurInterfaceImpl::deleteRecording(CORBA::ULong globalID, CORBA::ULong recordID) {
  return Guarded(kDeleteRecording, [&] {
    return core_.deleteRecording(globalID, recordID);
  });
}

ResultCode CDorurInterfaceImpl::saveRecording(CORBA::ULong globalID, CORBA::Long recordStartTime,
                                              CORBA::Long recordID, CORBA::Short saveFlag) {
  return Guarded(kSaveRecording, [&] {
    return core_.saveRecording(globalID, recordStartTime, recordID,
                                                       saveFlag);
  });
}

ResultCode CDorurInterfaceImpl::getRecordLog(CORBA::ULong filterGID, CORBA::Long filterDate,
                                             const WideText& filterIID,
                                             CORBA::Long filterSaveFlag,
                                             RecordLogList_out records) {
  records = new RecordLogList();
  return Guarded(kGetRecordLog, [&] {
    BvkStd::BLog* log = ServerLog();
    log->Debug(2, kGetRecordLog.label, u"ENTRY\n");
    const BWString initiator = FromWideText(filterIID);
    const CORBA::Short result = core_.getRecordLog(
        filterGID, filterDate, initiator, filterSaveFlag, *records.ptr());
    log->Debug(2, kGetRecordLog.label, u"End. returnCode: %d.\n", result);
    return result;
  });
}

ResultCode CDorurInterfaceImpl::getUserStats(const WideText& filterUID, CORBA::Long filterUType,
                                             CORBA::ULong& lastLogin, CORBA::ULong& totalCalls,
                                             CORBA::ULong& contactsPresented,
                                             CORBA::ULong& contactsHandled,
                                             StateStatisticsList_out states) {
  // The counters mean something only with result 0; they are zero otherwise
  // rather than whatever the stack held.
  lastLogin = 0;
  totalCalls = 0;
  contactsPresented = 0;
  contactsHandled = 0;
  states = new StateStatisticsList();
  return Guarded(kGetUserStats, [&] {
    BvkStd::BLog* log = ServerLog();
    log->Debug(2, kGetUserStats.label, u"ENTRY\n");
    const BWString user = FromWideText(filterUID);
    // The core sets the counters only when it answers 0.
    const CORBA::Short result = core_.getUserStats(
        user, filterUType, lastLogin, totalCalls, contactsPresented, contactsHandled,
        *states.ptr());
    log->Debug(2, kGetUserStats.label, u"End. returnCode: %d.\n", result);
    return result;
  });
}

ResultCode CDorurInterfaceImpl::getTeamStats(const WideText& filterTeam,
                                             const WideText& filterUIDs,
                                             CORBA::ULong filterUType,
                                             UserStatisticsList_out stats) {
  stats = new UserStatisticsList();
  return Guarded(kGetTeamStats, [&] {
    BvkStd::BLog* log = ServerLog();
    log->Debug(2, kGetTeamStats.label, u"ENTRY\n");
    const BWString team = FromWideText(filterTeam);
    const BWString users = FromWideText(filterUIDs);
    const CORBA::Short result =
        core_.getTeamStats(team, users, filterUType, *stats.ptr());
    log->Debug(2, kGetTeamStats.label, u"End. returnCode: %d.\n", result);
    return result;
  });
}

ResultCode CDorurInterfaceImpl::specialMessages(const WideText& message) {
  return Guarded(kSpecialMessages, [&]() -> CORBA::Short {
    const BWString command = FromWideText(message);
    const std::u16string_view text(command);
    if (text == u"Dump Recordings") {
      core_.dumpActiveRecordings();
      return kResultSuccess;
    }
    if (text == u"Dump Cache") {
      core_.cache().dump();
      return kResultSuccess;
    }
    if (text == u"Dump Queue") {
      queue_.dump();
      return kResultSuccess;
    }
    if (text == u"Reset VoIP") {
      return core_.resetVoIP();
    }
    return kResultSuccess;  // not a command: ignored
  });
}
