// PQTalDB: the recording-log statements (insert, stop, save flag) and the
// three log reads (calls, agent states, recordings).

#include <cstdint>
#include <ctime>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "common/log/log.h"
#include "common/string/format.h"
#include "server/core/event_codes.h"
#include "server/persistence/db/pqtal_db.h"
#include "server/persistence/db/row_reader.h"
#include "server/persistence/db/sql_literal.h"

using BvkStd::BLog;
using BvkStd::BWString;
using BvkStd::Format;

namespace {

constexpr int32_t kLevelDetail = 2;
constexpr int32_t kLevelRows = 6;
constexpr int32_t kLevelDb = 50;
constexpr int32_t kLevelDbDetail = 51;

// A user type filter of all bits set filters nothing.
constexpr uint32_t kAnyUserType = 0xFFFFFFFFu;

BLog* logger() { return BLog::GetDefault(); }

// The local calendar day of a date filter: from its midnight up to (not
// including) the next midnight. The end is the midnight of a time well
// inside the next day, so that days of 23 or 25 hours (clock changes)
// come out right.
struct DayRange {
  uint32_t begin;
  uint32_t end;
  bool contains(uint32_t time) const { return time >= begin && time < end; }
};

DayRange dayOf(uint32_t date) {
  const uint32_t begin = PQTalDB::getMidnight(date);
  constexpr uint32_t kIntoTheNextDay = 36 * 3600;
  return DayRange{begin, PQTalDB::getMidnight(static_cast<int64_t>(begin) + kIntoTheNextDay)};
}

// Appends the conditions of a read: the first opens with WHERE, each
// further one is joined with "and".
class Conditions {
 public:
  explicit Conditions(BWString& statement) : statement_(statement) {}

  void add(const BWString& condition) {
    statement_ += first_ ? u" WHERE " : u" and ";
    statement_ += condition;
    first_ = false;
  }
  // `column` equals `value`; nothing when the value is empty.
  void addText(const char16_t* column, const BWString& value) {
    if (!value.empty()) add(Format(u"%s = %s", column, sqlLiteral(value)));
  }

 private:
  BWString& statement_;
  bool first_ = true;
};

// The reads' fetch loop (row_reader.h) with their reporting: 0 when all
// rows were read; otherwise the failing code, reported as DORUR222.
OdbcResult fetchRows(PQTalDB& db, const char16_t* label, const BWString& statement,
                     size_t columns, const std::function<void(std::vector<BWString>&)>& onRow) {
  OdbcResult result = readRows(db, label, statement, columns, onRow);
  if (result == kOdbcNoMoreRecords) result = kOdbcSuccess;
  if (result != kOdbcSuccess) {
    pqtal::ReportEvent(*logger(), label, pqtal::events::kQueryFailed, statement,
                       odbcResultMessage(result));
  }
  return result;
}

// Codes 29 and 36 of a statement that returns nothing count as success.
OdbcResult withoutOutcomes(OdbcResult code) {
  return isOdbcOutcome(code) ? OdbcResult{kOdbcSuccess} : code;
}

}  // namespace

OdbcResult PQTalDB::insertRecordLog(uint32_t globalID, uint32_t recordStartTime,
                                    const BWString& userName, const BWString& userTeam,
                                    const BWString& initiatorID, int32_t initiatorType,
                                    uint32_t recordID, const BWString& audioFile) {
  static constexpr char16_t kLabel[] = u"PQTalDB::insertRecordLog";
  BLog* log = logger();
  OdbcResult result;
  try {
    log->Debug(kLevelDb, kLabel,
               u"ENTRY globalID=%u, recordStartTime=%u, userName=(%s), userTeam=(%s), "
               u"initiatorID=(%s), initiatorType=%d, recordID=%u, audioFile=(%s)\n",
               globalID, recordStartTime, userName, userTeam, initiatorID, initiatorType,
               recordID, audioFile);
    const BWString statement = Format(
        u"INSERT INTO PQTalRecordLog (dnGlobalID, dnRecordStartTime, dnRecordStopTime, "
        u"dnRecordWDay, dnRecordID, dcRecordUserName, dcRecordUserTeam, dcRecordInitiatorID, "
        u"dnRecordInitiatorType, dcAudioFileName, dfAudioFileSaveFlag) "
        u"VALUES (%u, %u, 0, %u, %u, %s, %s, %s, %d, %s, 0)",
        globalID, recordStartTime, getWeekDay(recordStartTime), recordID, sqlLiteral(userName),
        sqlLiteral(userTeam), sqlLiteral(initiatorID), initiatorType, sqlLiteral(audioFile));
    log->Debug(kLevelDb, kLabel, u"query=(%s)\n", statement);
    result = withoutOutcomes(query(statement));
    if (result != kOdbcSuccess) {
      pqtal::ReportEvent(*log, kLabel, pqtal::events::kInsertFailed, statement,
                         odbcResultMessage(result));
    }
  } catch (const std::exception&) {
    result = kOdbcException;
  }
  log->Debug(kLevelDb, kLabel, u"End Return Code (%d:%s)\n", result, odbcResultMessage(result));
  return result;
}

OdbcResult PQTalDB::stopRecording(uint32_t globalID, uint32_t recordID, uint32_t recordStartTime,
                                  uint32_t recordStopTime) {
  static constexpr char16_t kLabel[] = u"PQTalDB::stopRecording";
  BLog* log = logger();
  OdbcResult result;
  try {
    log->Debug(kLevelDb, kLabel,
               u"ENTRY globalID=%u, recordID=%u, recordStartTime=%u, recordStopTime=%u\n",
               globalID, recordID, recordStartTime, recordStopTime);
    const BWString statement = Format(
        u"UPDATE PQTalRecordLog set dnRecordStopTime = %u WHERE dnGlobalID = %u and "
        u"dnRecordID = %u and dnRecordStartTime = %u",
        recordStopTime, globalID, recordID, recordStartTime);
    // Queued updates of the same row (save flag, user name) come first.
    if (!waitForQueuedStatements()) {
      pqtal::ReportEvent(*log, kLabel, pqtal::events::kUpdateFailed, statement,
                         kQueuedStatementsPending);
      result = kOdbcNoCommunication;
    } else {
      log->Debug(kLevelDb, kLabel, u"query=(%s)\n", statement);
      result = withoutOutcomes(query(statement));
      if (result != kOdbcSuccess) {
        pqtal::ReportEvent(*log, kLabel, pqtal::events::kUpdateFailed, statement,
                           odbcResultMessage(result));
      }
    }
  } catch (const std::exception&) {
    result = kOdbcException;
  }
  log->Debug(kLevelDb, kLabel, u"End Return Code (%d:%s)\n", result, odbcResultMessage(result));
  return result;
}

OdbcResult PQTalDB::saveRecording(uint32_t globalID, uint32_t recordStartTime, uint32_t recordID,
                                  int16_t saveFlag) {
  static constexpr char16_t kLabel[] = u"PQTalDB::saveRecording";
  BLog* log = logger();
  OdbcResult result = kOdbcSuccess;
  try {
    log->Debug(kLevelDb, kLabel,
               u"ENTRY globalID=%u, recordStartTime=%u, recordID=%u, saveFlag=%d\n", globalID,
               recordStartTime, recordID, saveFlag);
    const BWString statement = Format(
        u"UPDATE PQTalRecordLog SET dfAudioFileSaveFlag = %d WHERE dnGlobalID = %u and "
        u"dnRecordStartTime = %u and dnRecordID = %u",
        saveFlag, globalID, recordStartTime, recordID);
    log->Debug(kLevelDetail, kLabel, u"query is <%s>\n", statement);
    putStatement(statement);
  } catch (const std::exception&) {
    pqtal::ReportEvent(*log, kLabel, pqtal::events::kQueueRecordLogException);
    result = kOdbcException;
  }
  log->Debug(kLevelDb, kLabel, u"End\n");
  return result;
}

OdbcResult PQTalDB::getCallLog(uint32_t filterGID, uint32_t filterDate, const BWString& filterUID,
                               uint32_t filterUType, const BWString& filterExtension,
                               const BWString& filterTeam, std::vector<CallLogRow>& calls) {
  static constexpr char16_t kLabel[] = u"PQTalDB::getCallLog";
  try {
    BWString statement(
        u"SELECT dnGlobalID, dnCallStartTime, dnCallStopTime, dcUserID, dnUserType, "
        u"dcUserExtension, dcUserTeam, dcUserWorkFlowGroup, dnCallID, dfCallAnswered, "
        u"dnCallDirection, dnCallQueueID, dcCallWrapupData, dcCalledPartyName, "
        u"dcCalledPartyNumber, dcCallingPartyName, dcCallingPartyNumber, dcEnterpriseCallData, "
        u"dcEnterpriseCallHistory, dcGenericCallData FROM PQTalCallLogWeek");
    Conditions where(statement);
    if (filterGID != 0) where.add(Format(u"dnGlobalID = %u", filterGID));
    if (filterDate != 0) where.add(Format(u"dnCallWDay = %d", getWeekDay(filterDate)));
    where.addText(u"dcUserID", filterUID);
    if (filterUType != kAnyUserType) where.add(Format(u"dnUserType = %u", filterUType));
    where.addText(u"dcUserExtension", filterExtension);
    where.addText(u"dcUserTeam", filterTeam);
    statement += u" ORDER BY dnCallStartTime";

    // The week-day condition finds the day among the kept calls; the range
    // check drops the same week day of earlier weeks.
    const DayRange day = filterDate != 0 ? dayOf(filterDate) : DayRange{0, 0};
    BLog* log = logger();
    return fetchRows(*this, kLabel, statement, 20, [&](std::vector<BWString>& row) {
      const uint32_t start = columnNumber(row[1]);
      if (filterDate != 0 && !day.contains(start)) {
        log->Debug(kLevelDetail, kLabel, u"Skipping database record for GID#%s\n", row[0]);
        return;
      }
      CallLogRow& call = calls.emplace_back();
      call.globalID = columnNumber(row[0]);
      call.callStartTime = start;
      call.callStopTime = columnNumber(row[2]);
      call.callDuration = call.callStopTime - call.callStartTime;
      call.userID = std::move(row[3]);
      call.userType = columnNumber(row[4]);
      call.userExtension = std::move(row[5]);
      call.userTeam = std::move(row[6]);
      call.userWorkflowGrp = std::move(row[7]);
      call.callID = columnNumber(row[8]);
      call.callAnswered = columnNumber(row[9]);
      call.callDirection = columnNumber(row[10]);
      call.callQueueID = columnNumber(row[11]);
      call.callWrapupData = std::move(row[12]);
      call.calledPartyName = std::move(row[13]);
      call.calledPartyNumber = std::move(row[14]);
      call.callingPartyName = std::move(row[15]);
      call.callingPartyNumber = std::move(row[16]);
      call.enterpriseCallData = std::move(row[17]);
      call.enterpriseCallHistory = std::move(row[18]);
      call.genericCallData = std::move(row[19]);
    });
  } catch (const std::exception&) {
    return kOdbcException;
  }
}

OdbcResult PQTalDB::getAgentStateLog(uint32_t filterGID, uint32_t /*filterDate*/,
                                     const BWString& filterAID, const BWString& filterExtension,
                                     std::vector<AgentStateRow>& states) {
  static constexpr char16_t kLabel[] = u"PQTalDB::getAgentStateLog";
  try {
    BWString statement(
        u"SELECT SL.dnGlobalID, SL.dnStateStartTime, SL.dnStateStopTime, SL.dcAgentID, "
        u"SL.dcAgentExtension, SL.dnAgentState, SL.dnAgentReasonCode, CL.dcCallWrapupData "
        u"FROM PQTalStateLogToday AS SL LEFT OUTER JOIN PQTalCallLogWeek AS CL "
        u"ON SL.dnGlobalID = CL.dnGlobalID");
    Conditions where(statement);
    if (filterGID != 0) where.add(Format(u"SL.dnGlobalID = %u", filterGID));
    where.addText(u"SL.dcAgentID", filterAID);
    where.addText(u"SL.dcAgentExtension", filterExtension);
    statement += u" ORDER BY SL.dnStateStartTime";

    return fetchRows(*this, kLabel, statement, 8, [&](std::vector<BWString>& row) {
      AgentStateRow& state = states.emplace_back();
      state.globalID = signedColumnNumber(row[0]);
      state.stateStartTime = signedColumnNumber(row[1]);
      state.stateStopTime = signedColumnNumber(row[2]);
      state.stateDuration = static_cast<int32_t>(static_cast<uint32_t>(state.stateStopTime) -
                                                 static_cast<uint32_t>(state.stateStartTime));
      state.agentID = std::move(row[3]);
      state.agentExtension = std::move(row[4]);
      state.agentState = signedColumnNumber(row[5]);
      state.reasonCode = signedColumnNumber(row[6]);
      state.callWrapupData = std::move(row[7]);
    });
  } catch (const std::exception&) {
    return kOdbcException;
  }
}

OdbcResult PQTalDB::getRecordLog(uint32_t filterGID, uint32_t filterDate,
                                 const BWString& filterIID, int32_t filterSaveFlag,
                                 std::vector<RecordLogRow>& recordings) {
  static constexpr char16_t kLabel[] = u"PQTalDB::getRecordLog";
  try {
    BWString statement(
        u"SELECT RL.dnGlobalID, RL.dnRecordStartTime, RL.dnRecordStopTime, RL.dnRecordID, "
        u"RL.dcRecordInitiatorID, RL.dnRecordInitiatorType, RL.dcAudioFileName, "
        u"RL.dfAudioFileSaveFlag, CL.dcUserID, RL.dcRecordUserName, CL.dnUserType, "
        u"RL.dcRecordUserTeam FROM PQTalRecordLog AS RL LEFT OUTER JOIN PQTalCallLogWeek AS CL "
        u"ON RL.dnGlobalID = CL.dnGlobalID");
    Conditions where(statement);
    if (filterGID != 0) where.add(Format(u"RL.dnGlobalID = %u", filterGID));
    DayRange day{0, 0};
    if (filterDate != 0) {
      day = dayOf(filterDate);
      logger()->Debug(kLevelDbDetail, kLabel, u"beginTime=%u, endTime=%u\n", day.begin, day.end);
      // Running recordings are never listed under a date.
      where.add(Format(u"RL.dnRecordWDay = %d and RL.dnRecordStopTime != 0",
                       getWeekDay(filterDate)));
    }
    where.addText(u"RL.dcRecordInitiatorID", filterIID);
    const bool flagSet = filterSaveFlag == 0 || filterSaveFlag == 1;
    if (flagSet) {
      BWString condition = Format(u"RL.dfAudioFileSaveFlag = %d", filterSaveFlag);
      if (filterDate == 0) condition += u" and RL.dnRecordStopTime != 0";
      where.add(condition);
    }
    statement += u" ORDER BY RL.dnRecordStartTime";

    // Kept recordings are listed for the same week day of every week still
    // stored; all others only for the day itself.
    const bool checkDay = filterSaveFlag != 1 && filterDate != 0;
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    return fetchRows(*this, kLabel, statement, 12, [&](std::vector<BWString>& row) {
      const uint32_t start = columnNumber(row[1]);
      if (checkDay && !day.contains(start)) return;
      RecordLogRow& recording = recordings.emplace_back();
      recording.globalID = columnNumber(row[0]);
      recording.recordStartTime = start;
      recording.recordStopTime = columnNumber(row[2]);
      recording.recordDuration =
          (recording.recordStopTime != 0 ? recording.recordStopTime : now) - start;
      recording.recordID = columnNumber(row[3]);
      recording.initiatorID = std::move(row[4]);
      recording.initiatorType = columnNumber(row[5]);
      recording.audioFile = std::move(row[6]);
      recording.audioFileSaveFlag = columnNumber(row[7]);
      recording.userID = std::move(row[8]);
      recording.userName = std::move(row[9]);
      recording.userType = columnNumber(row[10]);
      recording.userTeam = std::move(row[11]);
    });
  } catch (const std::exception&) {
    return kOdbcException;
  }
}
