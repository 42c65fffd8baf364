// ChildProcess with real programs: streams, environment, input, waiting
// with and without a limit, signals, and the owner's clean-up.

#include "platform/process/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/process/run_program.h"

namespace pqtal::platform {
namespace {

using std::chrono::milliseconds;

std::string Shell() { return FindProgram("sh", {"/bin", "/usr/bin"}); }

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ScratchFile {
 public:
  ScratchFile() {
    const char* base = ::getenv("TMPDIR");
    path_ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pqtal-child-XXXXXX";
    const int fd = ::mkstemp(path_.data());
    if (fd >= 0) ::close(fd);
  }
  ~ScratchFile() { ::unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(ChildProcessTest, StandardStreamsGoWhereAsked) {
  ScratchFile file;
  struct Case {
    const char* what;
    ChildStream out;
    ChildStream err;
    std::string captured_out;
    std::string captured_err;
    std::string in_file;
  };
  const Case cases[] = {
      {"both captured apart", ChildStream::Capture(), ChildStream::Capture(), "out\n", "err\n", ""},
      {"errors with the output", ChildStream::Capture(), ChildStream::SameAsOut(), "out\nerr\n", "",
       ""},
      {"output to /dev/null", ChildStream::Null(), ChildStream::Capture(), "", "err\n", ""},
      {"output to a file", ChildStream::File(file.path()), ChildStream::SameAsOut(), "", "",
       "out\nerr\n"},
      {"appended to the file", ChildStream::File(file.path(), true), ChildStream::Null(), "", "",
       "out\nerr\nout\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChildProcess child(
        {Shell(), "-c", "echo out; echo err >&2"},
        ChildOptions().WithInput(ChildStream::Null()).WithOutput(c.out).WithErrors(c.err));
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.Wait().ExitCode(), 0);
    EXPECT_EQ(child.Output(), c.captured_out);
    EXPECT_EQ(child.ErrorOutput(), c.captured_err);
    if (!c.in_file.empty()) {
      EXPECT_EQ(ReadText(file.path()), c.in_file);
    }
  }
}

TEST(ChildProcessTest, ArgumentsAndEnvironmentPassUnchanged) {
  ::setenv("PQTAL_CHILD_TEST_INHERITED", "from parent", 1);
  const std::string script =
      "printf '%s|%s|%s' \"$1\" \"$PQTAL_CHILD_TEST_OWN\" "
      "\"$PQTAL_CHILD_TEST_INHERITED\"";
  ChildProcess own({Shell(), "-c", script, "sh", "a b;$(x)"},
                   ChildOptions()
                       .WithEnvironment(std::vector<std::string>{"PQTAL_CHILD_TEST_OWN=mine"})
                       .WithOutput(ChildStream::Capture()));
  ASSERT_TRUE(own.started());
  EXPECT_EQ(own.Wait().ExitCode(), 0);
  EXPECT_EQ(own.Output(), "a b;$(x)|mine|");

  ChildProcess inherited({Shell(), "-c", script, "sh", ""},
                         ChildOptions().WithOutput(ChildStream::Capture()));
  EXPECT_EQ(inherited.Wait().ExitCode(), 0);
  EXPECT_EQ(inherited.Output(), "||from parent");
  ::unsetenv("PQTAL_CHILD_TEST_INHERITED");
}

TEST(ChildProcessTest, InputWrittenWhileItRuns) {
  ChildProcess child(
      {Shell(), "-c", "read line; echo \"got $line\"; cat"},
      ChildOptions().WithInput(ChildStream::Pipe()).WithOutput(ChildStream::Capture()));
  ASSERT_TRUE(child.started());
  EXPECT_TRUE(child.WriteInput("first\n"));
  EXPECT_TRUE(child.WriteInput(std::string(1 << 20, 'x')));  // more than a pipe holds
  child.CloseInput();
  EXPECT_EQ(child.Wait().ExitCode(), 0);
  EXPECT_EQ(child.Output(), "got first\n" + std::string(1 << 20, 'x'));

  // A child that has ended: the write fails, no SIGPIPE ends this process.
  ChildProcess gone({Shell(), "-c", "exit 3"}, ChildOptions().WithInput(ChildStream::Pipe()));
  EXPECT_EQ(gone.Wait().ExitCode(), 3);
  EXPECT_FALSE(gone.WriteInput(std::string(1 << 20, 'y')));
  ChildProcess no_pipe({Shell(), "-c", "exit 0"});
  EXPECT_FALSE(no_pipe.WriteInput("x"));
}

TEST(ChildProcessTest, WaitWithLimitSignalsAndKill) {
  ChildProcess child({Shell(), "-c", "trap 'exit 5' USR1; while :; do sleep 0.01; done"});
  ASSERT_TRUE(child.started());
  EXPECT_GT(child.pid(), 0);
  EXPECT_FALSE(child.WaitFor(milliseconds(50)).has_value());
  EXPECT_TRUE(child.running());
  ASSERT_TRUE(child.Signal(SIGUSR1));
  const std::optional<ChildStatus> status = child.WaitFor(milliseconds(10000));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 5);
  EXPECT_FALSE(child.running());
  EXPECT_FALSE(child.Signal(SIGTERM));  // nothing left to signal
  EXPECT_EQ(child.Wait().code, 5);      // the status stays

  ChildProcess killed({Shell(), "-c", "sleep 30"});
  const ChildStatus end = killed.Kill();
  EXPECT_FALSE(end.exited);
  EXPECT_EQ(end.signal, SIGKILL);
  EXPECT_EQ(end.ExitCode(), -1);
  EXPECT_EQ(end.ShellCode(), 128 + SIGKILL);

  ChildProcess terminated({Shell(), "-c", "sleep 30"});
  terminated.Signal(SIGTERM);
  EXPECT_EQ(terminated.Wait().signal, SIGTERM);
}

TEST(ChildProcessTest, OwnerKillsAndReapsARunningChild) {
  pid_t pid = -1;
  {
    ChildProcess child({Shell(), "-c", "sleep 30"});
    ASSERT_TRUE(child.started());
    pid = child.pid();
    ChildProcess moved(std::move(child));  // the new owner takes it over
    EXPECT_FALSE(child.running());
    EXPECT_EQ(moved.pid(), pid);
  }
  // Reaped: it is no child of ours any more, and no zombie remains.
  errno = 0;
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(ChildProcessTest, ProgramThatCannotStart) {
  ChildProcess missing({"/nonexistent/program"});
  EXPECT_FALSE(missing.started());
  EXPECT_EQ(missing.start_error(), ENOENT);
  EXPECT_FALSE(missing.running());
  ChildProcess empty(std::vector<std::string>{});
  EXPECT_FALSE(empty.started());
  EXPECT_EQ(empty.start_error(), EINVAL);
  ChildProcess bad_stream({Shell()}, ChildOptions().WithInput(ChildStream::Capture()));
  EXPECT_FALSE(bad_stream.started());
  EXPECT_EQ(bad_stream.start_error(), EINVAL);
}

}  // namespace
}  // namespace pqtal::platform
