#include "server/host/service/systemd_unit.h"

#include <cstdlib>
#include <string_view>

#include "common/string/format.h"
#include "platform/process.h"
#include "platform/service_manager.h"

namespace BvkStd {
namespace {

// ExecStart= takes a quoted word; '%' starts a specifier in unit files.
std::string QuotedForUnit(std::string_view text) {
  std::string quoted = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\') quoted += '\\';
    if (ch == '%') quoted += '%';
    quoted += ch;
  }
  quoted += '"';
  return quoted;
}

// Descriptions are free text, but a line break would end the setting and
// '%' would start a specifier.
std::string DescriptionText(std::string_view text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\n' || ch == '\r') ch = ' ';
    if (ch == '%') out += '%';
    out += ch;
  }
  return out;
}

}  // namespace

std::string UnitDirectory() {
  const char* overridden = std::getenv(kUnitDirectoryVariable);
  return overridden && *overridden ? overridden : kDefaultUnitDirectory;
}

std::string UnitName(const BWString& service_name) {
  return pqtal::platform::ServiceUnitName(service_name.ToUTF8());
}

std::string UnitFilePath(const BWString& service_name) {
  return UnitDirectory() + "/" + UnitName(service_name);
}

std::string UnitFileText(const BWString& service_name, const std::string& executable,
                         const BWString& dependencies) {
  std::string text = "[Unit]\nDescription=";
  text += DescriptionText(service_name.ToUTF8());
  text += "\n";
  size_t start = 0;
  while (start < dependencies.size()) {
    size_t end = dependencies.find(u'\0', start);
    if (end == BWString::npos) end = dependencies.size();
    if (end > start) {
      const std::string unit = UnitName(BWString(dependencies.substr(start, end - start)));
      text += "Requires=" + unit + "\nAfter=" + unit + "\n";
    }
    start = end + 1;
  }
  text += "\n[Service]\nType=notify\nNotifyAccess=main\nExecStart=";
  text += QuotedForUnit(executable);
  text += "\n\n[Install]\nWantedBy=multi-user.target\n";
  return text;
}

std::string OwnExecutablePath() { return pqtal::platform::ExecutablePath(); }

}  // namespace BvkStd
