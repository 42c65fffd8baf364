// The service manager (systemd): status notifications and whether it
// started this process.

#ifndef PQTAL_PLATFORM_SERVICE_MANAGER_H_
#define PQTAL_PLATFORM_SERVICE_MANAGER_H_

#include <string>

namespace pqtal::platform {

// Sends `state` ("READY=1\nSTATUS=...", as sd_notify takes it) to the
// service manager's notification socket. False when there is none or the
// message could not be sent.
bool NotifyServiceManager(const std::string& state);

// True when a service manager started the process (NOTIFY_SOCKET or
// INVOCATION_ID is set and not empty).
bool StartedByServiceManager();

}  // namespace pqtal::platform

#endif  // PQTAL_PLATFORM_SERVICE_MANAGER_H_
