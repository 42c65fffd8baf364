// FinishedCall: what a desktop reports about a call that has just ended,
// with its texts converted; the servant builds it from a writeCall request.

#ifndef PQTAL_SERVER_REQUEST_FINISHED_CALL_H_
#define PQTAL_SERVER_REQUEST_FINISHED_CALL_H_

#include <cstdint>

#include "common/string/bwstring.h"

namespace pqtal {

struct FinishedCall {
  uint32_t globalID = 0;
  // Seconds before the request arrived.
  int32_t secsSinceCallDelivered = 0;
  int32_t secsSinceCallEstablished = 0;
  BvkStd::BWString userID;
  int32_t userType = 0;
  BvkStd::BWString userExtension;
  BvkStd::BWString userTeam;
  BvkStd::BWString userWorkflowGrp;
  int32_t callID = 0;
  int32_t callAnswered = 0;  // a flag: 0 no, anything else yes
  int32_t callDirection = 0;
  int32_t callQueueID = 0;
  BvkStd::BWString callWrapupData;
  BvkStd::BWString calledPartyName;
  BvkStd::BWString calledPartyNumber;
  BvkStd::BWString callingPartyName;
  BvkStd::BWString callingPartyNumber;
  BvkStd::BWString enterpriseCallData;
  BvkStd::BWString enterpriseCallHistory;
  BvkStd::BWString genericCallData;
};

}  // namespace pqtal

#endif  // PQTAL_SERVER_REQUEST_FINISHED_CALL_H_
