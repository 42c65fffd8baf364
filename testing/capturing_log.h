// CapturingLog: for tests, a BLog that keeps the MAJOR and DEBUG lines
// written to it and can throw from inside a chosen DEBUG line, to make a
// chosen operation fail at a chosen point.
//
// Install makes it the process default log (where the request layer
// writes) with DEBUG levels 1 to 9 enabled; TestLog is one installed for
// the whole process. Thread-safe.

#ifndef PQTAL_TESTING_CAPTURING_LOG_H_
#define PQTAL_TESTING_CAPTURING_LOG_H_

#include <mutex>
#include <string>
#include <vector>

#include "common/log/log.h"

namespace pqtal::testing {

struct CapturedLine {
  bool major = false;  // false: a DEBUG line
  int32_t level = 0;   // DEBUG level
  std::u16string label;
  std::u16string code;
  std::u16string message;
};

class CapturingLog : public BvkStd::BLog {
 public:
  using BvkStd::BLog::Debug;
  using BvkStd::BLog::Major;

  // Makes this log the process default with DEBUG levels 1 to 9.
  void Install();

  // The next DEBUG line whose label is `label` and whose message starts
  // with `message_prefix` throws std::runtime_error (once).
  void ThrowAt(std::u16string label, std::u16string message_prefix);

  std::vector<CapturedLine> Lines() const;
  bool HasDebugLine(const std::u16string& label, const std::u16string& message_prefix) const;
  void Clear();

  void Major(const BvkStd::BWString& message, const BvkStd::BWString& label,
             const BvkStd::BWString& code, int32_t channel) override;
  void Debug(const BvkStd::BWString& message, int32_t level, const BvkStd::BWString& label,
             int32_t channel) override;

 private:
  mutable std::mutex mutex_;
  std::vector<CapturedLine> lines_;
  std::u16string throw_label_;
  std::u16string throw_prefix_;
  bool armed_ = false;
};

// A CapturingLog that is the process default log (DEBUG levels 1 to 9)
// while it lives. It also keeps, in order and as "<code> <message>", the
// entries a subclass passes to Keep from the levels it overrides.
class EventCapturingLog : public CapturingLog {
 public:
  EventCapturingLog();
  ~EventCapturingLog() override;

  std::vector<std::string> Events() const;
  // Clears the lines and the events.
  void ClearAll();

 protected:
  void Keep(const BvkStd::BWString& code, const BvkStd::BWString& message);

 private:
  mutable std::mutex events_mutex_;
  std::vector<std::string> events_;
};

// The process's shared CapturingLog, installed on first use and never
// destroyed: ORB threads may still log during static destruction.
CapturingLog& TestLog();

}  // namespace pqtal::testing

#endif  // PQTAL_TESTING_CAPTURING_LOG_H_
