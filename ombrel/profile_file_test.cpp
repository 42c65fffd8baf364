// Profile-file rules on real text and a real file.

#include "ombrel/profile_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/file.h"

namespace ombrel {
namespace {

TEST(ProfileFileTest, NamesMatchWithoutCaseAndTheFirstOccurrenceCounts) {
  ProfileFile file;
  file.Parse(
      "; uninstall list\r\n"
      "[Shares]\r\n"
      "Share1 = agent1\r\n"
      "  share2=\"agent two\"  \r\n"
      "SHARE1=ignored\r\n"
      "# comment\n"
      "Other='x'\n"
      "[services]\n"
      "Svc1=PQTalSvr\n"
      "[SHARES]\n"
      "Share3=late\n");
  EXPECT_EQ(file.EntryNames("shares"), (std::vector<std::string>{"Share1", "share2", "Other"}));
  std::string value;
  ASSERT_TRUE(file.Value("SHARES", "SHARE2", &value));
  EXPECT_EQ(value, "agent two");
  ASSERT_TRUE(file.Value("Shares", "share1", &value));
  EXPECT_EQ(value, "agent1");
  ASSERT_TRUE(file.Value("Shares", "Other", &value));
  EXPECT_EQ(value, "x");
  ASSERT_TRUE(file.Value("Services", "svc1", &value));
  EXPECT_EQ(value, "PQTalSvr");
  EXPECT_FALSE(file.Value("Shares", "Share3", &value));
  EXPECT_FALSE(file.Value("Missing", "Share1", &value));
  EXPECT_TRUE(file.EntryNames("Missing").empty());
}

TEST(ProfileFileTest, LoadsAFileAndReportsAMissingOne) {
  char pattern[] = "/tmp/pqtal_profile_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/service.ini";
  ASSERT_TRUE(pqtal::platform::OverwriteFile(path, "[Services]\nA=Svc A ; the first\n", 0600));
  ProfileFile file;
  int error = 0;
  ASSERT_TRUE(file.Load(path, &error));
  std::string value;
  ASSERT_TRUE(file.Value("services", "a", &value));
  EXPECT_EQ(value, "Svc A");
  EXPECT_FALSE(file.Load(std::string(pattern) + "/missing.ini", &error));
  EXPECT_EQ(error, ENOENT);
  pqtal::platform::RemoveFile(path);
  ::rmdir(pattern);
}

}  // namespace
}  // namespace ombrel
