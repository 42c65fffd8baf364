#include "platform/process/run_program.h"

#include "platform/file.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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

bool MakePipe(UniqueFd* read_end, UniqueFd* write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end->Reset(fds[0]);
  write_end->Reset(fds[1]);
  return true;
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv, std::string_view input) {
  ProgramResult result;
  if (argv.empty()) {
    result.start_error = EINVAL;
    return result;
  }
  // Standard input is a socket so that writing to a program that has ended
  // gives EPIPE (MSG_NOSIGNAL) instead of a signal to this process.
  int in_pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0) {
    result.start_error = errno;
    return result;
  }
  UniqueFd in_parent(in_pair[0]), in_child(in_pair[1]);
  UniqueFd out_read, out_write, err_read, err_write;
  if (!MakePipe(&out_read, &out_write) || !MakePipe(&err_read, &err_write)) {
    result.start_error = errno;
    return result;
  }

  SpawnActions actions;
  posix_spawn_file_actions_adddup2(actions.get(), in_child.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), err_write.get(), STDERR_FILENO);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0], actions.get(), nullptr, args.data(), environ);
  in_child.Close();
  out_write.Close();
  err_write.Close();
  if (rc != 0) {
    result.start_error = rc;
    return result;
  }
  result.started = true;

  size_t written = 0;
  if (input.empty()) ::shutdown(in_parent.get(), SHUT_WR);
  bool out_open = true, err_open = true, in_open = !input.empty();
  char buffer[4096];
  while (out_open || err_open) {
    pollfd fds[3];
    nfds_t n = 0;
    int out_index = -1, err_index = -1, in_index = -1;
    if (out_open) { out_index = static_cast<int>(n); fds[n++] = {out_read.get(), POLLIN, 0}; }
    if (err_open) { err_index = static_cast<int>(n); fds[n++] = {err_read.get(), POLLIN, 0}; }
    if (in_open) { in_index = static_cast<int>(n); fds[n++] = {in_parent.get(), POLLOUT, 0}; }
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto drain = [&](int index, const UniqueFd& fd, std::string* into, bool* open) {
      if (index < 0 || fds[index].revents == 0) return;
      const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
      if (got > 0) {
        into->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        *open = false;
      }
    };
    drain(out_index, out_read, &result.out, &out_open);
    drain(err_index, err_read, &result.err, &err_open);
    if (in_index >= 0 && fds[in_index].revents != 0) {
      const ssize_t sent = ::send(in_parent.get(), input.data() + written, input.size() - written,
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) written += static_cast<size_t>(sent);
      if ((sent < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) {
        in_open = false;
        ::shutdown(in_parent.get(), SHUT_WR);
      }
    }
  }
  in_parent.Close();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return result;
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string FindProgram(std::string_view name, const std::vector<std::string>& directories) {
  for (const std::string& dir : directories) {
    std::string path = dir + "/" + std::string(name);
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

}  // namespace pqtal::platform
