// CapturingLog: for tests, a BLog that keeps every entry written to it
// (FATAL, MAJOR, MINOR, INFO and DEBUG lines, in order) and can throw from
// inside a chosen DEBUG line, to make a chosen operation fail at a chosen
// point. Thread-safe.
//
// Built with AsDefaultLog it is the process default log (where code
// without a log of its own writes) with the given DEBUG levels while it
// lives; Install does the same for a log that outlives the test. TestLog
// is one installed for the whole process.

#ifndef PQTAL_TESTING_CAPTURING_LOG_H_
#define PQTAL_TESTING_CAPTURING_LOG_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/log/log.h"
#include "platform/thread_annotations.h"

namespace pqtal::testing {

// One entry as it reached the log.
struct CapturedLine {
  std::string severity;  // "FATAL", "MAJOR", "MINOR", "INFO" or "DEBUG"
  int32_t level = 0;     // the DEBUG level; 0 on the other entries
  std::u16string label;
  std::u16string code;  // empty on DEBUG lines
  std::u16string message;

  bool IsDebug() const { return severity == "DEBUG"; }
  bool IsMajor() const { return severity == "MAJOR"; }
};

// An entry other than DEBUG (an event), in UTF-8.
struct CapturedEvent {
  std::string severity;
  std::string code;
  std::string label;
  std::string message;

  // "<code> <message>".
  std::string Text() const { return code + " " + message; }
};

// Makes a CapturingLog the process default log with DEBUG levels
// `debug_range` while it lives.
struct AsDefaultLog {
  std::u16string debug_range = u"1-9";
};

class CapturingLog : public BvkStd::BLog {
 public:
  using BvkStd::BLog::Debug;
  using BvkStd::BLog::Fatal;
  using BvkStd::BLog::Info;
  using BvkStd::BLog::Major;
  using BvkStd::BLog::Minor;

  // Keeps what is written to it; not the default log.
  CapturingLog() = default;
  explicit CapturingLog(const AsDefaultLog& as_default);
  // No longer the default log, if it still is.
  ~CapturingLog() override;
  CapturingLog(const CapturingLog&) = delete;
  CapturingLog& operator=(const CapturingLog&) = delete;

  // Makes this log the process default with DEBUG levels `debug_range`.
  void Install(const std::u16string& debug_range = u"1-9");

  // The next DEBUG line whose label is `label` and whose message starts
  // with `message_prefix` throws std::runtime_error (once).
  void ThrowAt(std::u16string label, std::u16string message_prefix);
  // Forgets every entry so far and a pending ThrowAt.
  void Clear();

  // Every entry so far, in order.
  std::vector<CapturedLine> Lines() const;

  // DEBUG lines.
  bool HasDebugLine(const std::u16string& label, const std::u16string& message_prefix) const;
  // The messages of the DEBUG lines of `label`, in UTF-8, in order.
  std::vector<std::string> DebugMessages(const std::u16string& label) const;
  // Every DEBUG line as "<label> <message>" in UTF-8, in order.
  std::vector<std::string> DebugTexts() const;
  // Whether some DEBUG line's "<label> <message>" contains `text`.
  bool Contains(const std::string& text) const;

  // Events: the entries other than DEBUG, in order; all of them, those
  // with `code`, or those of the given severities as "<code> <message>".
  std::vector<CapturedEvent> Events() const;
  std::vector<CapturedEvent> Events(const std::string& code) const;
  std::vector<std::string> EventTexts(const std::vector<std::string>& severities) const;

  void Fatal(const BvkStd::BWString& message, const BvkStd::BWString& label,
             const BvkStd::BWString& code, int32_t channel) override;
  void Major(const BvkStd::BWString& message, const BvkStd::BWString& label,
             const BvkStd::BWString& code, int32_t channel) override;
  void Minor(const BvkStd::BWString& message, const BvkStd::BWString& label,
             const BvkStd::BWString& code, int32_t channel) override;
  void Info(const BvkStd::BWString& message, const BvkStd::BWString& label,
            const BvkStd::BWString& code, int32_t channel) override;
  void Debug(const BvkStd::BWString& message, int32_t level, const BvkStd::BWString& label,
             int32_t channel) override;

 private:
  void Keep(const char* severity, const BvkStd::BWString& message, const BvkStd::BWString& label,
            const BvkStd::BWString& code);

  mutable pqtal::Mutex mutex_;
  std::vector<CapturedLine> lines_ PQTAL_GUARDED_BY(mutex_);
  std::u16string throw_label_ PQTAL_GUARDED_BY(mutex_);
  std::u16string throw_prefix_ PQTAL_GUARDED_BY(mutex_);
  bool armed_ PQTAL_GUARDED_BY(mutex_) = false;
};

// The process's shared CapturingLog, installed on first use and never
// destroyed: ORB threads may still log during static destruction.
CapturingLog& TestLog();

}  // namespace pqtal::testing

#endif  // PQTAL_TESTING_CAPTURING_LOG_H_
