#include "testing/capturing_log.h"

#include <stdexcept>

namespace pqtal::testing {

namespace {

bool StartsWith(const std::u16string& text, const std::u16string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

void CapturingLog::Install() {
  SetRange(u"1-9");
  BvkStd::BLog::SetDefault(this);
}

void CapturingLog::ThrowAt(std::u16string label, std::u16string message_prefix) {
  std::lock_guard<std::mutex> hold(mutex_);
  throw_label_ = std::move(label);
  throw_prefix_ = std::move(message_prefix);
  armed_ = true;
}

std::vector<CapturedLine> CapturingLog::Lines() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return lines_;
}

bool CapturingLog::HasDebugLine(const std::u16string& label,
                                const std::u16string& message_prefix) const {
  std::lock_guard<std::mutex> hold(mutex_);
  for (const CapturedLine& line : lines_) {
    if (!line.major && line.label == label && StartsWith(line.message, message_prefix)) {
      return true;
    }
  }
  return false;
}

void CapturingLog::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  lines_.clear();
  armed_ = false;
}

void CapturingLog::Major(const BvkStd::BWString& message, const BvkStd::BWString& label,
                         const BvkStd::BWString& code, int32_t) {
  std::lock_guard<std::mutex> hold(mutex_);
  lines_.push_back(CapturedLine{true, 0, label, code, message});
}

void CapturingLog::Debug(const BvkStd::BWString& message, int32_t level,
                         const BvkStd::BWString& label, int32_t) {
  std::lock_guard<std::mutex> hold(mutex_);
  lines_.push_back(CapturedLine{false, level, label, u"", message});
  if (armed_ && label.str() == throw_label_ && StartsWith(message, throw_prefix_)) {
    armed_ = false;
    throw std::runtime_error("injected failure");
  }
}

EventCapturingLog::EventCapturingLog() { Install(); }

EventCapturingLog::~EventCapturingLog() { BvkStd::BLog::SetDefault(nullptr); }

std::vector<std::string> EventCapturingLog::Events() const {
  std::lock_guard<std::mutex> hold(events_mutex_);
  return events_;
}

void EventCapturingLog::ClearAll() {
  Clear();
  std::lock_guard<std::mutex> hold(events_mutex_);
  events_.clear();
}

void EventCapturingLog::Keep(const BvkStd::BWString& code, const BvkStd::BWString& message) {
  std::lock_guard<std::mutex> hold(events_mutex_);
  events_.push_back(std::string(code.ToUTF8()) + " " + message.ToUTF8());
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
