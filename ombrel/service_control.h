// Services of the suite as systemd units: opening one over the manager's
// D-Bus interface, starting and stopping it with a bounded wait, and
// removing its unit files. Shared by the service exports and the uninstall
// hook.

#ifndef PQTAL_OMBREL_SERVICE_CONTROL_H_
#define PQTAL_OMBREL_SERVICE_CONTROL_H_

#include <memory>
#include <string>

#include "platform/systemd/systemd_manager.h"

namespace ombrel {

// The settings (see ombrel.h).
std::string SystemdBusSetting();    // OMBREL_SYSTEMD_BUS, default "" (the system bus)
std::string UnitDirectorySetting();  // OMBREL_UNIT_DIR, default "/etc/systemd/system"
int ServiceWaitSecondsSetting();     // OMBREL_SERVICE_WAIT, default 120
int ServicePollMillisecondsSetting();  // OMBREL_SERVICE_POLL_MS, default 1000

// The unit name of a service name given in the ANSI code page.
std::string UnitNameOf(const char* serviceName);

struct OpenedService {
  std::unique_ptr<pqtal::platform::SystemdManager> manager;
  std::string unit;         // "name.service"
  std::string object_path;  // the unit's D-Bus object
};

enum class OpenResult {
  kOpened,
  kNoManager,  // the service manager cannot be reached
  kNoService,  // it does not know the unit
};
OpenResult OpenService(const char* serviceName, OpenedService* service, std::string* error);

enum class Outcome {
  kReached,      // the service ended in the state asked for
  kNotNeeded,    // it already was in that state: the request is refused
  kRefused,      // the manager refused the request (*detail tells why)
  kOtherState,   // it left the pending state in another state (*detail)
  kTimedOut,     // still pending when the wait ran out
};
// Starts or stops the service and waits, polling its state at the poll
// interval while it is pending, for at most the wait setting. `label` names
// the caller in the debugger-output lines.
Outcome StartAndWait(OpenedService& service, const char* label, std::string* detail);
Outcome StopAndWait(OpenedService& service, const char* label, std::string* detail);

// Removes the unit file of the service from the unit directory, with the
// failure-action drop-in and command unit of SetServiceFailureActions and
// the unit's link in multi-user.target.wants, then reloads the manager.
// False (with *error) when there is no unit file there or it cannot go.
bool DeleteServiceUnit(OpenedService& service, std::string* error);

// The drop-in directory, drop-in file and failure-command unit of a unit.
std::string DropInDirectory(const std::string& unit);
std::string FailureActionsDropIn(const std::string& unit);
std::string FailureCommandUnit(const std::string& unit);

}  // namespace ombrel

#endif  // PQTAL_OMBREL_SERVICE_CONTROL_H_
