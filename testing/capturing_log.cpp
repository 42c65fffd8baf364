#include "testing/capturing_log.h"

#include <algorithm>
#include <stdexcept>

namespace pqtal::testing {

namespace {

bool StartsWith(const std::u16string& text, const std::u16string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string Utf8(const std::u16string& text) { return BvkStd::BWString(text).ToUTF8(); }

CapturedEvent ToEvent(const CapturedLine& line) {
  return CapturedEvent{line.severity, Utf8(line.code), Utf8(line.label), Utf8(line.message)};
}

}  // namespace

CapturingLog::CapturingLog(const AsDefaultLog& as_default) { Install(as_default.debug_range); }

CapturingLog::~CapturingLog() {
  if (BvkStd::BLog::GetDefault() == this) BvkStd::BLog::SetDefault(nullptr);
}

void CapturingLog::Install(const std::u16string& debug_range) {
  SetRange(BvkStd::BWString(debug_range));
  BvkStd::BLog::SetDefault(this);
}

void CapturingLog::ThrowAt(std::u16string label, std::u16string message_prefix) {
  pqtal::MutexLock hold(mutex_);
  throw_label_ = std::move(label);
  throw_prefix_ = std::move(message_prefix);
  armed_ = true;
}

void CapturingLog::Clear() {
  pqtal::MutexLock hold(mutex_);
  lines_.clear();
  armed_ = false;
}

std::vector<CapturedLine> CapturingLog::Lines() const {
  pqtal::MutexLock hold(mutex_);
  return lines_;
}

bool CapturingLog::HasDebugLine(const std::u16string& label,
                                const std::u16string& message_prefix) const {
  pqtal::MutexLock hold(mutex_);
  return std::any_of(lines_.begin(), lines_.end(), [&](const CapturedLine& line) {
    return line.IsDebug() && line.label == label && StartsWith(line.message, message_prefix);
  });
}

std::vector<std::string> CapturingLog::DebugMessages(const std::u16string& label) const {
  std::vector<std::string> found;
  for (const CapturedLine& line : Lines()) {
    if (line.IsDebug() && line.label == label) found.push_back(Utf8(line.message));
  }
  return found;
}

std::vector<std::string> CapturingLog::DebugTexts() const {
  std::vector<std::string> texts;
  for (const CapturedLine& line : Lines()) {
    if (line.IsDebug()) texts.push_back(Utf8(line.label) + " " + Utf8(line.message));
  }
  return texts;
}

bool CapturingLog::Contains(const std::string& text) const {
  const std::vector<std::string> texts = DebugTexts();
  return std::any_of(texts.begin(), texts.end(), [&text](const std::string& line) {
    return line.find(text) != std::string::npos;
  });
}

std::vector<CapturedEvent> CapturingLog::Events() const {
  std::vector<CapturedEvent> events;
  for (const CapturedLine& line : Lines()) {
    if (!line.IsDebug()) events.push_back(ToEvent(line));
  }
  return events;
}

std::vector<CapturedEvent> CapturingLog::Events(const std::string& code) const {
  std::vector<CapturedEvent> events;
  for (CapturedEvent& event : Events()) {
    if (event.code == code) events.push_back(std::move(event));
  }
  return events;
}

std::vector<std::string> CapturingLog::EventTexts(
    const std::vector<std::string>& severities) const {
  std::vector<std::string> texts;
  for (const CapturedEvent& event : Events()) {
    if (std::find(severities.begin(), severities.end(), event.severity) != severities.end()) {
      texts.push_back(event.Text());
    }
  }
  return texts;
}

void CapturingLog::Keep(const char* severity, const BvkStd::BWString& message,
                        const BvkStd::BWString& label, const BvkStd::BWString& code) {
  pqtal::MutexLock hold(mutex_);
  lines_.push_back(CapturedLine{severity, 0, label.str(), code.str(), message.str()});
}

void CapturingLog::Fatal(const BvkStd::BWString& message, const BvkStd::BWString& label,
                         const BvkStd::BWString& code, int32_t) {
  Keep("FATAL", message, label, code);
}

void CapturingLog::Major(const BvkStd::BWString& message, const BvkStd::BWString& label,
                         const BvkStd::BWString& code, int32_t) {
  Keep("MAJOR", message, label, code);
}

void CapturingLog::Minor(const BvkStd::BWString& message, const BvkStd::BWString& label,
                         const BvkStd::BWString& code, int32_t) {
  Keep("MINOR", message, label, code);
}

void CapturingLog::Info(const BvkStd::BWString& message, const BvkStd::BWString& label,
                        const BvkStd::BWString& code, int32_t) {
  Keep("INFO", message, label, code);
}

void CapturingLog::Debug(const BvkStd::BWString& message, int32_t level,
                         const BvkStd::BWString& label, int32_t) {
  pqtal::MutexLock hold(mutex_);
  lines_.push_back(CapturedLine{"DEBUG", level, label.str(), u"", message.str()});
  if (armed_ && label.str() == throw_label_ && StartsWith(message.str(), throw_prefix_)) {
    armed_ = false;
    throw std::runtime_error("injected failure");
  }
}

CapturingLog& TestLog() {
  // Never destroyed: ORB threads may still log during static destruction.
  static CapturingLog* const log = [] {
    auto* created = new CapturingLog();
    created->Install();
    return created;
  }();
  return *log;
}

}  // namespace pqtal::testing
