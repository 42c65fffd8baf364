#include "server/host/service/event_sink.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "common/string/format.h"

namespace BvkStd {
namespace {

constexpr std::string_view kFilePrefix = "file:";
constexpr std::string_view kSyslogName = "syslog";

int SyslogPriority(EventEntryType type) {
  switch (type) {
    case EventEntryType::kError:
      return LOG_ERR;
    case EventEntryType::kWarning:
      return LOG_WARNING;
    case EventEntryType::kInformation:
      break;
  }
  return LOG_INFO;
}

// openlog keeps the identifier pointer and is process-wide, so the whole
// open-write-close sequence runs under one lock, and the identifier lives
// in storage of its own until closelog.
class SyslogSource : public EventSource {
 public:
  explicit SyslogSource(const BWString& source_name) : identifier_(source_name.ToUTF8()) {}

  bool Report(EventEntryType type, uint16_t /*category*/, uint32_t /*event_id*/,
              const BWString& text) override {
    static std::mutex syslog_mutex;
    std::lock_guard<std::mutex> lock(syslog_mutex);
    openlog(identifier_.c_str(), LOG_PID, LOG_DAEMON);
    syslog(SyslogPriority(type), "%s", text.ToUTF8());
    closelog();
    return true;
  }

 private:
  std::string identifier_;
};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

class FileSource : public EventSource {
 public:
  FileSource(int fd, const BWString& source_name) : fd_(fd), source_name_(source_name) {}

  bool Report(EventEntryType type, uint16_t category, uint32_t event_id,
              const BWString& text) override {
    const std::string record = EventFileRecord(type, category, event_id, source_name_, text);
    ssize_t written;
    do {
      written = write(fd_.get(), record.data(), record.size());
    } while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(record.size());
  }

 private:
  FileDescriptor fd_;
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
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  if (fd < 0) return nullptr;
  return std::make_unique<FileSource>(fd, source_name);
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
