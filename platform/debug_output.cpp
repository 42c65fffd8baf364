#include "platform/debug_output.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file.h"

namespace pqtal::platform {
namespace {

enum State : int { kUnknown = -1, kOff = 0, kOn = 1 };

std::atomic<int> g_state{kUnknown};

int StateFromEnvironment() {
  const char* value = std::getenv(kDebugOutputVariable);
  if (value == nullptr || value[0] == '\0' || std::strcmp(value, "0") == 0) return kOff;
  return kOn;
}

}  // namespace

bool DebugOutputEnabled() {
  int state = g_state.load(std::memory_order_acquire);
  if (state == kUnknown) {
    // Two threads may both read the environment; they get the same answer,
    // and an explicit SetDebugOutputEnabled in between is not overwritten.
    int expected = kUnknown;
    const int from_environment = StateFromEnvironment();
    g_state.compare_exchange_strong(expected, from_environment, std::memory_order_acq_rel);
    state = g_state.load(std::memory_order_acquire);
  }
  return state == kOn;
}

void SetDebugOutputEnabled(bool enabled) {
  g_state.store(enabled ? kOn : kOff, std::memory_order_release);
}

void OutputDebugText(std::string_view text) {
  if (text.empty() || !DebugOutputEnabled()) return;
  // One write() per text keeps concurrent texts apart; WriteAll only goes
  // on after an interrupted or partial write. A failing stderr has nowhere
  // to be reported.
  WriteStandardError(text);
}

void WriteStandardError(std::string_view text) {
  if (!text.empty()) WriteAll(STDERR_FILENO, text);
}

}  // namespace pqtal::platform
