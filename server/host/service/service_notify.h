// The service manager's side of status reports: systemd's notification
// socket (sd_notify).
//
// A status record becomes one notification:
//   running                    "READY=1\nSTATUS=SERVICE_RUNNING"
//   stop-pending, stopped      "STOPPING=1\nSTATUS=<state name>"
//                              (stopped adds "\nERRNO=<exit code>" when the
//                              exit code is not 0)
//   any other state            "STATUS=<state name>"
// Without NOTIFY_SOCKET nothing is sent.

#ifndef PQTAL_SERVER_HOST_SERVICE_SERVICE_NOTIFY_H_
#define PQTAL_SERVER_HOST_SERVICE_SERVICE_NOTIFY_H_

#include <string>

#include "server/host/service/service_state.h"

namespace BvkStd {

std::string StatusNotification(const ServiceStatus& status);

// True when the notification was sent.
bool NotifyServiceManager(const ServiceStatus& status);

// True when the service manager started this process: NOTIFY_SOCKET or
// INVOCATION_ID is set.
bool StartedByServiceManager();

}  // namespace BvkStd

#endif  // PQTAL_SERVER_HOST_SERVICE_SERVICE_NOTIFY_H_
