#include "common/registry/reg_key.h"

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/config/config_file.h"

namespace BvkStd {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every test process gets a store and a temporary directory of its own.
class StoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "reg_key_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(store());
    fs::create_directories(temp());
    setenv("PQTAL_REGISTRY_DIR", store().c_str(), 1);
    setenv("TMPDIR", temp().c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  static fs::path root() { return root_; }
  static fs::path store() { return root_ / "store"; }
  static fs::path temp() { return root_ / "tmp"; }

 private:
  static fs::path root_;
};
fs::path StoreEnvironment::root_;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new StoreEnvironment);

std::string Utf8(const BWString& text) { return text.ToUTF8(); }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A key of the test's own below HKEY_LOCAL_MACHINE\SOFTWARE\BvkRegKeyTest,
// removed before and after the test.
class RegKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& ch : name) {
      if (ch == '/') ch = '_';
    }
    base_ = BWString(u"SOFTWARE\\BvkRegKeyTest\\") + BWString(name);
    BRegKey().DeleteKey(HKEY_LOCAL_MACHINE, base_);
    BRegKey().DeleteKey(HKEY_CURRENT_USER, base_);
    file_ = StoreEnvironment::root() / (name + ".reg.cfg");
    fs::remove(file_);
  }
  void TearDown() override {
    BRegKey().DeleteKey(HKEY_LOCAL_MACHINE, base_);
    BRegKey().DeleteKey(HKEY_CURRENT_USER, base_);
  }

  // base\relative, or base itself for an empty relative path.
  BWString Path(const char16_t* relative) const {
    if (*relative == u'\0') return base_;
    return BWString(base_ + u"\\" + relative);
  }
  BPath File() const { return BPath(file_.string()); }
  std::string FileText() const { return ReadFile(file_); }

  // Opens (creating) base\relative for writing into *key.
  void CreateKey(BRegKey& key, const char16_t* relative, HKEY root = HKEY_LOCAL_MACHINE) {
    ASSERT_EQ(key.Create(root, Path(relative), KEY_ALL_ACCESS, 0), 0);
  }

  bool KeyExists(const char16_t* relative, HKEY root = HKEY_LOCAL_MACHINE) {
    BRegKey key;
    return key.Open(root, Path(relative), KEY_READ) == 0;
  }

  // The REG_SZ and REG_DWORD values of base\relative as "name=text" and
  // "name=#number", in enumeration order.
  std::vector<std::string> Values(const char16_t* relative, HKEY root = HKEY_LOCAL_MACHINE) {
    BRegKey key;
    std::vector<std::string> out;
    if (key.Open(root, Path(relative), KEY_READ) != 0) return {"<missing>"};
    std::vector<BRegValue> values;
    EXPECT_EQ(key.EnumValues(values), 0);
    for (const BRegValue& value : values) {
      out.push_back(Utf8(value.name) + "=" +
                    (value.type == REG_SZ ? Utf8(value.text)
                                          : "#" + std::to_string(value.number)));
    }
    return out;
  }

  std::vector<std::string> Subkeys(const char16_t* relative) {
    BRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, Path(relative), KEY_READ) != 0) return {"<missing>"};
    std::vector<BWString> names;
    EXPECT_EQ(key.EnumSubkeys(names), 0);
    std::vector<std::string> out;
    for (const BWString& name : names) out.push_back(Utf8(name));
    return out;
  }

  BWString base_;
  fs::path file_;
};

// ---------------------------------------------------------------------------
// Refusals and handles

using RegKeyRefusalTest = RegKeyTest;

TEST_F(RegKeyRefusalTest, CallsRefusedBeforeTheStoreGiveMinusOne) {
  BRegKey no_key;
  BRegKey open_key;
  CreateKey(open_key, u"k");
  uint32_t number = 7;
  BYTE four[4] = {};
  BYTE bytes[8] = {};
  BWString text = u"unchanged";
  std::vector<BRegValue> values;
  std::vector<BWString> names;
  const BWString path = Path(u"k");
  const BPath file = File();
  const HKEY no_root = nullptr;

  const struct {
    const char* call;
    std::function<int32_t()> run;
  } kCases[] = {
      {"QueryDWORD without key", [&] { return no_key.QueryDWORD(u"v", number); }},
      {"QueryDWORD buffer without key", [&] { return no_key.QueryDWORD(u"v", four); }},
      {"QueryString without key", [&] { return no_key.QueryString(u"v", text); }},
      {"QueryBinary without key", [&] { return no_key.QueryBinary(u"v", bytes, 8); }},
      {"SetDWORD without key", [&] { return no_key.SetDWORD(u"v", 1u); }},
      {"SetString without key", [&] { return no_key.SetString(u"v", u"x"); }},
      {"SetBinary without key", [&] { return no_key.SetBinary(u"v", bytes, 8); }},
      {"DeleteValue without key", [&] { return no_key.DeleteValue(u"v"); }},
      {"EnumValues without key", [&] { return no_key.EnumValues(values); }},
      {"EnumSubkeys without key", [&] { return no_key.EnumSubkeys(names); }},
      {"RenameValue without key", [&] { return no_key.RenameValue(u"a", u"b"); }},
      {"QueryDWORD empty name", [&] { return open_key.QueryDWORD(u"", number); }},
      {"QueryString empty name", [&] { return open_key.QueryString(u"", text); }},
      {"QueryBinary empty name", [&] { return open_key.QueryBinary(u"", bytes, 8); }},
      {"QueryBinary null buffer", [&] { return open_key.QueryBinary(u"v", nullptr, 8); }},
      {"SetDWORD empty name", [&] { return open_key.SetDWORD(u"", -1); }},
      {"SetString empty name", [&] { return open_key.SetString(u"", u"x"); }},
      {"SetString empty text", [&] { return open_key.SetString(u"v", u""); }},
      {"SetBinary empty name", [&] { return open_key.SetBinary(u"", bytes, 8); }},
      {"SetBinary null data", [&] { return open_key.SetBinary(u"v", nullptr, 8); }},
      {"DeleteValue empty name", [&] { return open_key.DeleteValue(u""); }},
      {"RenameValue empty old", [&] { return open_key.RenameValue(u"", u"b"); }},
      {"RenameValue empty new", [&] { return open_key.RenameValue(u"a", u""); }},
      {"Open zero root", [&] { return no_key.Open(no_root, path, KEY_READ); }},
      {"Open empty path", [&] { return no_key.Open(HKEY_LOCAL_MACHINE, u"", KEY_READ); }},
      {"Create zero root", [&] { return no_key.Create(no_root, path, KEY_WRITE, 0); }},
      {"Create empty path", [&] { return no_key.Create(HKEY_LOCAL_MACHINE, u"", KEY_WRITE, 0); }},
      {"DeleteKey zero root", [&] { return no_key.DeleteKey(no_root, path); }},
      {"DeleteKey empty path", [&] { return no_key.DeleteKey(HKEY_LOCAL_MACHINE, u""); }},
      {"DeleteKey backslashes only", [&] { return no_key.DeleteKey(HKEY_LOCAL_MACHINE, u"\\\\"); }},
      {"ExportKey zero root", [&] { return no_key.ExportKey(no_root, path, file); }},
      {"ExportKey empty path", [&] { return no_key.ExportKey(HKEY_LOCAL_MACHINE, u"", file); }},
      {"ExportKey empty file", [&] { return no_key.ExportKey(HKEY_LOCAL_MACHINE, path, BPath()); }},
      {"ImportKey zero root", [&] { return no_key.ImportKey(no_root, base_, u"a", u"b", file); }},
      {"ImportKey empty parent",
       [&] { return no_key.ImportKey(HKEY_LOCAL_MACHINE, u"", u"a", u"b", file); }},
      {"ImportKey empty old",
       [&] { return no_key.ImportKey(HKEY_LOCAL_MACHINE, base_, u"", u"b", file); }},
      {"ImportKey empty new",
       [&] { return no_key.ImportKey(HKEY_LOCAL_MACHINE, base_, u"a", u"", file); }},
      {"ImportKey empty file",
       [&] { return no_key.ImportKey(HKEY_LOCAL_MACHINE, base_, u"a", u"b", BPath()); }},
      {"RenameKey zero root", [&] { return no_key.RenameKey(no_root, base_, u"k", u"b"); }},
      {"RenameKey empty parent",
       [&] { return no_key.RenameKey(HKEY_LOCAL_MACHINE, u"", u"k", u"b"); }},
      {"RenameKey empty old", [&] { return no_key.RenameKey(HKEY_LOCAL_MACHINE, base_, u"", u"b"); }},
      {"RenameKey empty new", [&] { return no_key.RenameKey(HKEY_LOCAL_MACHINE, base_, u"k", u""); }},
      {"RenameKey old is backslashes",
       [&] { return no_key.RenameKey(HKEY_LOCAL_MACHINE, base_, u"\\", u"b"); }},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.run(), kRegRefused) << c.call;
  EXPECT_EQ(number, 7u);
  EXPECT_EQ(Utf8(text), "unchanged");
  EXPECT_THAT(Values(u"k"), IsEmpty());
  EXPECT_TRUE(KeyExists(u"k"));
}

TEST_F(RegKeyRefusalTest, ReadOnlyHandleRefusesChangesWithAccessDenied) {
  {
    BRegKey key;
    CreateKey(key, u"k");
    ASSERT_EQ(key.SetString(u"v", u"kept"), 0);
  }
  BRegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, Path(u"k"), KEY_READ), 0);
  EXPECT_EQ(key.SetString(u"v", u"new"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(key.SetDWORD(u"n", 1), ERROR_ACCESS_DENIED);
  EXPECT_EQ(key.DeleteValue(u"v"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(key.RenameValue(u"v", u"w"), ERROR_ACCESS_DENIED);
  EXPECT_THAT(Values(u"k"), ElementsAre("v=kept"));
}

TEST_F(RegKeyRefusalTest, OpenAndCloseKeepTheirHandleContract) {
  BRegKey key;
  EXPECT_EQ(key.Close(), 0);  // nothing open
  EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, Path(u"missing"), KEY_READ), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.handle(), nullptr);
  EXPECT_EQ(Utf8(key.path()), Utf8(Path(u"missing")));  // kept after a failure

  // Create leaves the remembered path alone; a second Open replaces the key.
  CreateKey(key, u"a");
  EXPECT_EQ(Utf8(key.path()), Utf8(Path(u"missing")));
  ASSERT_EQ(key.SetString(u"v", u"in a"), 0);
  CreateKey(key, u"b");
  ASSERT_EQ(key.SetString(u"v", u"in b"), 0);
  EXPECT_EQ(key.Close(), 0);
  EXPECT_EQ(key.handle(), nullptr);
  EXPECT_THAT(Values(u"a"), ElementsAre("v=in a"));
  EXPECT_THAT(Values(u"b"), ElementsAre("v=in b"));

  // A root given at construction is used, and never closed.
  BRegKey root(HKEY_LOCAL_MACHINE);
  BWString text;
  EXPECT_EQ(root.QueryString(u"no such value at the root", text), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(root.Close(), 0);
}

// ---------------------------------------------------------------------------
// Single values

using RegKeyValueTest = RegKeyTest;

TEST_F(RegKeyValueTest, NumbersRoundTripInBothForms) {
  BRegKey key;
  CreateKey(key, u"k");
  ASSERT_EQ(key.SetDWORD(u"signed", -2), 0);
  ASSERT_EQ(key.SetDWORD(u"unsigned", 0xdeadbeefu), 0);
  uint32_t number = 0;
  EXPECT_EQ(key.QueryDWORD(u"signed", number), 0);
  EXPECT_EQ(number, 0xfffffffeu);
  BYTE buffer[4] = {};
  EXPECT_EQ(key.QueryDWORD(u"unsigned", buffer), 0);
  EXPECT_THAT(buffer, ElementsAre(0xef, 0xbe, 0xad, 0xde));
  EXPECT_EQ(key.QueryDWORD(u"missing", number), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(number, 0xfffffffeu);
}

TEST_F(RegKeyValueTest, QueryDWORDOfALongerValueGivesMoreDataAndKeepsTheNumber) {
  BRegKey key;
  CreateKey(key, u"k");
  ASSERT_EQ(key.SetString(u"text", u"longer than four"), 0);
  uint32_t number = 42;
  EXPECT_EQ(key.QueryDWORD(u"text", number), ERROR_MORE_DATA);
  EXPECT_EQ(number, 42u);
}

TEST_F(RegKeyValueTest, SetStringStoresTheNarrowTextWithItsTerminator) {
  BRegKey key;
  CreateKey(key, u"k");
  ASSERT_EQ(key.SetString(u"Driver", u"Grüße"), 0);
  BYTE bytes[32] = {};
  uint32_t size = 0;
  ASSERT_EQ(key.QueryBinary(u"Driver", bytes, sizeof bytes, &size), 0);
  EXPECT_EQ(size, 8u);  // UTF-8 "Grüße" is 7 bytes, plus the zero
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes)), "Grüße");
  BWString text;
  EXPECT_EQ(key.QueryString(u"Driver", text), 0);
  EXPECT_EQ(Utf8(text), "Grüße");
}

// The 260-byte read buffer: what fits, what is cut, what is refused.
TEST_F(RegKeyValueTest, QueryStringReadsAtMost260Bytes) {
  BRegKey key;
  CreateKey(key, u"k");
  const struct {
    const char* what;
    std::string bytes;  // stored as REG_BINARY: QueryString ignores the type
    int32_t result;
    std::string text;
  } kCases[] = {
      {"259 characters and a zero", std::string(259, 'a') + '\0', 0, std::string(259, 'a')},
      {"260 bytes without a zero: cut at the buffer's end", std::string(260, 'b'), 0,
       std::string(260, 'b')},
      {"text ends at the first zero", std::string("ab\0cd", 5), 0, "ab"},
      {"261 bytes", std::string(260, 'c') + '\0', ERROR_MORE_DATA, "unchanged"},
  };
  for (const auto& c : kCases) {
    ASSERT_EQ(key.SetBinary(u"v", reinterpret_cast<const BYTE*>(c.bytes.data()),
                            static_cast<uint32_t>(c.bytes.size())),
              0);
    BWString text = u"unchanged";
    EXPECT_EQ(key.QueryString(u"v", text), c.result) << c.what;
    EXPECT_EQ(Utf8(text), c.text) << c.what;
  }
}

TEST_F(RegKeyValueTest, BinaryValuesRoundTripAndReadAtMostTheBufferSize) {
  BRegKey key;
  CreateKey(key, u"k");
  const BYTE data[] = {1, 0, 2, 0xff};
  ASSERT_EQ(key.SetBinary(u"b", data, sizeof data), 0);
  BYTE out[4] = {};
  uint32_t size = 0;
  EXPECT_EQ(key.QueryBinary(u"b", out, sizeof out, &size), 0);
  EXPECT_THAT(out, ElementsAre(1, 0, 2, 0xff));
  EXPECT_EQ(size, 4u);
  BYTE small[3] = {};
  EXPECT_EQ(key.QueryBinary(u"b", small, sizeof small), ERROR_MORE_DATA);
  EXPECT_EQ(key.DeleteValue(u"b"), 0);
  EXPECT_EQ(key.DeleteValue(u"b"), ERROR_FILE_NOT_FOUND);
}

// ---------------------------------------------------------------------------
// Enumeration

using RegKeyEnumTest = RegKeyTest;

TEST_F(RegKeyEnumTest, EnumValuesReportsStringsAndNumbersOnlyAndAppends) {
  BRegKey key;
  CreateKey(key, u"k");
  const BYTE data[] = {1, 2};
  ASSERT_EQ(key.SetString(u"Driver", u"/usr/lib/libsqlite3odbc.so"), 0);
  ASSERT_EQ(key.SetBinary(u"Blob", data, sizeof data), 0);
  ASSERT_EQ(key.SetDWORD(u"Port", 1433), 0);

  std::vector<BRegValue> values(1);
  values[0].name = u"already there";
  ASSERT_EQ(key.EnumValues(values), 0);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(Utf8(values[0].name), "already there");
  EXPECT_EQ(Utf8(values[1].name), "Driver");
  EXPECT_EQ(values[1].type, REG_SZ);
  EXPECT_EQ(Utf8(values[1].text), "/usr/lib/libsqlite3odbc.so");
  EXPECT_EQ(values[1].number, 0u);
  EXPECT_EQ(Utf8(values[2].name), "Port");
  EXPECT_EQ(values[2].type, REG_DWORD);
  EXPECT_EQ(values[2].number, 1433u);
  EXPECT_THAT(values[2].text, IsEmpty());
}

// A value that does not fit the 260-byte buffers stops the enumeration, so
// nobody takes the shorter list for the whole key.
TEST_F(RegKeyEnumTest, EnumValuesFailsOnAValueTooLongForItsBuffers) {
  const struct {
    const char* what;
    std::u16string name;
    std::u16string text;
    int32_t result;
  } kCases[] = {
      {"259-character name, 259-character text", std::u16string(259, u'n'),
       std::u16string(259, u't'), 0},
      {"260-character name", std::u16string(260, u'n'), u"x", ERROR_MORE_DATA},
      {"260-character text (261 bytes)", u"v", std::u16string(260, u't'), ERROR_MORE_DATA},
  };
  for (const auto& c : kCases) {
    BRegKey key;
    key.DeleteKey(HKEY_LOCAL_MACHINE, Path(u"k"));
    CreateKey(key, u"k");
    ASSERT_EQ(key.SetString(u"first", u"1"), 0);
    ASSERT_EQ(key.SetString(BWString(c.name), BWString(c.text)), 0) << c.what;
    std::vector<BRegValue> values;
    EXPECT_EQ(key.EnumValues(values), c.result) << c.what;
    EXPECT_EQ(values.size(), c.result == 0 ? 2u : 1u) << c.what;
  }
}

TEST_F(RegKeyEnumTest, EnumSubkeysReplacesTheListInCreationOrder) {
  BRegKey key;
  CreateKey(key, u"k\\Zeta");
  CreateKey(key, u"k\\alpha\\deeper");
  CreateKey(key, u"k\\Mid");
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, Path(u"k"), KEY_READ), 0);
  std::vector<BWString> names = {u"stale"};
  EXPECT_EQ(key.EnumSubkeys(names), 0);
  std::vector<std::string> got;
  for (const BWString& name : names) got.push_back(Utf8(name));
  EXPECT_THAT(got, ElementsAre("Zeta", "alpha", "Mid"));
}

// ---------------------------------------------------------------------------
// RenameValue

using RegKeyRenameValueTest = RegKeyTest;

TEST_F(RegKeyRenameValueTest, MovesEachTypeAndKeepsSameNamedValues) {
  BRegKey key;
  CreateKey(key, u"k");
  const BYTE data[] = {9, 8, 7};
  ASSERT_EQ(key.SetString(u"Text", u"hello"), 0);
  ASSERT_EQ(key.SetDWORD(u"Number", 77), 0);
  ASSERT_EQ(key.SetBinary(u"Blob", data, sizeof data), 0);

  const struct {
    const char16_t* old_name;
    const char16_t* new_name;
    int32_t result;
  } kCases[] = {
      {u"Text", u"Text2", 0},
      {u"Number", u"Number2", 0},
      {u"Blob", u"Blob2", 0},      // copied byte for byte, not dropped
      {u"Text2", u"Text2", 0},     // equal: nothing to do
      {u"Number2", u"NUMBER2", 0}, // same value in another case: kept as it is
      {u"missing", u"other", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(key.RenameValue(c.old_name, c.new_name), c.result)
        << Utf8(c.old_name) << " -> " << Utf8(c.new_name);
  }
  EXPECT_THAT(Values(u"k"), ElementsAre("Text2=hello", "Number2=#77"));
  BYTE out[3] = {};
  EXPECT_EQ(key.QueryBinary(u"Blob2", out, sizeof out), 0);
  EXPECT_THAT(out, ElementsAre(9, 8, 7));
  EXPECT_EQ(key.QueryBinary(u"Blob", out, sizeof out), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegKeyRenameValueTest, AFailedWriteKeepsTheOldValue) {
  BRegKey key;
  CreateKey(key, u"k");
  ASSERT_EQ(key.SetString(u"Empty", u"x"), 0);
  // An empty REG_SZ cannot be written back by SetString.
  const BYTE zero[] = {0};
  ASSERT_EQ(RegSetValueEx(key.handle(), "Empty", 0, REG_SZ, zero, 1), 0);
  EXPECT_EQ(key.RenameValue(u"Empty", u"Moved"), kRegRefused);
  EXPECT_THAT(Values(u"k"), ElementsAre("Empty="));
}

// ---------------------------------------------------------------------------
// Export and import

using RegKeyExportTest = RegKeyTest;

TEST_F(RegKeyExportTest, WritesStringsAndNumbersInTheFileFormat) {
  {
    BRegKey key;
    CreateKey(key, u"DSN1");
    ASSERT_EQ(key.SetString(u"Driver", u"C:\\odbc \"sql\".dll"), 0);
    ASSERT_EQ(key.SetDWORD(u"Count", 10), 0);
  }
  ASSERT_EQ(BRegKey().ExportKey(HKEY_LOCAL_MACHINE, Path(u"DSN1"), File()), 0);
  EXPECT_EQ(FileText(), "[HKEY_LOCAL_MACHINE\\" + Utf8(Path(u"DSN1")) +
                            "]\n"
                            "\"Driver\"=\"C:\\odbc \"sql\".dll\"\n"
                            "\"Count\"=dword:0000000a\n");
}

TEST_F(RegKeyExportTest, WritesATreeDepthFirstWithRootPrefixAndEmptyKeysAsHeadings) {
  {
    BRegKey key;
    CreateKey(key, u"top\\only subkeys\\leaf", HKEY_CURRENT_USER);
    ASSERT_EQ(key.SetDWORD(u"n", 0xABCDEF01u), 0);
    CreateKey(key, u"top\\empty", HKEY_CURRENT_USER);
    CreateKey(key, u"top\\binary only", HKEY_CURRENT_USER);
    const BYTE data[] = {1};
    ASSERT_EQ(key.SetBinary(u"b", data, 1), 0);
    CreateKey(key, u"top", HKEY_CURRENT_USER);
    ASSERT_EQ(key.SetString(u"s", u"top text"), 0);
  }
  ASSERT_EQ(BRegKey().ExportKey(HKEY_CURRENT_USER, Path(u"top"), File()), 0);
  const std::string top = "HKEY_CURRENT_USER\\" + Utf8(Path(u"top"));
  EXPECT_EQ(FileText(), "[" + top + "]\n\"s\"=\"top text\"\n" +
                            "[" + top + "\\only subkeys\\leaf]\n\"n\"=dword:abcdef01\n" +
                            "[" + top + "\\empty]\n" +
                            "[" + top + "\\binary only]\n");
}

TEST_F(RegKeyExportTest, EmptyAndBinaryOnlyKeysImportAsEmptyKeys) {
  {
    BRegKey key;
    CreateKey(key, u"src\\empty");
    CreateKey(key, u"src\\binary");
    const BYTE data[] = {1, 2, 3};
    ASSERT_EQ(key.SetBinary(u"b", data, sizeof data), 0);
  }
  ASSERT_EQ(BRegKey().ExportKey(HKEY_LOCAL_MACHINE, Path(u"src"), File()), 0);
  ASSERT_EQ(BRegKey().ImportKey(HKEY_LOCAL_MACHINE, base_, u"src", u"copy", File()), 0);
  EXPECT_THAT(Subkeys(u"copy"), ElementsAre("empty", "binary"));
  EXPECT_THAT(Values(u"copy\\empty"), IsEmpty());
  EXPECT_THAT(Values(u"copy\\binary"), IsEmpty());
  BRegKey binary;
  ASSERT_EQ(binary.Open(HKEY_LOCAL_MACHINE, Path(u"copy\\binary"), KEY_READ), 0);
  BYTE out[3];
  EXPECT_EQ(binary.QueryBinary(u"b", out, sizeof out), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegKeyExportTest, UnnamedValueIsExportedWithEmptyNameAndSkippedOnImport) {
  {
    BRegKey key;
    CreateKey(key, u"src");
    const char text[] = "default text";
    ASSERT_EQ(RegSetValueEx(key.handle(), "", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                            sizeof text),
              0);
    ASSERT_EQ(key.SetString(u"named", u"x"), 0);
  }
  ASSERT_EQ(BRegKey().ExportKey(HKEY_LOCAL_MACHINE, Path(u"src"), File()), 0);
  EXPECT_THAT(FileText(), ::testing::HasSubstr("\n\"\"=\"default text\"\n\"named\"=\"x\"\n"));
  ASSERT_EQ(BRegKey().ImportKey(HKEY_LOCAL_MACHINE, base_, u"src", u"copy", File()), 0);
  EXPECT_THAT(Values(u"copy"), ElementsAre("named=x"));
}

TEST_F(RegKeyExportTest, EmptyStringIsExportedAsTwoQuotesAndStopsTheImport) {
  {
    BRegKey key;
    CreateKey(key, u"src");
    ASSERT_EQ(key.SetString(u"before", u"b"), 0);
    const BYTE zero[] = {0};
    ASSERT_EQ(RegSetValueEx(key.handle(), "empty", 0, REG_SZ, zero, 1), 0);
    ASSERT_EQ(key.SetString(u"after", u"a"), 0);
  }
  ASSERT_EQ(BRegKey().ExportKey(HKEY_LOCAL_MACHINE, Path(u"src"), File()), 0);
  EXPECT_THAT(FileText(), ::testing::HasSubstr("\n\"empty\"=\"\"\n"));
  EXPECT_EQ(BRegKey().ImportKey(HKEY_LOCAL_MACHINE, base_, u"src", u"copy", File()), kRegRefused);
  EXPECT_THAT(Values(u"copy"), ElementsAre("before=b"));  // written before stays
}

TEST_F(RegKeyExportTest, ExportingTwiceUpdatesInPlaceAndKeepsOtherLines) {
  WriteFile(file_, "[Own Section]\nkeep=me\n");
  BRegKey key;
  CreateKey(key, u"src");
  ASSERT_EQ(key.SetString(u"a", u"first"), 0);
  ASSERT_EQ(key.SetString(u"gone", u"later deleted"), 0);
  ASSERT_EQ(BRegKey().ExportKey(HKEY_LOCAL_MACHINE, Path(u"src"), File()), 0);
  ASSERT_EQ(key.SetString(u"a", u"second"), 0);
  ASSERT_EQ(key.DeleteValue(u"gone"), 0);
  ASSERT_EQ(BRegKey().ExportKey(HKEY_LOCAL_MACHINE, Path(u"src"), File()), 0);
  EXPECT_EQ(FileText(), "[Own Section]\nkeep=me\n[HKEY_LOCAL_MACHINE\\" + Utf8(Path(u"src")) +
                            "]\n\"a\"=\"second\"\n\"gone\"=\"later deleted\"\n");
}

TEST_F(RegKeyExportTest, TextsTheFileCannotCarryFailTheExport) {
  const struct {
    const char* what;
    const char16_t* name;
    const char16_t* text;
  } kCases[] = {
      {"line feed in the text", u"v", u"one\n[Injected]\nx=y"},
      {"carriage return in the name", u"a\rb", u"x"},
      {"name containing \"=", u"a\"=b", u"x"},
  };
  for (const auto& c : kCases) {
    BRegKey key;
    key.DeleteKey(HKEY_LOCAL_MACHINE, Path(u"src"));
    CreateKey(key, u"src");
    ASSERT_EQ(key.SetString(c.name, c.text), 0) << c.what;
    EXPECT_EQ(BRegKey().ExportKey(HKEY_LOCAL_MACHINE, Path(u"src"), File()),
              kRegErrorInvalidData)
        << c.what;
  }
  EXPECT_EQ(FileText().find("Injected"), std::string::npos);
}

TEST_F(RegKeyExportTest, ExportOfAMissingKeyOrUnwritableFileFails) {
  EXPECT_EQ(BRegKey().ExportKey(HKEY_LOCAL_MACHINE, Path(u"missing"), File()),
            ERROR_FILE_NOT_FOUND);
  BRegKey key;
  CreateKey(key, u"src");
  const BPath unwritable((StoreEnvironment::root() / "no such dir" / "f.cfg").string());
  EXPECT_EQ(BRegKey().ExportKey(HKEY_LOCAL_MACHINE, Path(u"src"), unwritable),
            kRegErrorWriteFault);
}

using RegKeyImportTest = RegKeyTest;

TEST_F(RegKeyImportTest, TakesOnlyTheOldKeysSectionsAndItsSubkeys) {
  const std::string parent = "HKEY_LOCAL_MACHINE\\" + Utf8(base_);
  WriteFile(file_, "[DSN Admin]\n\"x\"=\"not a key\"\n"
                   "[" + parent + "\\DSN10]\n\"Driver\"=\"ten\"\n"
                   "[" + parent + "\\DSN1]\n\"Driver\"=\"one\"\n"
                   "[" + parent + "\\DSN1\\Sub]\n\"Port\"=dword:0000000a\n"
                   "[HKEY_CURRENT_USER\\" + Utf8(base_) + "\\DSN1]\n\"Driver\"=\"user\"\n");
  ASSERT_EQ(BRegKey().ImportKey(HKEY_LOCAL_MACHINE, base_, u"DSN1", u"New", File()), 0);
  EXPECT_THAT(Values(u"New"), ElementsAre("Driver=one"));
  EXPECT_THAT(Values(u"New\\Sub"), ElementsAre("Port=#10"));
  EXPECT_THAT(Subkeys(u"New"), ElementsAre("Sub"));
  EXPECT_FALSE(KeyExists(u"DSN1"));
  EXPECT_FALSE(KeyExists(u"DSN10"));
}

TEST_F(RegKeyImportTest, FileWithoutTheSectionGivesZeroAndAMissingFileMinusOne) {
  WriteFile(file_, "[Other]\na=b\n");
  EXPECT_EQ(BRegKey().ImportKey(HKEY_LOCAL_MACHINE, base_, u"DSN1", u"New", File()), 0);
  EXPECT_FALSE(KeyExists(u"New"));
  const BPath missing((StoreEnvironment::root() / "missing.cfg").string());
  EXPECT_EQ(BRegKey().ImportKey(HKEY_LOCAL_MACHINE, base_, u"DSN1", u"New", missing), -1);
  EXPECT_FALSE(KeyExists(u"New"));
}

// How entry lines are read: the name ends at the first `"=`, the value is
// the rest of the line, whatever it contains.
TEST_F(RegKeyImportTest, ReadsEntryLines) {
  const struct {
    const char* line;
    const char* value;  // as Values() shows it; null: skipped
  } kCases[] = {
      {"\"Plain\"=\"text\"", "Plain=text"},
      {"\"Conn\"=\"a=b;c=d\"", "Conn=a=b;c=d"},
      {"\"a=b\"=\"name with =\"", "a=b=name with ="},
      {"\"Quoted\"=\"say \"hi\"\"", "Quoted=say \"hi\""},
      {"\"Full\"=dword:ffffffff", "Full=#4294967295"},
      {"\"Short\"=dword:1F", "Short=#31"},
      {"\"NotHex\"=dword:zz", nullptr},
      {"\"Tail\"=dword:12zz", nullptr},
      {"\"Prefixed\"=dword:0x10", nullptr},
      {"\"Signed\"=dword:-1", nullptr},
      {"\"Nine\"=dword:123456789", nullptr},
      {"\"Bare\"=dword:", nullptr},
      {"\"Unquoted\"=text", nullptr},
      {"\"Open\"=\"text", nullptr},
      {"Unquoted=\"text\"", nullptr},
      {"\"\"=\"unnamed\"", nullptr},
      {"; a comment", nullptr},
  };
  std::string text = "[HKEY_LOCAL_MACHINE\\" + Utf8(base_) + "\\src]\n";
  std::vector<std::string> expected;
  for (const auto& c : kCases) {
    text += std::string(c.line) + "\n";
    if (c.value != nullptr) expected.push_back(c.value);
  }
  WriteFile(file_, text);
  ASSERT_EQ(BRegKey().ImportKey(HKEY_LOCAL_MACHINE, base_, u"src", u"dst", File()), 0);
  EXPECT_EQ(Values(u"dst"), expected);
}

TEST_F(RegKeyImportTest, WritesIntoAnExistingKey) {
  BRegKey key;
  CreateKey(key, u"dst");
  ASSERT_EQ(key.SetString(u"Driver", u"old"), 0);
  ASSERT_EQ(key.SetString(u"Other", u"stays"), 0);
  WriteFile(file_, "[HKEY_LOCAL_MACHINE\\" + Utf8(base_) + "\\src]\n\"Driver\"=\"new\"\n");
  ASSERT_EQ(BRegKey().ImportKey(HKEY_LOCAL_MACHINE, base_, u"src", u"dst", File()), 0);
  EXPECT_THAT(Values(u"dst"), ElementsAre("Driver=new", "Other=stays"));
}

// ---------------------------------------------------------------------------
// RenameKey

class RegKeyRenameTest : public RegKeyTest {
 protected:
  void SetUp() override {
    RegKeyTest::SetUp();
    BRegKey key;
    CreateKey(key, u"Old");
    ASSERT_EQ(key.SetString(u"Driver", u"drv"), 0);
    ASSERT_EQ(key.SetDWORD(u"Port", 1433), 0);
    CreateKey(key, u"Old\\Sub\\Deep");
    ASSERT_EQ(key.SetString(u"x", u"deep"), 0);
  }

  void ExpectOldKeyIntact() {
    EXPECT_THAT(Values(u"Old"), ElementsAre("Driver=drv", "Port=#1433"));
    EXPECT_THAT(Values(u"Old\\Sub\\Deep"), ElementsAre("x=deep"));
  }

  // RenameKey leaves nothing behind in the temporary directory.
  void ExpectTempDirectoryEmpty() {
    EXPECT_TRUE(fs::is_empty(StoreEnvironment::temp()));
  }
};

TEST_F(RegKeyRenameTest, MovesTheWholeTree) {
  EXPECT_EQ(BRegKey().RenameKey(HKEY_LOCAL_MACHINE, base_, u"Old", u"New"), 0);
  EXPECT_FALSE(KeyExists(u"Old"));
  EXPECT_THAT(Values(u"New"), ElementsAre("Driver=drv", "Port=#1433"));
  EXPECT_THAT(Values(u"New\\Sub\\Deep"), ElementsAre("x=deep"));
  ExpectTempDirectoryEmpty();
  // The temporary file did not stay the process's default configuration file.
  EXPECT_NE(fs::path(GetDefaultConfigFile().Narrow()).parent_path(), StoreEnvironment::temp());
}

TEST_F(RegKeyRenameTest, SameKeyNamesChangeNothing) {
  for (const char16_t* new_name : {u"Old", u"OLD", u"old\\"}) {
    EXPECT_EQ(BRegKey().RenameKey(HKEY_LOCAL_MACHINE, base_, u"Old", new_name), 0)
        << Utf8(new_name);
    ExpectOldKeyIntact();
  }
  EXPECT_THAT(Subkeys(u""), ElementsAre("Old"));  // kept its own spelling
  ExpectTempDirectoryEmpty();
}

TEST_F(RegKeyRenameTest, OntoAnExistingKeyMergesThenDeletesTheOld) {
  BRegKey key;
  CreateKey(key, u"New");
  ASSERT_EQ(key.SetString(u"Driver", u"replaced"), 0);
  ASSERT_EQ(key.SetString(u"Own", u"stays"), 0);
  key.Close();
  EXPECT_EQ(BRegKey().RenameKey(HKEY_LOCAL_MACHINE, base_, u"Old", u"New"), 0);
  EXPECT_FALSE(KeyExists(u"Old"));
  EXPECT_THAT(Values(u"New"), ElementsAre("Driver=drv", "Own=stays", "Port=#1433"));
}

TEST_F(RegKeyRenameTest, KeepsTheOldKeyWhenTheTreeCannotBeCarriedOver) {
  const BYTE data[] = {1, 2};
  const char unnamed[] = "default";
  const struct {
    const char* what;
    std::function<int32_t(BRegKey&)> spoil;  // on Old\Sub\Deep
    int32_t result;
  } kCases[] = {
      {"value too long to enumerate",
       [](BRegKey& k) { return k.SetString(u"long", BWString(std::u16string(300, u'l'))); },
       ERROR_MORE_DATA},
      {"value name too long to enumerate",
       [](BRegKey& k) { return k.SetString(BWString(std::u16string(300, u'n')), u"v"); },
       ERROR_MORE_DATA},
      {"binary value", [&](BRegKey& k) { return k.SetBinary(u"bin", data, sizeof data); },
       kRegErrorInvalidData},
      {"unnamed value",
       [&](BRegKey& k) {
         return RegSetValueEx(k.handle(), "", 0, REG_SZ, reinterpret_cast<const BYTE*>(unnamed),
                              sizeof unnamed);
       },
       kRegErrorInvalidData},
      {"empty text",
       [](BRegKey& k) {
         const BYTE zero[] = {0};
         return RegSetValueEx(k.handle(), "empty", 0, REG_SZ, zero, 1);
       },
       kRegErrorInvalidData},
      {"line break in a text", [](BRegKey& k) { return k.SetString(u"nl", u"a\nb"); },
       kRegErrorInvalidData},
  };
  for (const auto& c : kCases) {
    BRegKey deep;
    ASSERT_EQ(deep.DeleteKey(HKEY_LOCAL_MACHINE, Path(u"Old\\Sub\\Deep")), 0);
    CreateKey(deep, u"Old\\Sub\\Deep");
    ASSERT_EQ(deep.SetString(u"x", u"deep"), 0);
    ASSERT_EQ(c.spoil(deep), 0) << c.what;
    deep.Close();

    EXPECT_EQ(BRegKey().RenameKey(HKEY_LOCAL_MACHINE, base_, u"Old", u"New"), c.result)
        << c.what;
    EXPECT_THAT(Values(u"Old"), ElementsAre("Driver=drv", "Port=#1433")) << c.what;
    EXPECT_TRUE(KeyExists(u"Old\\Sub\\Deep")) << c.what;
    EXPECT_FALSE(KeyExists(u"New")) << c.what;  // the export fails before any import
    ExpectTempDirectoryEmpty();
  }
}

TEST_F(RegKeyRenameTest, RefusesANewKeyInsideTheOldAndReportsAMissingOldKey) {
  EXPECT_EQ(BRegKey().RenameKey(HKEY_LOCAL_MACHINE, base_, u"Old", u"old\\Inner"), kRegRefused);
  ExpectOldKeyIntact();
  EXPECT_FALSE(KeyExists(u"Old\\Inner"));
  EXPECT_EQ(BRegKey().RenameKey(HKEY_LOCAL_MACHINE, base_, u"Missing", u"New"),
            ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(KeyExists(u"New"));
  ExpectTempDirectoryEmpty();
}

}  // namespace
}  // namespace BvkStd
