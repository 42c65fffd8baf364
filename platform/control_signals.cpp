#include "platform/control_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace pqtal::platform {
namespace {

// Read by the signal handler; lock-free atomics are async-signal-safe.
std::atomic<int> g_control_write_fd{-1};
std::atomic<int> g_first_user_signal{0};

constexpr uint32_t kWakeCode = 0;  // no control has code 0
constexpr int kPollSliceMs = 100;

uint32_t MapSignal(int signal_number, int first_user_signal) {
  switch (signal_number) {
    case SIGTERM: return 1;
    case SIGUSR1: return 2;
    case SIGUSR2: return 3;
    case SIGHUP: return 4;
    case SIGPWR: return 5;
    default: break;
  }
  if (signal_number >= first_user_signal &&
      signal_number < first_user_signal + kUserControlSignals) {
    return 128 + static_cast<uint32_t>(signal_number - first_user_signal);
  }
  return 0;
}

void OnControlSignal(int signal_number) {
  const int saved_errno = errno;
  const uint32_t control = MapSignal(signal_number, g_first_user_signal.load());
  const int fd = g_control_write_fd.load();
  if (control != 0 && fd >= 0) {
    // A full pipe loses the code rather than blocking inside a handler.
    ssize_t ignored = write(fd, &control, sizeof control);
    (void)ignored;
  }
  errno = saved_errno;
}

std::vector<int> CaughtSignals() {
  std::vector<int> signals = {SIGTERM, SIGUSR1, SIGUSR2, SIGHUP, SIGPWR};
  for (int n = 0; n < kUserControlSignals; ++n) signals.push_back(SIGRTMIN + n);
  return signals;
}

}  // namespace

uint32_t ControlForSignal(int signal_number) { return MapSignal(signal_number, SIGRTMIN); }

ControlSignals::ControlSignals() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  fcntl(write_fd_, F_SETFL, O_NONBLOCK);
}

ControlSignals::~ControlSignals() {
  if (installed_) {
    for (const SavedAction& saved : saved_) sigaction(saved.signal_number, &saved.action, nullptr);
    g_control_write_fd.store(-1);
  }
  if (read_fd_ >= 0) close(read_fd_);
  if (write_fd_ >= 0) close(write_fd_);
}

bool ControlSignals::InstallHandlers() {
  if (!ok()) return false;
  int expected = -1;
  if (!g_control_write_fd.compare_exchange_strong(expected, write_fd_)) {
    errno = EBUSY;
    return false;
  }
  g_first_user_signal.store(SIGRTMIN);
  struct sigaction action = {};
  action.sa_handler = OnControlSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : CaughtSignals()) {
    SavedAction saved{signal_number, {}};
    if (sigaction(signal_number, &action, &saved.action) != 0) {
      const int error = errno;
      for (const SavedAction& done : saved_) sigaction(done.signal_number, &done.action, nullptr);
      saved_.clear();
      g_control_write_fd.store(-1);
      errno = error;
      return false;
    }
    saved_.push_back(saved);
  }
  installed_ = true;
  return true;
}

bool ControlSignals::Next(uint32_t* control) {
  for (;;) {
    // Waits in short slices: a runtime that defers signal handlers until
    // the thread leaves a system call (ThreadSanitizer does) would
    // otherwise never run the handler that writes the awaited code.
    struct pollfd readable = {read_fd_, POLLIN, 0};
    const int ready = poll(&readable, 1, kPollSliceMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    uint32_t code = kWakeCode;
    const ssize_t got = read(read_fd_, &code, sizeof code);
    if (got == static_cast<ssize_t>(sizeof code)) {
      if (code == kWakeCode) return false;
      *control = code;
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    return false;  // the pipe failed: nothing more can arrive
  }
}

void ControlSignals::Wake() {
  const uint32_t code = kWakeCode;
  struct pollfd writable = {write_fd_, POLLOUT, 0};
  // The write end is non-blocking for the handler's sake; wait for room.
  while (write(write_fd_, &code, sizeof code) < 0 && (errno == EAGAIN || errno == EINTR)) {
    poll(&writable, 1, 100);
  }
}

void IgnoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

UniqueFd TakeStopSignals() {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  if (pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr) != 0) return UniqueFd();
  return UniqueFd(::signalfd(-1, &stop_signals, SFD_CLOEXEC));
}

}  // namespace pqtal::platform
