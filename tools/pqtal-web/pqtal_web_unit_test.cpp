// The parts of pqtal-web that need no server: the user file, the password
// hashes, the sessions and the date filter.

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/log_test_util.h"
#include "tools/pqtal-web/sessions.h"
#include "tools/pqtal-web/users.h"
#include "tools/pqtal-web/web_app.h"

namespace pqtal::web {
namespace {

using BvkStd::testing::ReadFile;
using BvkStd::testing::ScratchDir;
using BvkStd::testing::WriteFile;

TEST(UserFileTest, AddsUsersOwnerOnlyWithYescryptHashesAndVerifiesThem) {
  ScratchDir dir;
  const std::string path = dir / "users";
  std::string error;
  ASSERT_TRUE(UserFile::SetPassword(path, "anna", "first secret", &error)) << error;
  ASSERT_TRUE(UserFile::SetPassword(path, "bo.b-2_x", "other", &error)) << error;
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const std::string contents = ReadFile(path);
  EXPECT_EQ(contents.find("first secret"), std::string::npos);
  EXPECT_NE(contents.find("anna:$y$"), std::string::npos);

  UserFile users;
  ASSERT_TRUE(UserFile::Load(path, &users, &error)) << error;
  EXPECT_EQ(users.size(), 2u);
  EXPECT_TRUE(users.Verify("anna", "first secret"));
  EXPECT_FALSE(users.Verify("anna", "first secreT"));
  EXPECT_FALSE(users.Verify("anna", ""));
  EXPECT_FALSE(users.Verify("nobody", "first secret"));
  EXPECT_FALSE(users.Verify("anna", std::string("first secret\0x", 14)));

  // A new password replaces the old one; other users stay.
  ASSERT_TRUE(UserFile::SetPassword(path, "anna", "second", &error)) << error;
  ASSERT_TRUE(UserFile::Load(path, &users, &error)) << error;
  EXPECT_FALSE(users.Verify("anna", "first secret"));
  EXPECT_TRUE(users.Verify("anna", "second"));
  EXPECT_TRUE(users.Verify("bo.b-2_x", "other"));
}

TEST(UserFileTest, RefusesBadNamesEmptyPasswordsAndMalformedFiles) {
  ScratchDir dir;
  std::string error;
  for (const std::string& name : std::vector<std::string>{"", "a b", "a:b", "ä", std::string(65, 'a'), "x/y"}) {
    EXPECT_FALSE(UserFile::SetPassword(dir / "users", name, "pw", &error)) << name;
  }
  EXPECT_FALSE(UserFile::SetPassword(dir / "users", "anna", "", &error));

  UserFile users;
  EXPECT_TRUE(UserFile::Load(dir / "missing", &users, &error));
  EXPECT_TRUE(users.empty());
  for (const char* text : {"anna\n", "anna:plain\n", ":$y$abc\n", "a b:$y$abc\n"}) {
    WriteFile(dir / "bad", std::string("# comment\n\n") + text);
    EXPECT_FALSE(UserFile::Load(dir / "bad", &users, &error)) << text;
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
  }
  // An existing file that cannot be parsed is not overwritten.
  EXPECT_FALSE(UserFile::SetPassword(dir / "bad", "anna", "pw", &error));
  EXPECT_EQ(ReadFile(dir / "bad"), "# comment\n\na b:$y$abc\n");
}

TEST(SessionStoreTest, TokensAreRandomExpireWhenIdleAndEndAtSignOut) {
  SessionStore store(std::chrono::seconds(1), 2);
  const std::string a = store.Create("anna");
  const std::string b = store.Create("bob");
  ASSERT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  EXPECT_EQ(store.Find(a), "anna");
  EXPECT_EQ(store.Find(b), "bob");
  EXPECT_FALSE(store.Find(""));
  EXPECT_FALSE(store.Find(a.substr(0, 63)));
  store.Remove(b);
  EXPECT_FALSE(store.Find(b));
  // A full store drops the least recently used session.
  const std::string c = store.Create("carl");
  const std::string d = store.Create("dora");
  EXPECT_FALSE(store.Find(a));
  EXPECT_EQ(store.Find(c), "carl");
  EXPECT_EQ(store.Find(d), "dora");
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_FALSE(store.Find(c));
}

TEST(SignInLimiterTest, RefusesANameAfterTooManyFailuresUntilTheyAgeOut) {
  SignInLimiter limiter(3, std::chrono::seconds(1));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(limiter.WaitSeconds("anna"), 0) << i;
    limiter.Failed("anna");
  }
  EXPECT_EQ(limiter.WaitSeconds("anna"), 1);
  EXPECT_EQ(limiter.WaitSeconds("bob"), 0);  // other names are not affected
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(limiter.WaitSeconds("anna"), 0);
  // A success clears the count.
  limiter.Failed("bob");
  limiter.Failed("bob");
  limiter.Succeeded("bob");
  limiter.Failed("bob");
  EXPECT_EQ(limiter.WaitSeconds("bob"), 0);
}

TEST(DateFilterTest, TakesLocalDatesAndSecondsOnly) {
  int64_t seconds = 0;
  ASSERT_TRUE(WebApp::ParseDate("2026-12-15", &seconds));
  const time_t value = static_cast<time_t>(seconds);
  std::tm local{};
  localtime_r(&value, &local);
  EXPECT_EQ(local.tm_year, 126);
  EXPECT_EQ(local.tm_mon, 11);
  EXPECT_EQ(local.tm_mday, 15);
  EXPECT_EQ(local.tm_hour, 12);
  ASSERT_TRUE(WebApp::ParseDate("1700000000", &seconds));
  EXPECT_EQ(seconds, 1700000000);
  for (const char* bad : {"", "2026-02-30", "2026-13-01", "2026-1-15", "15.12.2026", "-5",
                          "99999999999", "2147483648", "today", "2026-12-15T10:00", "1e9",
                          "2026-12-1x"}) {
    EXPECT_FALSE(WebApp::ParseDate(bad, &seconds)) << bad;
  }
}

}  // namespace
}  // namespace pqtal::web
