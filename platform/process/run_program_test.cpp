// RunProgram with real programs: arguments pass unchanged (no shell), input
// reaches standard input, output and exit status come back.

#include "platform/process/run_program.h"

#include <gtest/gtest.h>

#include <string>

namespace pqtal::platform {
namespace {

TEST(RunProgramTest, ArgumentsInputOutputAndStatus) {
  const std::string sh = FindProgram("sh", {"/bin", "/usr/bin"});
  ASSERT_FALSE(sh.empty());
  // The argument with shell syntax reaches the program as one word.
  ProgramResult r = RunProgram({sh, "-c", "printf '%s|' \"$1\"; cat; echo err >&2; exit 7", "sh",
                                "a b;$(x)"},
                               "line one\nline two\n");
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.out, "a b;$(x)|line one\nline two\n");
  EXPECT_EQ(r.err, "err\n");
}

TEST(RunProgramTest, LargeInputToAProgramThatDoesNotReadIt) {
  const std::string sh = FindProgram("sh", {"/bin", "/usr/bin"});
  // The program ends without reading; the writer must not block or die.
  ProgramResult r = RunProgram({sh, "-c", "exit 0"}, std::string(1 << 20, 'x'));
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0);
  // A program whose output exceeds a pipe's buffer while its input is
  // still being written.
  r = RunProgram({sh, "-c", "cat"}, std::string(1 << 20, 'y'));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.size(), 1u << 20);
}

TEST(RunProgramTest, MissingProgram) {
  ProgramResult r = RunProgram({"/nonexistent/program"});
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.start_error, 0);
  EXPECT_TRUE(FindProgram("no-such-program-here").empty());
  EXPECT_FALSE(RunProgram({}).started);
}

TEST(RunProgramTest, SignalledProgram) {
  const std::string sh = FindProgram("sh", {"/bin", "/usr/bin"});
  ProgramResult r = RunProgram({sh, "-c", "kill -KILL $$"});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, -1);
}

}  // namespace
}  // namespace pqtal::platform
