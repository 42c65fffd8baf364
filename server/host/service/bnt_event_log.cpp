#include "server/host/service/bnt_event_log.h"

#include <string_view>

#include "common/registry/reg_key.h"
#include "common/string/format.h"
#include "platform/debug_output.h"
#include "platform/registry/registry.h"

namespace BvkStd {
namespace {

constexpr char16_t kRegistrationKey[] = u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
constexpr char16_t kMessageFileValue[] = u"EventMessageFile";
constexpr char16_t kTypesSupportedValue[] = u"TypesSupported";
constexpr char16_t kCategoryCountValue[] = u"CategoryCount";
constexpr char16_t kCategoryMessageFileValue[] = u"CategoryMessageFile";
// Error, warning and information.
constexpr uint32_t kTypesSupported = 7;

constexpr char16_t kEventFailedText[] = u"NT Event Log message failed\n";

// Start-up failures: the debugger output, and stderr when that is not
// already where the debugger output goes.
void ReportStartupFailure(std::string_view text) {
  pqtal::platform::OutputDebugText(text);
  if (!pqtal::platform::DebugOutputEnabled()) {
    pqtal::platform::WriteStandardError(text);
  }
}

// Writes a REG_EXPAND_SZ with its terminating zero; BRegKey writes REG_SZ
// only.
int32_t SetExpandString(BRegKey& key, const BWString& name, const BWString& text) {
  const std::string narrow = text.Narrow();
  return RegSetValueEx(key.handle(), name.Narrow(), 0, REG_EXPAND_SZ,
                       reinterpret_cast<const BYTE*>(narrow.c_str()),
                       static_cast<DWORD>(narrow.size() + 1));
}

}  // namespace

BNTEventLog::BNTEventLog() = default;

BNTEventLog::~BNTEventLog() {
  Debug(1, u"BNTEventLog::~BNTEventLog", u"Begin\n");
}

bool BNTEventLog::Init(const BPath& config_file, const BPath& program_log_path,
                       const BPath& debug_log_path, const BWString& source_name,
                       const BPath& message_file, uint32_t category_count, bool read_level) {
  if (!BLog::Init(config_file, program_log_path, debug_log_path, read_level)) {
    ReportStartupFailure("BNTEventLog::Init Failed to initialize Bvk Log\n");
    return false;
  }
  if (!RegisterSource(source_name, message_file, category_count)) {
    ReportStartupFailure("BNTEventLog::Init Failed to initialize NT Log\n");
    return false;
  }
  return true;
}

bool BNTEventLog::RegisterSource(const BWString& source_name, const BPath& message_file,
                                 uint32_t category_count) {
  {
    pqtal::MutexLock lock(source_mutex_);
    source_name_ = source_name;
  }
  BWString key_path(kRegistrationKey);
  key_path += source_name;
  BRegKey key;
  int32_t last_failure = key.Create(HKEY_LOCAL_MACHINE, key_path, KEY_WRITE | KEY_READ,
                                    REG_OPTION_NON_VOLATILE);
  // Every value is attempted even after a failure; only the last failure
  // is remembered.
  auto attempt = [&last_failure](int32_t result) {
    if (result != ERROR_SUCCESS) last_failure = result;
  };
  const BWString message_file_text = message_file.Text();
  attempt(SetExpandString(key, kMessageFileValue, message_file_text));
  attempt(key.SetDWORD(BWString(kTypesSupportedValue), kTypesSupported));
  if (category_count != 0) {
    attempt(key.SetDWORD(BWString(kCategoryCountValue), category_count));
    attempt(SetExpandString(key, kCategoryMessageFileValue, message_file_text));
  }
  return last_failure == ERROR_SUCCESS;
}

BWString BNTEventLog::source_name() const {
  pqtal::MutexLock lock(source_mutex_);
  return source_name_;
}

bool BNTEventLog::WriteEvent(EventEntryType type, uint16_t category, uint32_t event_id,
                             uint16_t string_count, const BWString& text) {
  if (string_count != 1) return false;
  const std::unique_ptr<EventSource> source = OpenEventSource(source_name());
  if (!source) return false;
  return source->Report(type, category, event_id, text);
}

void BNTEventLog::Fatal(const BWString& message, const BWString& label, const BWString& code,
                        int32_t channel) {
  ReportEvent(EventLevel::kFatal, message, label, code, channel);
}

void BNTEventLog::Major(const BWString& message, const BWString& label, const BWString& code,
                        int32_t channel) {
  ReportEvent(EventLevel::kMajor, message, label, code, channel);
}

void BNTEventLog::Info(const BWString& message, const BWString& label, const BWString& code,
                       int32_t channel) {
  ReportEvent(EventLevel::kInfo, message, label, code, channel);
}

void BNTEventLog::Minor(const BWString& message, const BWString& label, const BWString& code,
                        int32_t channel) {
  BLog::Minor(message, code, label, channel);
}

void BNTEventLog::ReportEvent(EventLevel level, const BWString& message, const BWString& label,
                              const BWString& code, int32_t channel) {
  struct EventKind {
    EventEntryType type;
    uint32_t id;
    const char16_t* failure_label;
  };
  static constexpr EventKind kFatalKind{EventEntryType::kError, kFatalEventId,
                                        u"BNTEventLog:Fatal"};
  static constexpr EventKind kMajorKind{EventEntryType::kError, kMajorEventId,
                                        u"BNTEventLog::Major"};
  static constexpr EventKind kInfoKind{EventEntryType::kInformation, kInfoEventId,
                                       u"BNTEventLog::Info"};
  const EventKind& kind = level == EventLevel::kFatal   ? kFatalKind
                          : level == EventLevel::kMajor ? kMajorKind
                                                        : kInfoKind;
  const BWString text = FormatLogMessage(u"%s %s", code, message);
  if (!WriteEvent(kind.type, 0, kind.id, 1, text)) {
    WriteLogLine(level, BWString(kEventFailedText), code, BWString(kind.failure_label), channel);
  }
  WriteLogLine(level, message, code, label, channel);
}

void BNTEventLog::WriteLogLine(EventLevel level, const BWString& message, const BWString& label,
                               const BWString& code, int32_t channel) {
  switch (level) {
    case EventLevel::kFatal:
      BLog::Fatal(message, label, code, channel);
      return;
    case EventLevel::kMajor:
      BLog::Major(message, label, code, channel);
      return;
    case EventLevel::kInfo:
      BLog::Info(message, label, code, channel);
      return;
  }
}

}  // namespace BvkStd
