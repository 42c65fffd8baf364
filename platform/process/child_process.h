// ChildProcess: a program started as a child with an argument vector (never
// through a shell), an optional environment of its own, and a choice for
// each standard stream. The owner waits for it (with or without a time
// limit), signals or kills it; a child still running when its owner goes
// is killed and reaped, so no test or tool leaves one behind.
//
//   ChildProcess child({"/usr/bin/slapd", "-d", "0"},
//                      ChildOptions().WithOutput(ChildStream::Capture())
//                                    .WithErrors(ChildStream::SameAsOut()));
//   if (!child.started()) ... child.start_error() ...
//   std::optional<ChildStatus> status = child.WaitFor(std::chrono::seconds(5));
//
// Captured output goes to an anonymous memory file, so a child never blocks
// on a full pipe however much it writes and however late it is read.

#ifndef PQTAL_PLATFORM_PROCESS_CHILD_PROCESS_H_
#define PQTAL_PLATFORM_PROCESS_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file.h"

namespace pqtal::platform {

// Where one standard stream of the child comes from or goes to.
struct ChildStream {
  enum class Kind {
    kInherit,    // this process's own stream
    kNull,       // /dev/null
    kFile,       // `path`, created with mode 0600 (truncated, or appended to)
    kCapture,    // kept in memory; read with ChildProcess::Output/ErrorOutput
    kPipe,       // standard input only: written with ChildProcess::WriteInput
    kSameAsOut,  // standard error only: wherever standard output goes
  };
  Kind kind = Kind::kInherit;
  std::string path;
  bool append = false;

  static ChildStream Inherit() { return {}; }
  static ChildStream Null() { return {Kind::kNull, {}, false}; }
  static ChildStream File(std::string path, bool append = false) {
    return {Kind::kFile, std::move(path), append};
  }
  static ChildStream Capture() { return {Kind::kCapture, {}, false}; }
  static ChildStream Pipe() { return {Kind::kPipe, {}, false}; }
  static ChildStream SameAsOut() { return {Kind::kSameAsOut, {}, false}; }
};

// What a child starts with; each stream this process's own unless set.
//
//   ChildOptions().WithInput(ChildStream::Pipe()).WithOutput(ChildStream::Capture())
struct ChildOptions {
  // "NAME=value" entries; unset: this process's environment.
  std::optional<std::vector<std::string>> environment;
  ChildStream in;
  ChildStream out;
  ChildStream err;

  ChildOptions& WithEnvironment(std::vector<std::string> entries) {
    environment = std::move(entries);
    return *this;
  }
  ChildOptions& WithInput(ChildStream stream) {
    in = std::move(stream);
    return *this;
  }
  ChildOptions& WithOutput(ChildStream stream) {
    out = std::move(stream);
    return *this;
  }
  ChildOptions& WithErrors(ChildStream stream) {
    err = std::move(stream);
    return *this;
  }
};

// How a child ended.
struct ChildStatus {
  bool exited = false;  // false: ended by a signal
  int code = -1;        // the exit code, when it exited
  int signal = 0;       // the signal that ended it, when it did not

  // The exit code, or -1 when a signal ended it.
  int ExitCode() const { return exited ? code : -1; }
  // The exit code, or 128 + the signal, as a shell reports it.
  int ShellCode() const { return exited ? code : 128 + signal; }
};

class ChildProcess {
 public:
  // No child.
  ChildProcess() = default;
  // Starts argv[0] (a path). When it cannot start, started() is false and
  // start_error() tells why (an errno value).
  explicit ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options = {});
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills and reaps a child still running.
  ~ChildProcess();

  bool started() const { return started_; }
  int start_error() const { return start_error_; }
  pid_t pid() const { return pid_; }
  // Started and not yet waited for.
  bool running() const { return pid_ > 0; }

  // Sends `signal`; false when there is no running child or it fails.
  bool Signal(int signal) const;
  // Waits for the child to end.
  ChildStatus Wait();
  // Waits at most `limit`; nothing when it is still running then.
  std::optional<ChildStatus> WaitFor(std::chrono::milliseconds limit);
  // Kills the child (SIGKILL) and reaps it.
  ChildStatus Kill();
  // The status once waited for.
  const std::optional<ChildStatus>& status() const { return status_; }

  // Writes all of `data` to the child's standard input (ChildStream::Pipe);
  // false when it cannot (the child has closed it or ended). Never raises
  // SIGPIPE.
  bool WriteInput(std::string_view data);
  // Closes the child's standard input: it reads end of file.
  void CloseInput();

  // What the child has written so far to a captured standard output or
  // standard error.
  std::string Output() const;
  std::string ErrorOutput() const;

 private:
  void Reset();

  bool started_ = false;
  int start_error_ = 0;
  pid_t pid_ = -1;
  std::optional<ChildStatus> status_;
  UniqueFd input_;
  UniqueFd out_capture_;
  UniqueFd err_capture_;
};

}  // namespace pqtal::platform

#endif  // PQTAL_PLATFORM_PROCESS_CHILD_PROCESS_H_
