// The service manager (systemd): status notifications and whether it
// started this process.

#ifndef PQTAL_PLATFORM_SERVICE_MANAGER_H_
#define PQTAL_PLATFORM_SERVICE_MANAGER_H_

#include <string>
#include <string_view>

namespace pqtal::platform {

// Sends `state` ("READY=1\nSTATUS=...", as sd_notify takes it) to the
// service manager's notification socket. False when there is none or the
// message could not be sent.
bool NotifyServiceManager(const std::string& state);

// True when a service manager started the process (NOTIFY_SOCKET or
// INVOCATION_ID is set and not empty).
bool StartedByServiceManager();

// The systemd unit name of a service: the name (UTF-8) with every byte
// outside [A-Za-z0-9:_.] (and a leading '.') written as "\xNN", as
// systemd-escape writes it, followed by ".service".
std::string ServiceUnitName(std::string_view utf8_service_name);

}  // namespace pqtal::platform

#endif  // PQTAL_PLATFORM_SERVICE_MANAGER_H_
