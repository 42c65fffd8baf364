#include "server/host/service/service_state.h"

namespace BvkStd {

const char16_t* ServiceStateName(uint32_t state) {
  switch (state) {
    case kServiceStopped: return u"SERVICE_STOPPED";
    case kServiceStartPending: return u"SERVICE_START_PENDING";
    case kServiceStopPending: return u"SERVICE_STOP_PENDING";
    case kServiceRunning: return u"SERVICE_RUNNING";
    case kServiceContinuePending: return u"SERVICE_CONTINUE_PENDING";
    case kServicePausePending: return u"SERVICE_PAUSE_PENDING";
    case kServicePaused: return u"SERVICE_PAUSED";
    default: return u"Unknown Service State";
  }
}

}  // namespace BvkStd
