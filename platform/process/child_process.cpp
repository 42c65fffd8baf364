#include "platform/process/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace pqtal::platform {
namespace {

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

std::vector<char*> NullTerminated(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

ChildStatus StatusOf(int wait_status) {
  ChildStatus status;
  if (WIFEXITED(wait_status)) {
    status.exited = true;
    status.code = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    status.signal = WTERMSIG(wait_status);
  }
  return status;
}

std::string ReadWhole(const UniqueFd& fd) {
  std::string text;
  if (!fd.valid()) return text;
  char buffer[8192];
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(fd.get(), buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    offset += got;
  }
  return text;
}

// Sets up one output stream (`target` STDOUT_FILENO or STDERR_FILENO);
// false with errno set when it cannot.
bool AddOutput(const ChildStream& stream, int target, SpawnActions* actions, UniqueFd* capture) {
  switch (stream.kind) {
    case ChildStream::Kind::kInherit:
      return true;
    case ChildStream::Kind::kNull:
      return posix_spawn_file_actions_addopen(actions->get(), target, "/dev/null", O_WRONLY, 0) ==
             0;
    case ChildStream::Kind::kFile: {
      const int flags = O_WRONLY | O_CREAT | (stream.append ? O_APPEND : O_TRUNC);
      return posix_spawn_file_actions_addopen(actions->get(), target, stream.path.c_str(), flags,
                                              0600) == 0;
    }
    case ChildStream::Kind::kCapture:
      capture->Reset(::memfd_create("child-output", MFD_CLOEXEC));
      if (!capture->valid()) return false;
      return posix_spawn_file_actions_adddup2(actions->get(), capture->get(), target) == 0;
    case ChildStream::Kind::kSameAsOut:
      if (target != STDERR_FILENO) break;
      return posix_spawn_file_actions_adddup2(actions->get(), STDOUT_FILENO, STDERR_FILENO) == 0;
    case ChildStream::Kind::kPipe:
      break;
  }
  errno = EINVAL;
  return false;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options) {
  if (argv.empty()) {
    start_error_ = EINVAL;
    return;
  }
  SpawnActions actions;
  UniqueFd input_child;
  switch (options.in.kind) {
    case ChildStream::Kind::kInherit:
      break;
    case ChildStream::Kind::kNull:
      posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
      break;
    case ChildStream::Kind::kFile:
      posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, options.in.path.c_str(),
                                       O_RDONLY, 0);
      break;
    case ChildStream::Kind::kPipe: {
      // A socket rather than a pipe: writing to a child that has ended
      // then fails with EPIPE (MSG_NOSIGNAL) instead of signalling us.
      int pair[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        start_error_ = errno;
        return;
      }
      input_.Reset(pair[0]);
      input_child.Reset(pair[1]);
      ::shutdown(input_.get(), SHUT_RD);
      posix_spawn_file_actions_adddup2(actions.get(), input_child.get(), STDIN_FILENO);
      break;
    }
    case ChildStream::Kind::kCapture:
    case ChildStream::Kind::kSameAsOut:
      start_error_ = EINVAL;
      return;
  }
  if (!AddOutput(options.out, STDOUT_FILENO, &actions, &out_capture_) ||
      !AddOutput(options.err, STDERR_FILENO, &actions, &err_capture_)) {
    start_error_ = errno;
    Reset();
    return;
  }

  std::vector<char*> args = NullTerminated(argv);
  std::vector<char*> env;
  char** envp = environ;
  if (options.environment) {
    env = NullTerminated(*options.environment);
    envp = env.data();
  }
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0], actions.get(), nullptr, args.data(), envp);
  if (rc != 0) {
    start_error_ = rc;
    Reset();
    return;
  }
  started_ = true;
  pid_ = pid;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : started_(other.started_),
      start_error_(other.start_error_),
      pid_(other.pid_),
      status_(other.status_),
      input_(std::move(other.input_)),
      out_capture_(std::move(other.out_capture_)),
      err_capture_(std::move(other.err_capture_)) {
  other.pid_ = -1;
  other.started_ = false;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (running()) Kill();
    started_ = other.started_;
    start_error_ = other.start_error_;
    pid_ = other.pid_;
    status_ = other.status_;
    input_ = std::move(other.input_);
    out_capture_ = std::move(other.out_capture_);
    err_capture_ = std::move(other.err_capture_);
    other.pid_ = -1;
    other.started_ = false;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (running()) Kill();
}

void ChildProcess::Reset() {
  input_.Reset();
  out_capture_.Reset();
  err_capture_.Reset();
}

bool ChildProcess::Signal(int signal) const { return running() && ::kill(pid_, signal) == 0; }

ChildStatus ChildProcess::Wait() {
  if (!running()) return status_.value_or(ChildStatus{});
  int wait_status = 0;
  while (::waitpid(pid_, &wait_status, 0) < 0) {
    if (errno != EINTR) {
      pid_ = -1;
      status_ = ChildStatus{};
      return *status_;
    }
  }
  pid_ = -1;
  status_ = StatusOf(wait_status);
  return *status_;
}

std::optional<ChildStatus> ChildProcess::WaitFor(std::chrono::milliseconds limit) {
  if (!running()) return status_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int wait_status = 0;
    const pid_t done = ::waitpid(pid_, &wait_status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      status_ = StatusOf(wait_status);
      return status_;
    }
    if (done < 0 && errno != EINTR) {
      pid_ = -1;
      status_ = ChildStatus{};
      return status_;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

ChildStatus ChildProcess::Kill() {
  if (!running()) return status_.value_or(ChildStatus{});
  ::kill(pid_, SIGKILL);
  return Wait();
}

bool ChildProcess::WriteInput(std::string_view data) {
  if (!input_.valid()) return false;
  while (!data.empty()) {
    const ssize_t sent = ::send(input_.get(), data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

void ChildProcess::CloseInput() { input_.Reset(); }

std::string ChildProcess::Output() const { return ReadWhole(out_capture_); }

std::string ChildProcess::ErrorOutput() const { return ReadWhole(err_capture_); }

}  // namespace pqtal::platform
