#include "server/host/service/service_notify.h"

#include "common/string/bwstring.h"
#include "common/string/format.h"
#include "platform/service_manager.h"

namespace BvkStd {

std::string StatusNotification(const ServiceStatus& status) {
  const std::string name = BWString(ServiceStateName(status.current_state)).Narrow();
  switch (status.current_state) {
    case kServiceRunning:
      return "READY=1\nSTATUS=" + name;
    case kServiceStopPending:
      return "STOPPING=1\nSTATUS=" + name;
    case kServiceStopped: {
      std::string text = "STOPPING=1\nSTATUS=" + name;
      if (status.exit_code != 0) text += Format("\nERRNO=%u", status.exit_code).Narrow();
      return text;
    }
    default:
      return "STATUS=" + name;
  }
}

bool NotifyServiceManager(const ServiceStatus& status) {
  return pqtal::platform::NotifyServiceManager(StatusNotification(status));
}

bool StartedByServiceManager() { return pqtal::platform::StartedByServiceManager(); }

}  // namespace BvkStd
