// The records that the log reads of PQTalDB (getCallLog, getAgentStateLog,
// getRecordLog) return, one per accepted row, in row order.
//
// Their fields correspond one to one, in order, to the members of the
// interface's CallLogRecord, AgentStateRecord and RecordLogRecord; the
// recording record carries one more field at its end, the user type of
// the recorded call, which the interface has no member for.
//
// Numbers are read from the row's decimal text: the call and recording
// reads keep them as unsigned 32-bit values, the agent-state read as signed
// ones. A value that is not a 32-bit number in either reading (an empty
// text from an outer join, for instance) is 0. Durations are stop minus
// start in 32-bit arithmetic; a recording still running (stop time 0) has
// the time of the read minus its start.

#ifndef PQTAL_SERVER_PERSISTENCE_DB_LOG_RECORDS_H_
#define PQTAL_SERVER_PERSISTENCE_DB_LOG_RECORDS_H_

#include <cstdint>

#include "common/string/bwstring.h"

struct CallLogRow {
  uint32_t globalID = 0;
  uint32_t callStartTime = 0;
  uint32_t callStopTime = 0;
  uint32_t callDuration = 0;
  BvkStd::BWString userID;
  uint32_t userType = 0;
  BvkStd::BWString userExtension;
  BvkStd::BWString userTeam;
  BvkStd::BWString userWorkflowGrp;
  uint32_t callID = 0;
  uint32_t callAnswered = 0;
  uint32_t callDirection = 0;
  uint32_t callQueueID = 0;
  BvkStd::BWString callWrapupData;
  BvkStd::BWString calledPartyName;
  BvkStd::BWString calledPartyNumber;
  BvkStd::BWString callingPartyName;
  BvkStd::BWString callingPartyNumber;
  BvkStd::BWString enterpriseCallData;
  BvkStd::BWString enterpriseCallHistory;
  BvkStd::BWString genericCallData;
};

struct AgentStateRow {
  int32_t globalID = 0;
  int32_t stateStartTime = 0;
  int32_t stateStopTime = 0;
  int32_t stateDuration = 0;
  BvkStd::BWString agentID;
  BvkStd::BWString agentExtension;
  int32_t agentState = 0;
  int32_t reasonCode = 0;
  // Of the call logged under the same global ID; empty when there is none.
  BvkStd::BWString callWrapupData;
};

struct RecordLogRow {
  uint32_t globalID = 0;
  uint32_t recordStartTime = 0;
  uint32_t recordStopTime = 0;  // 0 while recording
  uint32_t recordDuration = 0;
  uint32_t recordID = 0;
  BvkStd::BWString initiatorID;
  uint32_t initiatorType = 0;
  BvkStd::BWString audioFile;
  uint32_t audioFileSaveFlag = 0;
  // From the call log row of the same global ID (empty / 0 without one).
  BvkStd::BWString userID;
  BvkStd::BWString userName;
  BvkStd::BWString userTeam;
  uint32_t userType = 0;
};

#endif  // PQTAL_SERVER_PERSISTENCE_DB_LOG_RECORDS_H_
