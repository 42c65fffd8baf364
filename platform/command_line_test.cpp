// ReadCommandLine: the process's own arguments, and a file in the kernel's
// zero-separated form.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/process.h"

namespace pqtal::platform {
namespace {

TEST(ReadCommandLineTest, ReadsTheOwnCommandLine) {
  std::vector<std::string> arguments;
  ASSERT_TRUE(ReadCommandLine(&arguments));
  ASSERT_FALSE(arguments.empty());
  EXPECT_NE(arguments[0].find("pqtal_platform_file_test"), std::string::npos) << arguments[0];
}

TEST(ReadCommandLineTest, SplitsAtZeroBytesAndKeepsEmptyArguments) {
  char pattern[] = "/tmp/pqtal_cmdline_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string file = std::string(pattern) + "/cmdline";
  ASSERT_TRUE(OverwriteFile(file, std::string("uninst\0-c\0\0/opt/a b/bin\0", 23), 0600));
  std::vector<std::string> arguments;
  ASSERT_TRUE(ReadCommandLine(&arguments, file));
  EXPECT_EQ(arguments, (std::vector<std::string>{"uninst", "-c", "", "/opt/a b/bin"}));
  EXPECT_FALSE(ReadCommandLine(&arguments, std::string(pattern) + "/missing"));
  EXPECT_TRUE(arguments.empty());
  RemoveFile(file);
  ::rmdir(pattern);
}

}  // namespace
}  // namespace pqtal::platform
