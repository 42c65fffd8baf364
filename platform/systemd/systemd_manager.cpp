#include "platform/systemd/systemd_manager.h"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <cstring>

namespace pqtal::platform {
namespace {

constexpr char kDestination[] = "org.freedesktop.systemd1";
constexpr char kManagerPath[] = "/org/freedesktop/systemd1";
constexpr char kManagerInterface[] = "org.freedesktop.systemd1.Manager";
constexpr char kUnitInterface[] = "org.freedesktop.systemd1.Unit";

// Frees the error and the reply of one call, whatever way it ends.
struct Call {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  ~Call() {
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
  }
  std::string Text(int r) const {
    if (error.name != nullptr) {
      std::string text = error.name;
      if (error.message != nullptr) text += std::string(": ") + error.message;
      return text;
    }
    return std::strerror(-r);
  }
};

struct BusDeleter {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};

}  // namespace

std::unique_ptr<SystemdManager> SystemdManager::Connect(const std::string& address,
                                                        std::string* error) {
  sd_bus* raw = nullptr;
  int r = 0;
  if (address.empty()) {
    r = sd_bus_open_system(&raw);
    if (r < 0) {
      *error = std::string("cannot connect to the system bus: ") + std::strerror(-r);
      return nullptr;
    }
    return std::unique_ptr<SystemdManager>(new SystemdManager(raw));
  }
  r = sd_bus_new(&raw);
  if (r < 0) {
    *error = std::string("cannot create a bus connection: ") + std::strerror(-r);
    return nullptr;
  }
  std::unique_ptr<sd_bus, BusDeleter> bus(raw);
  if ((r = sd_bus_set_address(bus.get(), address.c_str())) < 0 ||
      (r = sd_bus_set_bus_client(bus.get(), 1)) < 0 || (r = sd_bus_start(bus.get())) < 0) {
    *error = "cannot connect to the bus " + address + ": " + std::strerror(-r);
    return nullptr;
  }
  return std::unique_ptr<SystemdManager>(new SystemdManager(bus.release()));
}

SystemdManager::~SystemdManager() { sd_bus_flush_close_unref(bus_); }

bool SystemdManager::LoadUnit(const std::string& unit, std::string* object_path,
                              std::string* error) {
  Call call;
  int r = sd_bus_call_method(bus_, kDestination, kManagerPath, kManagerInterface, "LoadUnit",
                             &call.error, &call.reply, "s", unit.c_str());
  const char* path = nullptr;
  if (r >= 0) r = sd_bus_message_read(call.reply, "o", &path);
  if (r < 0) {
    *error = call.Text(r);
    return false;
  }
  *object_path = path;
  return true;
}

bool SystemdManager::GetState(const std::string& object_path, UnitState* state,
                              std::string* error) {
  auto read_string = [&](const char* property, std::string* value) {
    Call call;
    char* text = nullptr;
    const int r = sd_bus_get_property_string(bus_, kDestination, object_path.c_str(),
                                             kUnitInterface, property, &call.error, &text);
    if (r < 0) {
      *error = call.Text(r);
      return false;
    }
    *value = text;
    std::free(text);
    return true;
  };
  if (!read_string("LoadState", &state->load_state)) return false;
  if (!read_string("ActiveState", &state->active_state)) return false;
  Call call;
  int r = sd_bus_get_property(bus_, kDestination, object_path.c_str(), kUnitInterface, "Job",
                              &call.error, &call.reply, "(uo)");
  uint32_t id = 0;
  const char* job_path = nullptr;
  if (r >= 0) r = sd_bus_message_read(call.reply, "(uo)", &id, &job_path);
  if (r < 0) {
    *error = call.Text(r);
    return false;
  }
  state->job_id = id;
  return true;
}

namespace {

bool QueueJob(sd_bus* bus, const char* method, const std::string& unit, std::string* error) {
  Call call;
  const int r = sd_bus_call_method(bus, kDestination, kManagerPath, kManagerInterface, method,
                                   &call.error, &call.reply, "ss", unit.c_str(), "replace");
  if (r < 0) {
    *error = call.Text(r);
    return false;
  }
  return true;
}

}  // namespace

bool SystemdManager::StartUnit(const std::string& unit, std::string* error) {
  return QueueJob(bus_, "StartUnit", unit, error);
}

bool SystemdManager::StopUnit(const std::string& unit, std::string* error) {
  return QueueJob(bus_, "StopUnit", unit, error);
}

bool SystemdManager::Reload(std::string* error) {
  Call call;
  const int r = sd_bus_call_method(bus_, kDestination, kManagerPath, kManagerInterface, "Reload",
                                   &call.error, &call.reply, "");
  if (r < 0) {
    *error = call.Text(r);
    return false;
  }
  return true;
}

}  // namespace pqtal::platform
