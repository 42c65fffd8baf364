// The debugger output channel: diagnostic text meant for a developer
// watching the process, not for the log files.
//
// On this platform the channel is the standard error stream, and it is off
// unless the environment variable PQTAL_DEBUG_OUTPUT is set to a non-empty
// value other than "0" when the process first uses the channel (for example
// PQTAL_DEBUG_OUTPUT=1). A program may switch it on or off explicitly with
// SetDebugOutputEnabled, which wins over the environment.
//
// Each call hands its text to the kernel in one write(), so texts of several
// threads or processes sharing stderr do not interleave. The text is passed
// through unchanged (callers end their lines with "\n"). Thread-safe.

#ifndef PQTAL_PLATFORM_DEBUG_OUTPUT_H_
#define PQTAL_PLATFORM_DEBUG_OUTPUT_H_

#include <string_view>

namespace pqtal::platform {

// The name of the environment variable that enables the channel.
inline constexpr const char kDebugOutputVariable[] = "PQTAL_DEBUG_OUTPUT";

// True when text sent to the channel reaches stderr. Cheap: the environment
// is read once.
bool DebugOutputEnabled();

// Overrides the environment for the rest of the process.
void SetDebugOutputEnabled(bool enabled);

// Writes `text` (narrow text, already in the ANSI code page) to the channel
// when it is enabled; does nothing otherwise.
void OutputDebugText(std::string_view text);

// Writes `text` to standard error whether or not the channel is enabled,
// in one write (for start-up failures a console user must see).
void WriteStandardError(std::string_view text);

}  // namespace pqtal::platform

#endif  // PQTAL_PLATFORM_DEBUG_OUTPUT_H_
