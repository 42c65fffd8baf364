// The registry API: its calling shape, error codes, access masks, names and
// persistence, in one process.

#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testing/registry_test_util.h"

namespace pqtal::registry {
namespace {

using testing::ListDirectory;
using testing::ReadFileOrEmpty;
using testing::ScopedRegistryDirs;

// A literal's bytes including its terminating zero.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N);
}

class RegistryApiTest : public ::testing::Test {
 protected:
  HKEY Create(const char* path, REGSAM access = KEY_ALL_ACCESS, HKEY parent = HKEY_LOCAL_MACHINE) {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS,
              RegCreateKeyEx(parent, path, 0, nullptr, 0, access, nullptr, &key, nullptr));
    handles_.push_back(key);
    return key;
  }
  HKEY Open(const char* path, REGSAM access) {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, access, &key));
    handles_.push_back(key);
    return key;
  }
  static LONG SetString(HKEY key, const char* name, const std::string& text) {
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
  }
  static std::string QueryString(HKEY key, const char* name, LONG* rc = nullptr) {
    char buffer[512] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    const LONG result =
        RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    if (rc) *rc = result;
    return result == ERROR_SUCCESS ? std::string(buffer) : std::string();
  }
  void TearDown() override {
    for (HKEY key : handles_) {
      if (key) RegCloseKey(key);
    }
  }

  ScopedRegistryDirs dirs_;
  std::vector<HKEY> handles_;
};

TEST_F(RegistryApiTest, EveryTypeRoundTripsThroughTheFile) {
  const DWORD number = 0xe67b;
  struct Case {
    const char* name;
    DWORD type;
    std::string data;
  } cases[] = {
      {"Text", REG_SZ, Bytes("Pelloq \"TALVEN\" C:\\x\n\xc3\xa9")},
      {"", REG_SZ, Bytes("unnamed")},
      {"Path", REG_EXPAND_SZ, Bytes("%ProgramFiles%\\x")},
      {"List", REG_MULTI_SZ, Bytes("one\0two\0")},
      {"Port", REG_DWORD, std::string(reinterpret_cast<const char*>(&number), 4)},
      {"Blob", REG_BINARY, Bytes("\0\x01\xff\n]\"")},
      {"Empty blob", REG_BINARY, std::string()},
      {"Name with = and \\ and \"", REG_NONE, Bytes("x")},
  };
  HKEY key = Create("SOFTWARE\\Brenvik\\Types");
  for (const Case& c : cases) {
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueEx(key, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                            static_cast<DWORD>(c.data.size())))
        << c.name;
  }
  RegResetCacheForTesting();  // from here on everything comes from the file
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD type = 99, size = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueEx(key, c.name, nullptr, &type, nullptr, &size));
    EXPECT_EQ(c.type, type);
    ASSERT_EQ(c.data.size(), size);
    std::string data(size, '?');
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueEx(key, c.name, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data.data()), &size));
    EXPECT_EQ(c.data, data);
  }
  EXPECT_NE(std::string::npos,
            ReadFileOrEmpty(dirs_.machine_file()).find("\"Port\"=dword:0000e67b"));
}

TEST_F(RegistryApiTest, SmallBufferGivesMoreDataAndTheSize) {
  HKEY key = Create("SOFTWARE\\Brenvik");
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, "Name", "0123456789"));
  BYTE buffer[4] = {};
  DWORD size = sizeof buffer;
  EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueEx(key, "Name", nullptr, nullptr, buffer, &size));
  EXPECT_EQ(11u, size);
  DWORD reserved = 0;
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            RegQueryValueEx(key, "Name", &reserved, nullptr, nullptr, &size));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueEx(key, "Name", nullptr, nullptr, buffer, nullptr));
}

TEST_F(RegistryApiTest, StringDataWithoutItsZeroGetsOne) {
  HKEY key = Create("SOFTWARE\\Brenvik");
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetValueEx(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3));
  DWORD size = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueEx(key, "Name", nullptr, nullptr, nullptr, &size));
  EXPECT_EQ(4u, size);
  EXPECT_EQ("abc", QueryString(key, "Name"));
}

TEST_F(RegistryApiTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  HKEY key = Create("SOFTWARE\\Brenvik\\Pelloq TALVEN Server");
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, "Install Directory", "/opt/a"));
  HKEY same = Open("software\\BRENVIK\\pelloq talven server", KEY_ALL_ACCESS);
  ASSERT_EQ(ERROR_SUCCESS, SetString(same, "INSTALL DIRECTORY", "/opt/b"));
  EXPECT_EQ("/opt/b", QueryString(key, "install directory"));

  char name[64];
  DWORD name_size = sizeof name;
  ASSERT_EQ(ERROR_SUCCESS, RegEnumValue(key, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_STREQ("Install Directory", name);
  EXPECT_EQ(17u, name_size);
  EXPECT_EQ(ERROR_NO_MORE_ITEMS,
            RegEnumValue(key, 1, name, &name_size, nullptr, nullptr, nullptr, nullptr));

  HKEY brenvik = Open("SOFTWARE\\brenvik", KEY_READ);
  name_size = sizeof name;
  ASSERT_EQ(ERROR_SUCCESS,
            RegEnumKeyEx(brenvik, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_STREQ("Pelloq TALVEN Server", name);
}

TEST_F(RegistryApiTest, EnumerationFollowsCreationOrder) {
  HKEY key = Create("SOFTWARE\\Order");
  const std::vector<std::string> names = {"zeta", "Alpha", "mid", "beta"};
  for (const std::string& name : names) {
    HKEY sub = Create(name.c_str(), KEY_ALL_ACCESS, key);
    ASSERT_EQ(ERROR_SUCCESS, SetString(key, name.c_str(), "x"));
    (void)sub;
  }
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteValue(key, "mid"));
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, "mid", "again"));  // back at the end
  RegResetCacheForTesting();
  std::vector<std::string> keys, values;
  char name[64];
  for (DWORD i = 0;; ++i) {
    DWORD size = sizeof name;
    const LONG rc = RegEnumKeyEx(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(ERROR_SUCCESS, rc);
    keys.push_back(name);
  }
  for (DWORD i = 0;; ++i) {
    DWORD size = sizeof name;
    const LONG rc = RegEnumValue(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(ERROR_SUCCESS, rc);
    values.push_back(name);
  }
  EXPECT_EQ(names, keys);
  EXPECT_EQ((std::vector<std::string>{"zeta", "Alpha", "beta", "mid"}), values);
  DWORD small = 3;  // "zeta" needs 5 with its terminator
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumKeyEx(key, 0, name, &small, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(RegistryApiTest, KeyOpenedForReadingRefusesEveryChange) {
  HKEY writable = Create("SOFTWARE\\Brenvik\\Setup");
  ASSERT_EQ(ERROR_SUCCESS, SetString(writable, "IOR Hostname", "host"));
  HKEY read_only = Open("SOFTWARE\\Brenvik\\Setup", KEY_READ);
  EXPECT_EQ("host", QueryString(read_only, "IOR Hostname"));
  EXPECT_EQ(ERROR_ACCESS_DENIED, SetString(read_only, "IOR Hostname", "other"));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValue(read_only, "IOR Hostname"));
  HKEY sub = nullptr;
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyEx(read_only, "New", 0, nullptr, 0, KEY_ALL_ACCESS,
                                                nullptr, &sub, nullptr));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteTree(read_only, nullptr));
  EXPECT_EQ("host", QueryString(writable, "IOR Hostname"));

  HKEY write_only = Open("SOFTWARE\\Brenvik\\Setup", KEY_WRITE);
  LONG rc;
  QueryString(write_only, "IOR Hostname", &rc);
  EXPECT_EQ(ERROR_ACCESS_DENIED, rc);
}

TEST_F(RegistryApiTest, ErrorCodes) {
  HKEY key = Create("SOFTWARE\\Brenvik");
  Create("SOFTWARE\\Brenvik\\Child\\Grandchild");
  HKEY out = nullptr;
  const DWORD number = 1;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Missing", 0, KEY_READ, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyEx(reinterpret_cast<HKEY>(0x1234), "x", 0, KEY_READ, &out));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(reinterpret_cast<HKEY>(0x1234)));
  for (const char* bad : {"a\\\\b", "\\a", "bad\nname", "\\"}) {
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              RegCreateKeyEx(key, bad, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr))
        << bad;
  }
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegSetValueEx(key, "N", 0, REG_DWORD,
                                                   reinterpret_cast<const BYTE*>(&number), 3));
  LONG rc;
  QueryString(key, "Missing", &rc);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, rc);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValue(key, "Missing"));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKey(key, "Child"));  // has a subkey
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKey(key, "Child\\Grandchild"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKey(key, "Child\\Grandchild"));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKey(HKEY_LOCAL_MACHINE, ""));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_LOCAL_MACHINE));
}

TEST_F(RegistryApiTest, HandleOfADeletedKeyReportsKeyDeleted) {
  HKEY key = Create("SOFTWARE\\Brenvik\\Gone");
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, "A", "1"));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenvik"));
  LONG rc;
  QueryString(key, "A", &rc);
  EXPECT_EQ(ERROR_KEY_DELETED, rc);
  EXPECT_EQ(ERROR_KEY_DELETED, SetString(key, "A", "2"));
  HKEY out = nullptr;
  EXPECT_EQ(ERROR_KEY_DELETED,
            RegCreateKeyEx(key, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenvik", 0, KEY_READ, &out));
}

TEST_F(RegistryApiTest, DeleteTreeWithoutSubkeyEmptiesTheKey) {
  HKEY key = Create("SOFTWARE\\Brenvik");
  Create("SOFTWARE\\Brenvik\\A\\B");
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, "V", "1"));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTree(key, ""));
  char name[16];
  DWORD size = sizeof name;
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumKeyEx(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValue(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr));
  HKEY again = nullptr;
  EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenvik", 0, KEY_READ, &again));
  RegCloseKey(again);
}

TEST_F(RegistryApiTest, CreateReportsDisposition) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyEx(HKEY_CURRENT_USER, "A\\B", 0, nullptr, 0, KEY_READ,
                                          nullptr, &key, &disposition));
  EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
  RegCloseKey(key);
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyEx(HKEY_CURRENT_USER, "a\\b", 0, nullptr, 0, KEY_READ,
                                          nullptr, &key, &disposition));
  EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
  RegCloseKey(key);
  // The two roots are separate stores.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyEx(HKEY_LOCAL_MACHINE, "A", 0, KEY_READ, &key));
}

// Names are data inside one file per root: no name reaches the file system.
TEST_F(RegistryApiTest, PathLikeNamesStayInsideTheStoreFile) {
  const char* names[] = {"..", "../../../../tmp/escape", "/etc/passwd", ".", "a/b/../c"};
  for (const char* name : names) {
    HKEY key = Create((std::string("SOFTWARE\\") + name).c_str());
    ASSERT_EQ(ERROR_SUCCESS, SetString(key, name, name)) << name;
  }
  RegResetCacheForTesting();
  for (const char* name : names) {
    HKEY key = Open((std::string("SOFTWARE\\") + name).c_str(), KEY_READ);
    EXPECT_EQ(name, QueryString(key, name));
  }
  std::vector<std::string> files = ListDirectory(dirs_.state_dir());
  std::sort(files.begin(), files.end());
  EXPECT_EQ((std::vector<std::string>{"HKEY_LOCAL_MACHINE.lock", "HKEY_LOCAL_MACHINE.txt",
                                      "HKEY_LOCAL_MACHINE.txt.bak"}),
            files);
  EXPECT_FALSE(testing::FileExists("/tmp/escape"));
}

TEST_F(RegistryApiTest, ThreadsChangingOneKeyKeepEveryChange) {
  HKEY key = Create("SOFTWARE\\Threads");
  constexpr int kThreads = 4, kValues = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([key, t] {
      for (int i = 0; i < kValues; ++i) {
        const std::string name = "t" + std::to_string(t) + "v" + std::to_string(i);
        EXPECT_EQ(ERROR_SUCCESS, SetString(key, name.c_str(), name));
        EXPECT_EQ(name, QueryString(key, name.c_str()));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  RegResetCacheForTesting();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kValues; ++i) {
      const std::string name = "t" + std::to_string(t) + "v" + std::to_string(i);
      EXPECT_EQ(name, QueryString(key, name.c_str()));
    }
  }
}

}  // namespace
}  // namespace pqtal::registry
