// A client of systemd's manager object (org.freedesktop.systemd1) over
// D-Bus: load a unit, read its state, start and stop it, reload the unit
// files. One connection per object; not shared between threads.

#ifndef PQTAL_PLATFORM_SYSTEMD_SYSTEMD_MANAGER_H_
#define PQTAL_PLATFORM_SYSTEMD_SYSTEMD_MANAGER_H_

#include <cstdint>
#include <memory>
#include <string>

struct sd_bus;

namespace pqtal::platform {

struct UnitState {
  std::string load_state;    // "loaded", "not-found", "masked", ...
  std::string active_state;  // "active", "activating", "inactive", "failed", ...
  uint32_t job_id = 0;       // a queued or running job of the unit; 0 when none
};

class SystemdManager {
 public:
  // Connects to the bus at `address` (a D-Bus address such as
  // "unix:path=/run/x.sock"), or to the system bus when it is empty. Null
  // with *error set when no connection can be made.
  static std::unique_ptr<SystemdManager> Connect(const std::string& address, std::string* error);

  ~SystemdManager();
  SystemdManager(const SystemdManager&) = delete;
  SystemdManager& operator=(const SystemdManager&) = delete;

  // Loads `unit` (e.g. "name.service") and sets *object_path to its object.
  // A unit that systemd does not know loads with the state "not-found".
  bool LoadUnit(const std::string& unit, std::string* object_path, std::string* error);

  // The unit's load and active state and its job.
  bool GetState(const std::string& object_path, UnitState* state, std::string* error);

  // Queues a start or stop job for `unit` in "replace" mode. False when the
  // manager refuses it (*error holds the D-Bus error name and message).
  bool StartUnit(const std::string& unit, std::string* error);
  bool StopUnit(const std::string& unit, std::string* error);

  // Makes the manager read the unit files again (daemon-reload).
  bool Reload(std::string* error);

 private:
  explicit SystemdManager(sd_bus* bus) : bus_(bus) {}
  sd_bus* bus_;
};

}  // namespace pqtal::platform

#endif  // PQTAL_PLATFORM_SYSTEMD_SYSTEMD_MANAGER_H_
