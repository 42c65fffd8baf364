#include "platform/systemd/fake_systemd_manager.h"

#include <signal.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/file.h"

namespace pqtal::platform {

PrivateBus::PrivateBus(const std::string& directory) {
  const std::string config = directory + "/bus.conf";
  const std::string socket = directory + "/bus.sock";
  const std::string text =
      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      "<busconfig>\n"
      "  <type>session</type>\n"
      "  <listen>unix:path=" + socket + "</listen>\n"
      "  <auth>EXTERNAL</auth>\n"
      "  <policy context=\"default\">\n"
      "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
      "    <allow eavesdrop=\"true\"/>\n"
      "    <allow own=\"*\"/>\n"
      "  </policy>\n"
      "</busconfig>\n";
  if (!OverwriteFile(config, text, 0600)) {
    error_ = "cannot write " + config;
    return;
  }
  // The daemon prints its address on standard output once it listens.
  daemon_ = ChildProcess(
      {"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
       "--print-address=1"},
      ChildOptions().WithInput(ChildStream::Null()).WithOutput(ChildStream::Capture()));
  if (!daemon_.started()) {
    error_ = std::string("dbus-daemon: ") + std::strerror(daemon_.start_error());
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string printed;
  while ((printed = daemon_.Output()).find('\n') == std::string::npos) {
    if (daemon_.WaitFor(std::chrono::milliseconds(10)) ||
        std::chrono::steady_clock::now() > deadline) {
      error_ = "dbus-daemon printed no address";
      return;
    }
  }
  address_ = printed.substr(0, printed.find('\n'));
}

PrivateBus::~PrivateBus() {
  if (daemon_.Signal(SIGTERM)) daemon_.Wait();
}

namespace {

constexpr char kUnitPrefix[] = "/org/freedesktop/systemd1/unit";

std::string UnitPath(const std::string& name) {
  char* path = nullptr;
  if (sd_bus_path_encode(kUnitPrefix, name.c_str(), &path) < 0) return kUnitPrefix;
  std::string result = path;
  std::free(path);
  return result;
}

std::string UnitNameOfPath(const char* path) {
  char* name = nullptr;
  if (sd_bus_path_decode(path, kUnitPrefix, &name) <= 0) return std::string();
  std::string result = name;
  std::free(name);
  return result;
}

}  // namespace

FakeSystemdManager::FakeSystemdManager() = default;

FakeSystemdManager::~FakeSystemdManager() { Stop(); }

bool FakeSystemdManager::Start(const std::string& address, std::string* error) {
  static const sd_bus_vtable manager[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("LoadUnit", "s", "o", &MethodLoadUnit, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("GetUnit", "s", "o", &MethodGetUnit, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("StartUnit", "ss", "o", &MethodStartUnit, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("StopUnit", "ss", "o", &MethodStopUnit, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Reload", "", "", &MethodReload, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END};
  static const sd_bus_vtable unit[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("Id", "s", &GetProperty, 0, 0),
      SD_BUS_PROPERTY("LoadState", "s", &GetProperty, 0, 0),
      SD_BUS_PROPERTY("ActiveState", "s", &GetProperty, 0, 0),
      SD_BUS_PROPERTY("Job", "(uo)", &GetProperty, 0, 0),
      SD_BUS_VTABLE_END};
  int r = sd_bus_new(&bus_);
  if (r >= 0) r = sd_bus_set_address(bus_, address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(bus_, 1);
  if (r >= 0) r = sd_bus_start(bus_);
  if (r >= 0) {
    r = sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/systemd1",
                                 "org.freedesktop.systemd1.Manager", manager, this);
  }
  if (r >= 0) {
    r = sd_bus_add_fallback_vtable(bus_, nullptr, kUnitPrefix, "org.freedesktop.systemd1.Unit",
                                   unit, nullptr, this);
  }
  if (r >= 0) r = sd_bus_request_name(bus_, "org.freedesktop.systemd1", 0);
  if (r < 0) {
    *error = std::strerror(-r);
    bus_ = sd_bus_flush_close_unref(bus_);
    return false;
  }
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void FakeSystemdManager::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (bus_ != nullptr) bus_ = sd_bus_flush_close_unref(bus_);
}

void FakeSystemdManager::Serve() {
  while (!stop_) {
    const int r = sd_bus_process(bus_, nullptr);
    if (r < 0) break;
    if (r > 0) continue;
    if (sd_bus_wait(bus_, 20000) < 0) break;
  }
}

void FakeSystemdManager::SetUnit(const std::string& name, const FakeUnit& unit) {
  pqtal::MutexLock lock(mutex_);
  units_[name] = unit;
}

FakeUnit FakeSystemdManager::Unit(const std::string& name) {
  pqtal::MutexLock lock(mutex_);
  auto it = units_.find(name);
  return it == units_.end() ? FakeUnit{} : it->second;
}

std::vector<std::string> FakeSystemdManager::Calls() {
  pqtal::MutexLock lock(mutex_);
  return calls_;
}

int FakeSystemdManager::MethodLoadUnit(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* self = static_cast<FakeSystemdManager*>(userdata);
  const char* name = nullptr;
  const int r = sd_bus_message_read(m, "s", &name);
  if (r < 0) return r;
  {
    pqtal::MutexLock lock(self->mutex_);
    self->calls_.push_back(std::string("LoadUnit ") + name);
  }
  return sd_bus_reply_method_return(m, "o", UnitPath(name).c_str());
}

int FakeSystemdManager::MethodGetUnit(sd_bus_message* m, void* userdata, sd_bus_error* error) {
  auto* self = static_cast<FakeSystemdManager*>(userdata);
  const char* name = nullptr;
  const int r = sd_bus_message_read(m, "s", &name);
  if (r < 0) return r;
  pqtal::MutexLock lock(self->mutex_);
  self->calls_.push_back(std::string("GetUnit ") + name);
  if (self->units_.count(name) == 0) {
    return sd_bus_error_setf(error, "org.freedesktop.systemd1.NoSuchUnit", "Unit %s not loaded.",
                             name);
  }
  return sd_bus_reply_method_return(m, "o", UnitPath(name).c_str());
}

int FakeSystemdManager::Job(sd_bus_message* m, sd_bus_error* error, bool start) {
  const char* name = nullptr;
  const char* mode = nullptr;
  const int r = sd_bus_message_read(m, "ss", &name, &mode);
  if (r < 0) return r;
  pqtal::MutexLock lock(mutex_);
  calls_.push_back(std::string(start ? "StartUnit " : "StopUnit ") + name);
  auto it = units_.find(name);
  if (it == units_.end() || it->second.load_state == "not-found") {
    return sd_bus_error_setf(error, "org.freedesktop.systemd1.NoSuchUnit", "Unit %s not found.",
                             name);
  }
  FakeUnit& unit = it->second;
  const std::string& refusal = start ? unit.refuse_start : unit.refuse_stop;
  if (!refusal.empty()) {
    return sd_bus_error_setf(error, refusal.c_str(), "Operation refused, unit %s.", name);
  }
  const bool running = unit.active_state == "active" || unit.active_state == "reloading";
  const bool stopped = unit.active_state == "inactive" || unit.active_state == "failed";
  if (start && !running) {
    unit.pending_outcome = unit.start_outcome;
    unit.pending_reads_left = unit.start_pending_reads;
    unit.active_state = unit.start_pending_reads == 0 ? unit.start_outcome : "activating";
  } else if (!start && !stopped) {
    unit.pending_outcome = unit.stop_outcome;
    unit.pending_reads_left = unit.stop_pending_reads;
    unit.active_state = unit.stop_pending_reads == 0 ? unit.stop_outcome : "deactivating";
  }
  return sd_bus_reply_method_return(m, "o", "/org/freedesktop/systemd1/job/1");
}

int FakeSystemdManager::MethodStartUnit(sd_bus_message* m, void* userdata, sd_bus_error* error) {
  return static_cast<FakeSystemdManager*>(userdata)->Job(m, error, true);
}

int FakeSystemdManager::MethodStopUnit(sd_bus_message* m, void* userdata, sd_bus_error* error) {
  return static_cast<FakeSystemdManager*>(userdata)->Job(m, error, false);
}

int FakeSystemdManager::MethodReload(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* self = static_cast<FakeSystemdManager*>(userdata);
  {
    pqtal::MutexLock lock(self->mutex_);
    self->calls_.push_back("Reload");
  }
  return sd_bus_reply_method_return(m, "");
}

int FakeSystemdManager::GetProperty(sd_bus*, const char* path, const char*, const char* property,
                                    sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* self = static_cast<FakeSystemdManager*>(userdata);
  const std::string name = UnitNameOfPath(path);
  pqtal::MutexLock lock(self->mutex_);
  auto it = self->units_.find(name);
  FakeUnit missing;
  missing.load_state = "not-found";
  FakeUnit& unit = it == self->units_.end() ? missing : it->second;
  const std::string p = property;
  if (p == "Id") return sd_bus_message_append(reply, "s", name.c_str());
  if (p == "LoadState") return sd_bus_message_append(reply, "s", unit.load_state.c_str());
  if (p == "Job") return sd_bus_message_append(reply, "(uo)", 0u, "/");
  // ActiveState: a pending start or stop ends after its number of reads.
  const std::string state = unit.active_state;
  if ((state == "activating" || state == "deactivating") && unit.pending_reads_left > 0) {
    if (--unit.pending_reads_left == 0) unit.active_state = unit.pending_outcome;
  }
  return sd_bus_message_append(reply, "s", state.c_str());
}

}  // namespace pqtal::platform
