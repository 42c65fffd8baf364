// Damaged store files: reported once with path and line, what they still
// hold is used, and the damaged file is kept aside before it is replaced.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/registry/registry.h"
#include "testing/registry_test_util.h"

namespace pqtal::registry {
namespace {

using testing::FileExists;
using testing::ListDirectory;
using testing::ReadFileOrEmpty;
using testing::ScopedRegistryDirs;
using testing::WriteFileOrDie;

constexpr char kGoodStore[] =
    "PQTal Registry 1\n"
    "[HKEY_LOCAL_MACHINE]\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brenvik]\n"
    "\"First\"=sz:\"one\"\n"
    "\"Second\"=sz:\"two\"\n"
    "\"Third\"=dword:00000003\n"
    "END\n";

class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ::mkdir(dirs_.state_dir().c_str(), 0700); }

  static LONG Query(const char* name, std::string* text) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenvik", 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) return rc;
    char buffer[64] = {};
    DWORD size = sizeof buffer;
    rc = RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    *text = rc == ERROR_SUCCESS ? std::string(buffer, size) : std::string();
    return rc;
  }
  static LONG Set(const char* name, const char* text) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenvik", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>(std::strlen(text) + 1));
    RegCloseKey(key);
    return rc;
  }
  std::vector<std::string> DamagedCopies() const {
    std::vector<std::string> copies;
    for (const std::string& name : ListDirectory(dirs_.state_dir())) {
      if (name.find(".damaged-") != std::string::npos) copies.push_back(name);
    }
    return copies;
  }

  ScopedRegistryDirs dirs_;
};

TEST_F(RegistryStoreTest, DamagedFileKeepsWhatItHolds) {
  const std::string good = kGoodStore;
  struct Case {
    const char* what;
    std::string contents;
    size_t bad_line;
    std::vector<const char*> still_there;
  } cases[] = {
      {"cut inside a line", good.substr(0, good.find("two") + 2), 5, {"First"}},
      {"cut after a whole line", good.substr(0, good.find("\"Third\"")), 6, {"First", "Second"}},
      {"hand edit with a bad line",
       std::string(kGoodStore).replace(good.find("\"Second\""), 0, "Oops no quotes\n"), 5,
       {"First", "Second", "Third"}},
      {"bad escape", std::string(kGoodStore).replace(good.find("two"), 3, "t\\qo"), 5,
       {"First", "Third"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedRegistryDirs dirs;
    ::mkdir(dirs.state_dir().c_str(), 0700);
    WriteFileOrDie(dirs.machine_file(), c.contents);
    ::testing::internal::CaptureStderr();
    std::string text;
    for (const char* name : c.still_there) EXPECT_EQ(ERROR_SUCCESS, Query(name, &text)) << name;
    const std::string report = ::testing::internal::GetCapturedStderr();
    // One line, naming the file and the first bad line.
    EXPECT_EQ(1, std::count(report.begin(), report.end(), '\n')) << report;
    EXPECT_NE(std::string::npos, report.find(dirs.machine_file() + ", line " +
                                             std::to_string(c.bad_line)))
        << report;

    // A change keeps the damaged file aside and writes a clean one holding
    // everything that was still readable.
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(ERROR_SUCCESS, Set("New", "value"));
    ::testing::internal::GetCapturedStderr();
    bool kept = false;
    for (const std::string& name : ListDirectory(dirs.state_dir())) {
      if (name.find(".damaged-") != std::string::npos) {
        kept = true;
        EXPECT_EQ(c.contents, ReadFileOrEmpty(dirs.state_dir() + "/" + name));
      }
    }
    EXPECT_TRUE(kept);
    RegResetCacheForTesting();
    ::testing::internal::CaptureStderr();
    for (const char* name : c.still_there) EXPECT_EQ(ERROR_SUCCESS, Query(name, &text)) << name;
    EXPECT_EQ(ERROR_SUCCESS, Query("New", &text));
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());  // clean now
  }
}

TEST_F(RegistryStoreTest, JunkFileIsReadFromItsLastGoodCopy) {
  ASSERT_EQ(ERROR_SUCCESS, Set("First", "one"));
  ASSERT_EQ(ERROR_SUCCESS, Set("Second", "two"));  // the backup now holds "First"
  const std::string junk("\x7f" "ELF\0\0\x01\xff garbage\n", 18);
  WriteFileOrDie(dirs_.machine_file(), junk);
  RegResetCacheForTesting();
  ::testing::internal::CaptureStderr();
  std::string text;
  EXPECT_EQ(ERROR_SUCCESS, Query("First", &text));
  EXPECT_EQ(std::string("one\0", 4), text);
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, report.find(dirs_.machine_file() + ", line 1")) << report;
  EXPECT_NE(std::string::npos, report.find(".bak")) << report;

  ASSERT_EQ(ERROR_SUCCESS, Set("Third", "three"));
  ASSERT_EQ(1u, DamagedCopies().size());
  EXPECT_EQ(junk, ReadFileOrEmpty(dirs_.state_dir() + "/" + DamagedCopies()[0]));
}

TEST_F(RegistryStoreTest, DamageIsReportedOncePerProcess) {
  std::string damaged = kGoodStore;
  damaged.replace(damaged.find("dword:00000003"), 14, "dword:3");
  WriteFileOrDie(dirs_.machine_file(), damaged);
  ::testing::internal::CaptureStderr();
  std::string text;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ERROR_SUCCESS, Query("First", &text));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Query("Third", &text));  // its line is the damaged one
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, std::count(report.begin(), report.end(), '\n')) << report;
  EXPECT_NE(std::string::npos, report.find("line 6")) << report;
}

TEST_F(RegistryStoreTest, HandEditIsSeenWithoutRestart) {
  ASSERT_EQ(ERROR_SUCCESS, Set("First", "one"));
  std::string text;
  ASSERT_EQ(ERROR_SUCCESS, Query("First", &text));  // cached now
  std::string edited = ReadFileOrEmpty(dirs_.machine_file());
  edited.replace(edited.find("\"one\""), 5, "\"uno\"");
  WriteFileOrDie(dirs_.machine_file(), edited);
  ASSERT_EQ(ERROR_SUCCESS, Query("First", &text));
  EXPECT_EQ(std::string("uno\0", 4), text);
}

TEST_F(RegistryStoreTest, UnwritableStoreFailsWithoutLosingTheCache) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  ASSERT_EQ(ERROR_SUCCESS, Set("First", "one"));
  ::chmod(dirs_.state_dir().c_str(), 0500);
  EXPECT_NE(ERROR_SUCCESS, Set("First", "changed"));
  ::chmod(dirs_.state_dir().c_str(), 0700);
  std::string text;
  ASSERT_EQ(ERROR_SUCCESS, Query("First", &text));
  EXPECT_EQ(std::string("one\0", 4), text);
}

}  // namespace
}  // namespace pqtal::registry
