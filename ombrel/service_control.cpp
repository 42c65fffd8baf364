#include "ombrel/service_control.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/string/bwstring.h"
#include "ombrel/support.h"
#include "platform/file.h"
#include "platform/service_manager.h"

namespace ombrel {
namespace {

std::string Setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : fallback;
}

int NumberSetting(const char* name, int fallback, int minimum) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0') return fallback;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(value, &end, 10);
  if (errno != 0 || *end != '\0' || n < minimum || n > 86400000) return fallback;
  return static_cast<int>(n);
}

bool IsRunning(const std::string& state) { return state == "active" || state == "reloading"; }
bool IsStopped(const std::string& state) { return state == "inactive" || state == "failed"; }

Outcome RunAndWait(OpenedService& service, bool start, const char* label, std::string* detail) {
  using pqtal::platform::UnitState;
  UnitState state;
  std::string error;
  if (!service.manager->GetState(service.object_path, &state, &error)) {
    *detail = error;
    return Outcome::kRefused;
  }
  if (start ? IsRunning(state.active_state) : IsStopped(state.active_state)) {
    *detail = state.active_state;
    return Outcome::kNotNeeded;
  }
  const bool queued = start ? service.manager->StartUnit(service.unit, &error)
                            : service.manager->StopUnit(service.unit, &error);
  if (!queued) {
    *detail = error;
    return Outcome::kRefused;
  }
  const char* pending = start ? "activating" : "deactivating";
  const int poll_ms = ServicePollMillisecondsSetting();
  const long long limit_ms = static_cast<long long>(ServiceWaitSecondsSetting()) * 1000;
  long long waited_ms = 0;
  // The job queued for the unit counts as pending too: systemd may not have
  // begun it yet when the first query comes.
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
    waited_ms += poll_ms;
    if (!service.manager->GetState(service.object_path, &state, &error)) break;
    const bool still_pending = state.active_state == pending || state.job_id != 0;
    if (!still_pending) break;
    if (waited_ms >= limit_ms) {
      Debug(std::string(label) + " - " + service.unit + " still " + state.active_state +
            " after " + std::to_string(limit_ms / 1000) + " seconds; no longer waiting.\n");
      *detail = state.active_state;
      return Outcome::kTimedOut;
    }
  }
  *detail = state.active_state;
  if (start ? state.active_state == "active" : IsStopped(state.active_state)) {
    return Outcome::kReached;
  }
  return Outcome::kOtherState;
}

}  // namespace

std::string SystemdBusSetting() { return Setting("OMBREL_SYSTEMD_BUS", ""); }
std::string UnitDirectorySetting() { return Setting("OMBREL_UNIT_DIR", "/etc/systemd/system"); }
int ServiceWaitSecondsSetting() { return NumberSetting("OMBREL_SERVICE_WAIT", 120, 0); }
int ServicePollMillisecondsSetting() { return NumberSetting("OMBREL_SERVICE_POLL_MS", 1000, 1); }

std::string UnitNameOf(const char* serviceName) {
  const BvkStd::BWString wide(serviceName != nullptr ? serviceName : "", BvkStd::BWString::kAnsi);
  return pqtal::platform::ServiceUnitName(wide.ToUTF8());
}

OpenResult OpenService(const char* serviceName, OpenedService* service, std::string* error) {
  service->manager = pqtal::platform::SystemdManager::Connect(SystemdBusSetting(), error);
  if (!service->manager) return OpenResult::kNoManager;
  service->unit = UnitNameOf(serviceName);
  if (serviceName == nullptr || serviceName[0] == '\0') {
    *error = "no service name";
    return OpenResult::kNoService;
  }
  if (!service->manager->LoadUnit(service->unit, &service->object_path, error)) {
    // The manager itself did not answer: as if it could not be opened.
    return error->find("org.freedesktop.systemd1.") == 0 ? OpenResult::kNoService
                                                         : OpenResult::kNoManager;
  }
  pqtal::platform::UnitState state;
  if (!service->manager->GetState(service->object_path, &state, error)) {
    return OpenResult::kNoService;
  }
  if (state.load_state == "not-found" || state.load_state == "error" ||
      state.load_state == "bad-setting") {
    *error = service->unit + ": " + state.load_state;
    return OpenResult::kNoService;
  }
  return OpenResult::kOpened;
}

Outcome StartAndWait(OpenedService& service, const char* label, std::string* detail) {
  return RunAndWait(service, true, label, detail);
}

Outcome StopAndWait(OpenedService& service, const char* label, std::string* detail) {
  return RunAndWait(service, false, label, detail);
}

std::string DropInDirectory(const std::string& unit) {
  return UnitDirectorySetting() + "/" + unit + ".d";
}

std::string FailureActionsDropIn(const std::string& unit) {
  return DropInDirectory(unit) + "/failure-actions.conf";
}

std::string FailureCommandUnit(const std::string& unit) {
  const std::string stem = unit.substr(0, unit.size() - std::strlen(".service"));
  return stem + "-failure-command.service";
}

bool DeleteServiceUnit(OpenedService& service, std::string* error) {
  using pqtal::platform::RemoveFile;
  using pqtal::platform::RemoveResult;
  const std::string directory = UnitDirectorySetting();
  const std::string unit_file = directory + "/" + service.unit;
  if (RemoveFile(unit_file) != RemoveResult::kRemoved) {
    *error = unit_file + ": " + std::strerror(errno);
    return false;
  }
  // What else belongs to the unit may or may not be there.
  RemoveFile(FailureActionsDropIn(service.unit));
  RemoveFile(directory + "/" + FailureCommandUnit(service.unit));
  RemoveFile(directory + "/multi-user.target.wants/" + service.unit);
  return service.manager->Reload(error);
}

}  // namespace ombrel
