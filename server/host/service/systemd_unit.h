// The systemd side of service installation: where unit files live, the
// unit name of a service and the unit file's text.
//
// Unit directory: PQTAL_SYSTEMD_UNIT_DIR when set and not empty, otherwise
// /etc/systemd/system.
//
// Unit name: the service name with every byte outside [A-Za-z0-9:_.] (and
// a leading '.') written as "\xNN", as systemd-escape writes it, followed
// by ".service": "Brenvik Pelloq TALVEN Server" becomes
// "Brenvik\x20Pelloq\x20TALVEN\x20Server.service".

#ifndef PQTAL_SERVER_HOST_SERVICE_SYSTEMD_UNIT_H_
#define PQTAL_SERVER_HOST_SERVICE_SYSTEMD_UNIT_H_

#include <string>

#include "common/string/bwstring.h"

namespace BvkStd {

inline constexpr char kUnitDirectoryVariable[] = "PQTAL_SYSTEMD_UNIT_DIR";
inline constexpr char kDefaultUnitDirectory[] = "/etc/systemd/system";

std::string UnitDirectory();
std::string UnitName(const BWString& service_name);
std::string UnitFilePath(const BWString& service_name);

// A Type=notify unit that runs `executable` without arguments and is
// wanted by multi-user.target. `dependencies` holds service names
// separated by zero characters, each a Requires= and After= of the unit.
std::string UnitFileText(const BWString& service_name, const std::string& executable,
                         const BWString& dependencies);

// The running program's own file path; empty when it cannot be read.
std::string OwnExecutablePath();

}  // namespace BvkStd

#endif  // PQTAL_SERVER_HOST_SERVICE_SYSTEMD_UNIT_H_
