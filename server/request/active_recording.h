// ActiveRecording: one recording the recording client is writing now, as
// the core keeps it in its map of active recordings (keyed by extension).

#ifndef PQTAL_SERVER_REQUEST_ACTIVE_RECORDING_H_
#define PQTAL_SERVER_REQUEST_ACTIVE_RECORDING_H_

#include <cstdint>

#include "common/string/bwstring.h"

namespace pqtal {

struct ActiveRecording {
  BvkStd::BWString userName;
  BvkStd::BWString userTeam;
  BvkStd::BWString userExtension;  // equal to the map key
  uint32_t globalID = 0;
  uint32_t recordID = 0;            // as the recording client returned it
  uint32_t lastHeartbeat = 0;       // seconds since 1970 UTC
  uint32_t recordStartTime = 0;     // seconds since 1970 UTC
};

}  // namespace pqtal

#endif  // PQTAL_SERVER_REQUEST_ACTIVE_RECORDING_H_
