// Test support: a stand-in for systemd's manager object, for tests of code
// that starts and stops units, where systemd itself cannot run.
//
// PrivateBus starts a dbus-daemon of its own on a socket in a scratch
// directory. FakeSystemdManager claims "org.freedesktop.systemd1" on such a
// bus and serves, from a thread of its own, the Manager methods LoadUnit,
// GetUnit, StartUnit, StopUnit and Reload and the Unit properties Id,
// LoadState, ActiveState and Job of the units it was given. A start or stop
// passes through "activating"/"deactivating" for a given number of reads of
// ActiveState and then ends in a given state.

#ifndef PQTAL_PLATFORM_SYSTEMD_FAKE_SYSTEMD_MANAGER_H_
#define PQTAL_PLATFORM_SYSTEMD_FAKE_SYSTEMD_MANAGER_H_

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child_process.h"
#include "platform/thread_annotations.h"

namespace pqtal::platform {

class PrivateBus {
 public:
  // Starts dbus-daemon listening on `directory`/bus.sock.
  explicit PrivateBus(const std::string& directory);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool ok() const { return !address_.empty(); }
  const std::string& address() const { return address_; }
  const std::string& error() const { return error_; }

 private:
  std::string address_;
  std::string error_;
  ChildProcess daemon_;
};

struct FakeUnit {
  std::string load_state = "loaded";
  std::string active_state = "inactive";
  // Where a start goes, and after how many reads of ActiveState (each read
  // in between sees "activating"); -1 keeps it activating for good.
  std::string start_outcome = "active";
  int start_pending_reads = 0;
  std::string stop_outcome = "inactive";
  int stop_pending_reads = 0;
  // A D-Bus error name with which StartUnit or StopUnit is refused.
  std::string refuse_start;
  std::string refuse_stop;
  // Reads of ActiveState left until the pending state ends.
  int pending_reads_left = 0;
  std::string pending_outcome;
};

class FakeSystemdManager {
 public:
  FakeSystemdManager();
  ~FakeSystemdManager();
  FakeSystemdManager(const FakeSystemdManager&) = delete;
  FakeSystemdManager& operator=(const FakeSystemdManager&) = delete;

  // Connects to the bus at `address`, claims the name and starts serving.
  bool Start(const std::string& address, std::string* error);
  void Stop();

  void SetUnit(const std::string& name, const FakeUnit& unit);
  FakeUnit Unit(const std::string& name);
  // The calls served, in order: "StartUnit name", "StopUnit name",
  // "LoadUnit name", "GetUnit name", "Reload".
  std::vector<std::string> Calls();

 private:
  static int MethodLoadUnit(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int MethodGetUnit(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int MethodStartUnit(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int MethodStopUnit(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int MethodReload(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int GetProperty(sd_bus* bus, const char* path, const char* interface,
                         const char* property, sd_bus_message* reply, void* userdata,
                         sd_bus_error* error);
  int Job(sd_bus_message* m, sd_bus_error* error, bool start);
  void Serve();

  pqtal::Mutex mutex_;
  std::map<std::string, FakeUnit> units_ PQTAL_GUARDED_BY(mutex_);
  std::vector<std::string> calls_ PQTAL_GUARDED_BY(mutex_);
  sd_bus* bus_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace pqtal::platform

#endif  // PQTAL_PLATFORM_SYSTEMD_FAKE_SYSTEMD_MANAGER_H_
