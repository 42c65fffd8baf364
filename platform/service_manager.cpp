#include "platform/service_manager.h"

#include <systemd/sd-daemon.h>

#include <cstdio>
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

std::string ServiceUnitName(std::string_view utf8_service_name) {
  auto plain = [](unsigned char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == ':' || ch == '_' || ch == '.';
  };
  std::string name;
  for (size_t i = 0; i < utf8_service_name.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(utf8_service_name[i]);
    if (plain(ch) && !(i == 0 && ch == '.')) {
      name += static_cast<char>(ch);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(ch));
      name += escaped;
    }
  }
  return name + ".service";
}

}  // namespace pqtal::platform
