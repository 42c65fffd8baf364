// CapturingLog: for tests, a BLog that keeps the MAJOR and DEBUG lines
// written to it and can throw from inside a chosen DEBUG line, to make a
// chosen operation fail at a chosen point.
//
// Install makes it the process default log (where the request layer
// writes) with DEBUG levels 1 to 9 enabled. Thread-safe.

#ifndef PQTAL_SERVER_REQUEST_CAPTURING_LOG_H_
#define PQTAL_SERVER_REQUEST_CAPTURING_LOG_H_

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

}  // namespace pqtal::testing

#endif  // PQTAL_SERVER_REQUEST_CAPTURING_LOG_H_
