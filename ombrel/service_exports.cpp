// Starting and stopping the suite's services, and their recovery actions,
// over systemd: the manager's D-Bus interface for the state, unit files and
// drop-ins in the unit directory for the configuration.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "ombrel/ombrel.h"
#include "ombrel/service_control.h"
#include "ombrel/support.h"
#include "platform/file.h"

namespace {

using ombrel::Debug;
using ombrel::Outcome;

// The result of a start or stop: 1 when the state was reached or the
// request was not needed, 0 otherwise.
int32_t ControlService(const char* serviceName, bool start) {
  const char* label = start ? "NUStartService()" : "StopService()";
  ombrel::OpenedService service;
  std::string error;
  if (ombrel::OpenService(serviceName, &service, &error) != ombrel::OpenResult::kOpened) {
    Debug(std::string(label) + " - " + error + "\n");
    return 0;
  }
  std::string detail;
  const Outcome outcome = start ? ombrel::StartAndWait(service, label, &detail)
                                : ombrel::StopAndWait(service, label, &detail);
  switch (outcome) {
    case Outcome::kReached:
    case Outcome::kNotNeeded:
      return 1;
    case Outcome::kRefused:
      Debug(std::string(label) + " - " + service.unit + ": " + detail + "\n");
      return 0;
    case Outcome::kOtherState:
      Debug(std::string(label) + " - " + service.unit + " ended " + detail + ".\n");
      return 0;
    case Outcome::kTimedOut:
      return 0;
  }
  return 0;
}

std::string Text(const char* text) { return text != nullptr ? text : ""; }

// A setting's value on one line of a unit file: '%' starts a specifier
// there, so it is doubled.
std::string UnitValue(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '%') out += '%';
    out += ch;
  }
  return out;
}

// Milliseconds as a systemd time span.
std::string Span(int32_t milliseconds) {
  if (milliseconds <= 0) return "0";
  return std::to_string(milliseconds) + "ms";
}

bool WriteUnitFile(const std::string& path, const std::string& text, std::string* error) {
  pqtal::platform::FileReplacement::Options options;
  options.new_file_mode = 0644;
  return pqtal::platform::ReplaceFile(path, text, options, error);
}

}  // namespace

extern "C" {

OMBREL_API int32_t NUStartService(const char* serviceName) {
  ombrel::ApplyCodePageSetting();
  return ControlService(serviceName, true);
}

OMBREL_API int32_t StopService(const char* serviceName) {
  ombrel::ApplyCodePageSetting();
  return ControlService(serviceName, false);
}

OMBREL_API int32_t SetServiceFailureActions(const char* serviceName, int32_t type1, int32_t delay1,
                                            int32_t type2, int32_t delay2, int32_t type3,
                                            int32_t delay3, int32_t resetPeriod,
                                            const char* rebootMessage, const char* command,
                                            char* errorText) {
  try {
    ombrel::ApplyCodePageSetting();
    Debug("SetServiceFailureActions() - BEGIN.\n");
    char line[1024];
    std::snprintf(line, sizeof line,
                  "service name = <%s>, Type:Delay = <%d:%d>, <%d:%d>, <%d:%d>; Reset Period = "
                  "<%d>.\n",
                  Text(serviceName).c_str(), type1, delay1, type2, delay2, type3, delay3,
                  resetPeriod);
    Debug(line);

    Debug("SetServiceFailureActions() - Opening Service.\n");
    ombrel::OpenedService service;
    std::string error;
    if (ombrel::OpenService(serviceName, &service, &error) != ombrel::OpenResult::kOpened) {
      ombrel::Report(errorText, error + "\n");
      return 0;
    }

    const int32_t types[3] = {type1, type2, type3};
    const int32_t delays[3] = {delay1, delay2, delay3};
    for (int32_t type : types) {
      if (type < 0 || type > 3) {
        ombrel::Report(errorText, "Failure action type " + std::to_string(type) +
                                      " is not one of 0 (none), 1 (restart), 2 (reboot) and 3 "
                                      "(run a command).\n");
        return 0;
      }
    }
    bool reboot = false;
    bool run_command = false;
    for (int32_t type : types) {
      reboot = reboot || type == 2;
      run_command = run_command || type == 3;
    }
    // systemd restarts a failed service while its start limit allows:
    // the leading restart actions become that many restarts, with the delay
    // of the first one.
    int restarts = 0;
    while (restarts < 3 && types[restarts] == 1) ++restarts;
    const std::string command_text = run_command ? Text(command) : std::string();
    if (command_text.find_first_of("\r\n") != std::string::npos) {
      ombrel::Report(errorText, "The command must be a single line.\n");
      return 0;
    }
    std::string reboot_text = reboot ? Text(rebootMessage) : std::string();
    for (char& ch : reboot_text) {
      if (ch == '\r' || ch == '\n') ch = ' ';
    }

    std::string text = "# Recovery actions of " + service.unit + ".\n[Unit]\n";
    if (resetPeriod < 0) {
      text += "StartLimitIntervalSec=infinity\n";
    } else {
      text += "StartLimitIntervalSec=" + std::to_string(resetPeriod) + "s\n";
    }
    if (restarts > 0) text += "StartLimitBurst=" + std::to_string(restarts + 1) + "\n";
    if (reboot) {
      text += "FailureAction=reboot\n";
      if (!reboot_text.empty()) text += "# Reboot message: " + reboot_text + "\n";
    }
    const std::string command_unit = ombrel::FailureCommandUnit(service.unit);
    if (!command_text.empty()) text += "OnFailure=" + command_unit + "\n";
    text += "\n[Service]\n";
    if (restarts > 0) {
      text += "Restart=on-failure\nRestartSec=" + Span(delays[0]) + "\n";
    } else {
      text += "Restart=no\n";
    }

    Debug("SetServiceFailureActions() - Changing Service Configuration.\n");
    const std::string directory = ombrel::UnitDirectorySetting();
    const std::string command_file = directory + "/" + command_unit;
    if (!command_text.empty()) {
      const std::string unit_text = "[Unit]\nDescription=Failure command of " + service.unit +
                                    "\n\n[Service]\nType=oneshot\nExecStart=" +
                                    UnitValue(command_text) + "\n";
      if (!WriteUnitFile(command_file, unit_text, &error)) {
        ombrel::Report(errorText, error + "\n");
        return 0;
      }
    } else {
      pqtal::platform::RemoveFile(command_file);
    }
    const std::string drop_in_directory = ombrel::DropInDirectory(service.unit);
    if (!pqtal::platform::MakeDirectories(drop_in_directory, 0755, 0755)) {
      ombrel::Report(errorText, drop_in_directory + ": " + std::strerror(errno) + "\n");
      return 0;
    }
    if (!WriteUnitFile(ombrel::FailureActionsDropIn(service.unit), text, &error) ||
        !service.manager->Reload(&error)) {
      ombrel::Report(errorText, error + "\n");
      return 0;
    }

    Debug("SetServiceFailureActions() - Closing service handles.\n");
    service.manager.reset();
    Debug("SetServiceFailureActions() - END.\n");
    return 1;
  } catch (...) {
    Debug("SetServiceFailureActions() - Unknown exception.\n");
    ombrel::SetErrorText(errorText, "SetServiceFailureActions() - Unknown exception.");
    return 0;
  }
}

}  // extern "C"
