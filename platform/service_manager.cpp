#include "platform/service_manager.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>

namespace pqtal::platform {

bool NotifyServiceManager(const std::string& state) { return sd_notify(0, state.c_str()) > 0; }

bool StartedByServiceManager() {
  auto present = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return present("NOTIFY_SOCKET") || present("INVOCATION_ID");
}

}  // namespace pqtal::platform
