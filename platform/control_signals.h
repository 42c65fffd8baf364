// ControlSignals: service control codes delivered as signals.
//
// systemd has no control channel of its own besides stop, so controls
// arrive as signals (systemctl kill -s <signal> <unit>):
//
//   SIGTERM          stop (1)         what systemctl stop sends
//   SIGUSR1          pause (2)
//   SIGUSR2          continue (3)
//   SIGHUP           interrogate (4)
//   SIGPWR           shutdown (5)
//   SIGRTMIN+n       user control 128+n, n = 0..15
//
// SIGCONT is not used for continue: systemd sends it after every SIGTERM.
//
// The object owns a pipe. InstallHandlers catches the signals above in
// every thread of the process (the handler only writes the code into the
// pipe, which is async-signal-safe); Next hands the codes to one thread in
// order of arrival. The previous dispositions come back when the object
// ends. One object at a time per process.

#ifndef PQTAL_PLATFORM_CONTROL_SIGNALS_H_
#define PQTAL_PLATFORM_CONTROL_SIGNALS_H_

#include <signal.h>

#include <cstdint>
#include <vector>

#include "platform/file.h"

namespace pqtal::platform {

inline constexpr int kUserControlSignals = 16;

// The control code a signal carries; 0 for a signal that carries none.
uint32_t ControlForSignal(int signal_number);

class ControlSignals {
 public:
  ControlSignals();
  ~ControlSignals();
  ControlSignals(const ControlSignals&) = delete;
  ControlSignals& operator=(const ControlSignals&) = delete;

  // False when the pipe could not be made.
  bool ok() const { return read_fd_ >= 0; }

  // Starts catching the signals. False (errno set) when another object
  // already catches them or a disposition cannot be set.
  bool InstallHandlers();
  // A number identifying the registration, 0 before InstallHandlers.
  uint32_t handle() const { return installed_ ? static_cast<uint32_t>(write_fd_) : 0; }

  // Waits for the next code. False once Wake has been called and the codes
  // that came before it are consumed.
  bool Next(uint32_t* control);
  // Makes Next return false after the codes already queued. Any thread.
  void Wake();

 private:
  struct SavedAction {
    int signal_number;
    struct sigaction action;
  };

  int read_fd_ = -1;
  int write_fd_ = -1;
  bool installed_ = false;
  std::vector<SavedAction> saved_;
};

// Lets writes to a peer that went away fail with EPIPE instead of ending
// the process.
void IgnoreBrokenPipe();

// Blocks SIGINT and SIGTERM in the calling thread and every thread started
// after it, and returns a descriptor that becomes readable when one of them
// arrives (invalid on failure). For a program that waits for its stop
// request in one place.
UniqueFd TakeStopSignals();

}  // namespace pqtal::platform

#endif  // PQTAL_PLATFORM_CONTROL_SIGNALS_H_
