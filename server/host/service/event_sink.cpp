#include "server/host/service/event_sink.h"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "common/string/format.h"
#include "platform/file.h"
#include "platform/system_log.h"

namespace BvkStd {
namespace {

constexpr std::string_view kFilePrefix = "file:";
constexpr std::string_view kSyslogName = "syslog";

pqtal::platform::SystemLogPriority SyslogPriority(EventEntryType type) {
  switch (type) {
    case EventEntryType::kError:
      return pqtal::platform::SystemLogPriority::kError;
    case EventEntryType::kWarning:
      return pqtal::platform::SystemLogPriority::kWarning;
    case EventEntryType::kInformation:
      break;
  }
  return pqtal::platform::SystemLogPriority::kInfo;
}

// Events to the system log under the service's name.
class SyslogSource : public EventSource {
 public:
  explicit SyslogSource(const BWString& source_name) : identifier_(source_name.ToUTF8()) {}

  bool Report(EventEntryType type, uint16_t /*category*/, uint32_t /*event_id*/,
              const BWString& text) override {
    pqtal::platform::WriteSystemLog(identifier_, SyslogPriority(type), text.ToUTF8());
    return true;
  }

 private:
  std::string identifier_;
};

class FileSource : public EventSource {
 public:
  FileSource(pqtal::platform::UniqueFd fd, const BWString& source_name)
      : fd_(std::move(fd)), source_name_(source_name) {}

  bool Report(EventEntryType type, uint16_t category, uint32_t event_id,
              const BWString& text) override {
    const std::string record = EventFileRecord(type, category, event_id, source_name_, text);
    return pqtal::platform::WriteAll(fd_.get(), record);
  }

 private:
  pqtal::platform::UniqueFd fd_;
  BWString source_name_;
};

void AppendEscaped(std::string& out, std::string_view text) {
  for (char ch : text) {
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += ch; break;
    }
  }
}

}  // namespace

std::unique_ptr<EventSource> OpenEventSource(const BWString& source_name) {
  const char* setting = std::getenv(kEventSinkVariable);
  const std::string_view selected = setting ? setting : "";
  if (selected.empty() || selected == kSyslogName) {
    return std::make_unique<SyslogSource>(source_name);
  }
  if (selected.substr(0, kFilePrefix.size()) != kFilePrefix) return nullptr;
  const std::string path(selected.substr(kFilePrefix.size()));
  if (path.empty()) return nullptr;
  pqtal::platform::UniqueFd fd = pqtal::platform::OpenForAppend(path, 0640);
  if (!fd.valid()) return nullptr;
  return std::make_unique<FileSource>(std::move(fd), source_name);
}

std::string EventFileRecord(EventEntryType type, uint16_t category, uint32_t event_id,
                            const BWString& source_name, const BWString& text) {
  std::string record = Format(u"%u\t0x%08X\t%u\t", static_cast<unsigned>(type), event_id,
                              static_cast<unsigned>(category))
                           .ToUTF8();
  AppendEscaped(record, source_name.ToUTF8());
  record += '\t';
  AppendEscaped(record, text.ToUTF8());
  record += '\n';
  return record;
}

}  // namespace BvkStd
