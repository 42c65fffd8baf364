#include "common/config/config_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/config/config_trace.h"

namespace BvkStd {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace std::string_literals;

constexpr const char* kDefault = "<default>";

std::string Utf8(const BWString& text) { return text.ToUTF8(); }

std::vector<std::string> Utf8(const std::vector<BWString>& texts) {
  std::vector<std::string> out;
  for (const BWString& text : texts) out.push_back(Utf8(text));
  return out;
}

// Installs a trace hook that records every line while the recorder lives.
class TraceRecorder {
 public:
  struct Line {
    int level;
    std::string label;
    std::string message;
  };

  explicit TraceRecorder(bool enabled = true) {
    lines_.clear();
    asked_levels_.clear();
    enabled_ = enabled;
    SetConfigTraceHook(&kHook);
  }
  ~TraceRecorder() { SetConfigTraceHook(nullptr); }

  static const std::vector<Line>& lines() { return lines_; }
  static const std::vector<int>& asked_levels() { return asked_levels_; }

  static std::vector<std::string> Messages() {
    std::vector<std::string> messages;
    for (const Line& line : lines_) messages.push_back(line.message);
    return messages;
  }

  // True when every line has this label and level 3.
  static bool AllLabelled(const std::string& label) {
    return std::all_of(lines_.begin(), lines_.end(),
                       [&](const Line& line) { return line.label == label && line.level == 3; });
  }

 private:
  static bool IsEnabled(int level) {
    asked_levels_.push_back(level);
    return enabled_;
  }
  static void Write(int level, const BWString& label, const BWString& message) {
    lines_.push_back({level, Utf8(label), Utf8(message)});
  }

  static inline std::vector<Line> lines_;
  static inline std::vector<int> asked_levels_;
  static inline bool enabled_ = true;
  static constexpr ConfigTraceHook kHook = {&IsEnabled, &Write};
};

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "config_file_testXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    SetConfigTraceHook(nullptr);
    fs::remove_all(dir_);
  }

  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }

  std::string WriteFile(const std::string& name, const std::string& content) const {
    const std::string path = PathOf(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The names in the test directory, sorted: shows a temporary file left
  // behind.
  std::vector<std::string> DirectoryEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The entry's value, or kDefault; checks the returned length on the way.
  static std::string Get(const std::string& file, const char* section, const char* key) {
    BWString value;
    const int length = GetConfigString(value, BPath(file), section, key, kDefault);
    EXPECT_EQ(length, static_cast<int>(value.size()));
    return Utf8(value);
  }

  std::string dir_;
};

// ---------------------------------------------------------------------------
// Reading entries

struct LineEnding {
  const char* name;
  const char* ending;
  bool ends_with_line_end;
};

void PrintTo(const LineEnding& ending, std::ostream* out) { *out << ending.name; }

class ConfigReadTest : public ConfigFileTest,
                       public ::testing::WithParamInterface<LineEnding> {};

TEST_P(ConfigReadTest, FindsEntriesByTheExactMatchingRules) {
  const char* const kLines[] = {
      "[Debug Log]",  "Level=3",    "Range=",          "Size = 5",   " Indented=1",
      "Spaced=  two blanks \t ",    "level=lower",     "",           "Later=after a blank line",
      "[Other]",      "Key=other",  "[Debug Log]",     "Second=only under the second heading",
      "[Empty]",      "[Last]",     "Tail=end",
  };
  std::string content;
  for (const char* line : kLines) content += line + std::string(GetParam().ending);
  if (!GetParam().ends_with_line_end) content.resize(content.size() - strlen(GetParam().ending));
  const std::string file = WriteFile("read.cfg", content);

  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } const kCases[] = {
      {"Debug Log", "Level", "3"},
      {"Debug Log", "Range", ""},  // empty value, not the default
      {"Debug Log", "Size", kDefault},  // blank before "="
      {"Debug Log", "Size ", " 5"},
      {"Debug Log", "Indented", kDefault},  // blank before the key
      {"Debug Log", " Indented", "1"},
      {"Debug Log", "Spaced", "  two blanks"},  // leading blanks kept, trailing removed
      {"Debug Log", "level", "lower"},
      {"debug log", "Level", kDefault},  // section names are case-sensitive
      {"Debug Log", "Later", "after a blank line"},
      {"Debug Log", "Second", kDefault},  // the first heading of a name wins
      {"Debug Log", "Key", kDefault},  // the section ends at the next heading
      {"Other", "Key", "other"},
      {"Other", "Level", kDefault},
      {"Empty", "Tail", kDefault},
      {"Last", "Tail", "end"},
      {"Missing", "Level", kDefault},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Get(file, c.section, c.key), c.expected) << c.section << " / " << c.key;
  }
}

INSTANTIATE_TEST_SUITE_P(LineEndings, ConfigReadTest,
                         ::testing::Values(LineEnding{"LF", "\n", true},
                                           LineEnding{"CRLF", "\r\n", true},
                                           LineEnding{"NoFinalLineEnd", "\n", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigFileTest, GetConfigIntReadsLikeWcstol) {
  const std::string file = WriteFile("numbers.cfg",
                                     "[N]\n"
                                     "Level=3\n"
                                     "Size=abc\n"
                                     "Padded=   -42kB\n"
                                     "Plus=+7\n"
                                     "Max=2147483647\n"
                                     "Min=-2147483648\n"
                                     "Above=2147483648\n"
                                     "Below=-99999999999999999999999\n"
                                     "Empty=\n"
                                     "Sentinel=.mf/@#\n");
  struct Case {
    const char* key;
    int32_t expected;
  } const kCases[] = {
      {"Level", 3},          {"Size", 0},           {"Padded", -42},
      {"Plus", 7},           {"Max", INT32_MAX},    {"Min", INT32_MIN},
      {"Above", INT32_MAX},  {"Below", INT32_MIN},  {"Empty", 0},
      {"Missing", 1234},     {"Sentinel", 1234},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(GetConfigInt(BPath(file), "N", c.key, 1234), c.expected) << c.key;
  }
  EXPECT_EQ(GetConfigInt(BPath(PathOf("absent.cfg")), "N", "Level", -5), -5);
}

TEST_F(ConfigFileTest, MissingFileOrDirectoryGivesDefaultsAndNoLists) {
  fs::create_directory(PathOf("dir.cfg"));
  for (const std::string& file : {PathOf("absent.cfg"), PathOf("dir.cfg")}) {
    std::vector<BWString> list{BWString(u"stale")};
    EXPECT_EQ(Get(file, "S", "K"), kDefault) << file;
    EXPECT_EQ(GetConfigSectionList(list, BPath(file)), -1) << file;
    EXPECT_THAT(list, IsEmpty());
    list.assign(1, BWString(u"stale"));
    EXPECT_EQ(GetConfigStringList(list, BPath(file), "S"), -1) << file;
    EXPECT_THAT(list, IsEmpty());
  }
}

TEST_F(ConfigFileTest, ReadsWholeLinesOfAnyLengthWithAnyBytes) {
  // The tail of a long line must not pass for an entry of its own.
  const std::string filler(1 << 20, 'x');
  const std::string file = WriteFile("bad.cfg", "[S]\n" + filler + "Key=evil\n" +
                                                    "Nul=a\0b\n"s + "Big=" + filler + "\n" +
                                                    "Key=good\n");
  EXPECT_EQ(Get(file, "S", "Key"), "good");
  BWString value;
  EXPECT_EQ(GetConfigString(value, BPath(file), "S", "Nul", kDefault), 3);
  EXPECT_EQ(value, u"a\0b"s);
  EXPECT_EQ(GetConfigString(value, BPath(file), "S", "Big", kDefault), 1 << 20);

  // Random bytes, NULs and invalid UTF-8 included, before a valid section.
  std::mt19937 random(42);
  std::string noise(64 * 1024, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  const std::string noisy = WriteFile("noise.cfg", noise + "\n[S]\nKey=found\n");
  EXPECT_EQ(Get(noisy, "S", "Key"), "found");
  std::vector<BWString> list;
  EXPECT_GE(GetConfigSectionList(list, BPath(noisy)), 1);
  EXPECT_EQ(GetConfigStringList(list, BPath(noisy), "S"), 1);
  EXPECT_EQ(SetConfigString(BPath(noisy), "S", "Key", "set"), 1);
  EXPECT_EQ(Get(noisy, "S", "Key"), "set");
}

TEST_F(ConfigFileTest, SectionListGivesHeadingsInFileOrder) {
  const std::string file = WriteFile("list.cfg",
                                     "[First]\nk=v\n [Indented]\n[NoClose\n"
                                     "[Second]  \r\n;[Comment]\n[Third]");
  std::vector<BWString> names;
  EXPECT_EQ(GetConfigSectionList(names, BPath(file)), 3);
  EXPECT_THAT(Utf8(names), ElementsAre("First", "Second", "Third"));
}

TEST_F(ConfigFileTest, StringListGivesTheNonBlankLinesOfASection) {
  const std::string file = WriteFile("lines.cfg",
                                     "[A]\nx=1\n\n  indented  \n;comment\r\n[B]\ny=2\n[A]\nz=3\n");
  std::vector<BWString> lines;
  EXPECT_EQ(GetConfigStringList(lines, BPath(file), "A"), 3);
  EXPECT_THAT(Utf8(lines), ElementsAre("x=1", "  indented", ";comment"));
  EXPECT_EQ(GetConfigStringList(lines, BPath(file), "B"), 1);
  EXPECT_THAT(Utf8(lines), ElementsAre("y=2"));
  EXPECT_EQ(GetConfigStringList(lines, BPath(file), "Missing"), 0);
  EXPECT_THAT(lines, IsEmpty());
}

TEST(ConfigFieldTest, SplitsAtTheSeparator) {
  struct Case {
    const char* text;
    int number;
    const char* expected;
  } const kCases[] = {
      {"DSN1=SQL Server", 1, "DSN1"}, {"DSN1=SQL Server", 2, "SQL Server"},
      {"a=b=c", 2, "b"},              {"a=b=c", 3, "c"},
      {"a=b=c", 4, ""},               {"", 1, ""},
      {"abc", 1, "abc"},              {"abc", 2, ""},
      {"=x", 1, ""},                  {"a==b", 2, ""},
      {"a=", 2, ""},                  {"a=b", 0, ""},
  };
  for (const Case& c : kCases) {
    BWString field(u"stale");
    const int length = GetConfigField(field, c.text, c.number, u'=');
    EXPECT_EQ(Utf8(field), c.expected) << c.text << " #" << c.number;
    EXPECT_EQ(length, static_cast<int>(field.size()));
  }
  // The usual call splits a line into itself.
  BWString line("Driver=SQLite3");
  EXPECT_EQ(GetConfigField(line, line, 2, u'='), 7);
  EXPECT_EQ(Utf8(line), "SQLite3");
}

// ---------------------------------------------------------------------------
// Writing

struct WriteCase {
  const char* name;
  std::optional<std::string> before;  // nullopt: no file
  const char* section;
  const char* key;
  const char* value;  // null: delete the entry
  std::optional<std::string> after;   // nullopt: still no file
};

void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class ConfigWriteTest : public ConfigFileTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ConfigWriteTest, RewritesTheFile) {
  const WriteCase& c = GetParam();
  const std::string file = c.before ? WriteFile("w.cfg", *c.before) : PathOf("w.cfg");
  const int result = c.value ? SetConfigString(BPath(file), c.section, c.key, c.value)
                             : DeleteConfigEntry(BPath(file), c.section, c.key);
  EXPECT_EQ(result, 1);
  if (c.after) {
    EXPECT_EQ(ReadFile(file), *c.after);
    EXPECT_THAT(DirectoryEntries(), ElementsAre("w.cfg"));  // no temporary file left
  } else {
    EXPECT_THAT(DirectoryEntries(), IsEmpty());
  }
}

const char kTwoSections[] = "[A]\nx=1\ny=2\n[B]\nx=9\n";

INSTANTIATE_TEST_SUITE_P(
    Set, ConfigWriteTest,
    ::testing::Values(
        WriteCase{"ReplacesInPlace", kTwoSections, "A", "x", "5", "[A]\nx=5\ny=2\n[B]\nx=9\n"},
        WriteCase{"AppendsBeforeNextHeading", kTwoSections, "A", "z", "3",
                  "[A]\nx=1\ny=2\nz=3\n[B]\nx=9\n"},
        WriteCase{"AppendsToLastSection", kTwoSections, "B", "z", "3",
                  "[A]\nx=1\ny=2\n[B]\nx=9\nz=3\n"},
        WriteCase{"AddsSectionAtEnd", kTwoSections, "C", "k", "v",
                  "[A]\nx=1\ny=2\n[B]\nx=9\n[C]\nk=v\n"},
        WriteCase{"CreatesMissingFile", std::nullopt, "A", "x", "1", "[A]\nx=1\n"},
        WriteCase{"FillsEmptyFile", "", "A", "x", "1", "[A]\nx=1\n"},
        WriteCase{"ReplacesEveryDefiningLine", "[A]\nx=1\nx=2\n", "A", "x", "3", "[A]\nx=3\nx=3\n"},
        WriteCase{"OnlyFirstHeadingOfAName", "[A]\nx=1\n[A]\nx=2\n", "A", "x", "5",
                  "[A]\nx=5\n[A]\nx=2\n"},
        WriteCase{"BlankBeforeEqualsIsAnotherKey", "[A]\nx =1\n", "A", "x", "5",
                  "[A]\nx =1\nx=5\n"},
        WriteCase{"StripsTrailingBlanksKeepsBlankLines",
                  "[A]  \r\n\r\nx=1 \t\r\n  indented  \r\n\n[B]\r\n", "A", "y", "2",
                  "[A]\n\nx=1\n  indented\n\ny=2\n[B]\n"},
        WriteCase{"NoFinalLineEnd", "[A]\nx=1", "A", "x", "2", "[A]\nx=2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Delete, ConfigWriteTest,
    ::testing::Values(
        WriteCase{"RemovesFromItsSectionOnly", kTwoSections, "A", "x", nullptr,
                  "[A]\ny=2\n[B]\nx=9\n"},
        WriteCase{"RemovesEveryDefiningLine", "[A]\nx=1\n\nx=2\n[B]\n", "A", "x", nullptr,
                  "[A]\n\n[B]\n"},
        WriteCase{"MissingSectionOnlyStripsBlanks", "[A]  \nx=1\t\n", "C", "x", nullptr,
                  "[A]\nx=1\n"},
        WriteCase{"MissingFileStaysMissing", std::nullopt, "A", "x", nullptr, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigFileTest, RewritingKeepsBytesTheCodePageCannotCarry) {
  // A Windows-1252 line and raw bytes, read while the code page is UTF-8.
  const std::string other_lines = "[B]\nName=Caf\xE9\nBin=\x01\xFF\0\x80z\n"s;
  const std::string file = WriteFile("bytes.cfg", "[A]\nx=1\n" + other_lines);
  ASSERT_EQ(SetConfigString(BPath(file), "A", "x", "2"), 1);
  EXPECT_EQ(ReadFile(file), "[A]\nx=2\n" + other_lines);
}

TEST_F(ConfigFileTest, WritersKeepModeAndFollowSymbolicLinks) {
  const std::string real = WriteFile("real.cfg", "[A]\nx=1\n");
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  const std::string link = PathOf("link.cfg");
  fs::create_symlink(real, link);

  ASSERT_EQ(SetConfigString(BPath(link), "A", "x", "2"), 1);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(real), "[A]\nx=2\n");
  struct stat status;
  ASSERT_EQ(stat(real.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);

  // A new file gets the mode any new file gets, not mkstemp's 0600.
  const mode_t old_mask = umask(022);
  const std::string created = PathOf("new.cfg");
  ASSERT_EQ(SetConfigString(BPath(created), "A", "x", "1"), 1);
  umask(old_mask);
  ASSERT_EQ(stat(created.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST_F(ConfigFileTest, WritersLeaveWhatTheyCannotReplaceUntouched) {
  // Tests run as root, which ignores permission bits; these cases hold anyway.
  const std::string under_plain_file = WriteFile("plain", "not a directory") + "/x.cfg";
  EXPECT_EQ(SetConfigString(BPath(under_plain_file), "A", "x", "1"), 0);
  EXPECT_EQ(DeleteConfigEntry(BPath(under_plain_file), "A", "x"), 0);

  const std::string directory = PathOf("dir.cfg");
  fs::create_directory(directory);
  EXPECT_EQ(SetConfigString(BPath(directory), "A", "x", "1"), 0);
  EXPECT_EQ(DeleteConfigEntry(BPath(directory), "A", "x"), 0);
  EXPECT_TRUE(fs::is_directory(directory));
  EXPECT_TRUE(fs::is_empty(directory));

  const std::string read_only = WriteFile("ro.cfg", "[A]\nx=1\n");
  ASSERT_EQ(chmod(read_only.c_str(), 0444), 0);
  EXPECT_EQ(SetConfigString(BPath(read_only), "A", "x", "2"), 0);
  EXPECT_EQ(DeleteConfigEntry(BPath(read_only), "A", "x"), 0);
  EXPECT_EQ(ReadFile(read_only), "[A]\nx=1\n");

  EXPECT_THAT(DirectoryEntries(), ElementsAre("dir.cfg", "plain", "ro.cfg"));
}

TEST_F(ConfigFileTest, ReadersNeverSeeTheFileMissingWhileItIsRewritten) {
  const std::string file = WriteFile("busy.cfg", "[A]\nx=start\n");
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::atomic<int> misses{0};
  std::thread reader([&] {
    while (!done) {
      struct stat status;
      BWString value;
      GetConfigString(value, BPath(file), "A", "x", kDefault, false);
      if (stat(file.c_str(), &status) != 0 || value == BWString(kDefault)) ++misses;
      ++reads;
    }
  });
  int failed_writes = 0;
  for (int i = 0; i < 300; ++i) {
    if (SetConfigString(BPath(file), "A", "x", std::to_string(i)) != 1) ++failed_writes;
  }
  done = true;
  reader.join();
  EXPECT_EQ(failed_writes, 0);
  EXPECT_EQ(misses, 0) << "of " << reads << " reads";
  EXPECT_EQ(Get(file, "A", "x"), "299");
  EXPECT_THAT(DirectoryEntries(), ElementsAre("busy.cfg"));
}

// ---------------------------------------------------------------------------
// CopyOver

TEST_F(ConfigFileTest, CopyOverRenamesTheSourceOverTheTarget) {
  const std::string source = WriteFile("source", "new");
  const std::string target = WriteFile("target", "old");
  EXPECT_FALSE(CopyOver(source.c_str(), target.c_str()));
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_THAT(DirectoryEntries(), ElementsAre("target"));
}

TEST_F(ConfigFileTest, CopyOverRefusesDirectoryAndReadOnlyTargets) {
  TraceRecorder traces;
  const std::string directory = PathOf("dir");
  fs::create_directory(directory);
  const std::string read_only = WriteFile("ro", "old");
  ASSERT_EQ(chmod(read_only.c_str(), 0444), 0);

  for (const std::string& target : {directory, read_only}) {
    const std::string source = WriteFile("source", "new");
    EXPECT_TRUE(CopyOver(source.c_str(), target.c_str())) << target;
    EXPECT_FALSE(fs::exists(source)) << target;
  }
  EXPECT_TRUE(fs::is_empty(directory));
  EXPECT_EQ(ReadFile(read_only), "old");
  const std::string source = PathOf("source");
  EXPECT_THAT(TraceRecorder::Messages(),
              ElementsAre("File [" + directory + "] is a directory or read-only, deleting file [" +
                              source + "]\n",
                          "File [" + read_only + "] is a directory or read-only, deleting file [" +
                              source + "]\n"));
  EXPECT_TRUE(TraceRecorder::AllLabelled("CopyOver"));
}

TEST_F(ConfigFileTest, CopyOverWithoutSourceKeepsTheTarget) {
  TraceRecorder traces;
  const std::string source = PathOf("absent");
  const std::string target = WriteFile("target", "old");
  EXPECT_TRUE(CopyOver(source.c_str(), target.c_str()));
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_THAT(TraceRecorder::Messages(),
              ElementsAre("Could not copy file [" + source + "] to [" + target + "]!\n"));
}

TEST_F(ConfigFileTest, CopyOverCopiesWhereRenameIsImpossible) {
  // rename cannot cross file systems; /dev/shm is usually another one.
  struct stat shm_status, dir_status;
  if (stat("/dev/shm", &shm_status) != 0 || stat(dir_.c_str(), &dir_status) != 0 ||
      shm_status.st_dev == dir_status.st_dev) {
    GTEST_SKIP() << "no second file system at hand";
  }
  std::string source = "/dev/shm/config_file_testXXXXXX";
  const int fd = mkstemp(source.data());
  ASSERT_GE(fd, 0);
  const std::string content(5000, 'c');  // several 512-byte blocks and a rest
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(fd);
  const std::string target = WriteFile("target", "old content that is longer than nothing");

  EXPECT_FALSE(CopyOver(source.c_str(), target.c_str()));
  EXPECT_EQ(ReadFile(target), content);
  EXPECT_FALSE(fs::exists(source));
  fs::remove(source);
}

// ---------------------------------------------------------------------------
// Traces

TEST_F(ConfigFileTest, GetConfigStringExplainsWhatIsMissing) {
  const std::string file = WriteFile("t.cfg", "[S]\nK=v\n");
  const std::string absent = PathOf("absent.cfg");
  const std::string directory = PathOf("dir.cfg");
  fs::create_directory(directory);
  struct Case {
    std::string file;
    const char* section;
    const char* key;
    bool trace;
    std::vector<std::string> expected;
  } const kCases[] = {
      {absent, "S", "K", true,
       {"( dflt " + absent + " S K dflt)\n", "_wfopen(" + absent + "):2\n"}},
      {directory, "S", "K", true,
       {"( dflt " + directory + " S K dflt)\n", "_wfopen(" + directory + "):21\n"}},
      {file, "T", "K", true, {"( dflt " + file + " T K dflt)\n", "Couldn't find Section:T\n"}},
      {file, "S", "L", true, {"( dflt " + file + " S L dflt)\n", "Couldn't find Entry:L\n"}},
      {file, "S", "K", true, {}},
      {absent, "S", "K", false, {}},
      {file, "S", "L", false, {}},
  };
  for (const Case& c : kCases) {
    TraceRecorder traces;
    BWString value;
    GetConfigString(value, BPath(c.file), c.section, c.key, "dflt", c.trace);
    EXPECT_THAT(TraceRecorder::Messages(), ElementsAreArray(c.expected))
        << c.file << " " << c.section << " " << c.key;
    EXPECT_TRUE(TraceRecorder::AllLabelled("GetConfigString"));
  }
}

TEST_F(ConfigFileTest, TracesOnlyWhenLevelThreeIsEnabled) {
  TraceRecorder traces(/*enabled=*/false);
  BWString value;
  GetConfigString(value, BPath(PathOf("absent.cfg")), "S", "K", "dflt");
  EXPECT_THAT(TraceRecorder::lines(), IsEmpty());
  EXPECT_THAT(TraceRecorder::asked_levels(), AllOf(Not(IsEmpty()), Each(3)));
}

TEST_F(ConfigFileTest, ListReadersTraceWhatTheyFind) {
  const std::string file = WriteFile("t.cfg", "[A]\nx=1\n\n[B]\n");
  std::vector<BWString> list;
  {
    TraceRecorder traces;
    GetConfigSectionList(list, BPath(file));
    EXPECT_THAT(TraceRecorder::Messages(),
                ElementsAre("Found section heading:A\n", "Found section heading:B\n",
                            "Found 2 sections.\n"));
    EXPECT_TRUE(TraceRecorder::AllLabelled("GetConfigSectionList:"));
  }
  {
    TraceRecorder traces;
    GetConfigStringList(list, BPath(file), "A");
    EXPECT_THAT(TraceRecorder::Messages(),
                ElementsAre("Found section heading:[A]\n", "Found a line in section:x=1\n",
                            "Found blank line\n", "Found next section:[B]\n",
                            "Found 1 strings.\n"));
    EXPECT_TRUE(TraceRecorder::AllLabelled("GetConfigStringList:"));
  }
}

// ---------------------------------------------------------------------------
// Default file

TEST_F(ConfigFileTest, EmptyFileNameUsesTheDefault) {
  const std::string file = WriteFile("default.cfg", "[A]\nx=1\n");
  SetDefaultConfigFile(BPath(file));
  BWString value;
  EXPECT_EQ(GetConfigString(value, BPath(), "A", "x", kDefault), 1);
  EXPECT_EQ(SetConfigString(BPath(), "A", "y", "2"), 1);
  EXPECT_EQ(ReadFile(file), "[A]\nx=1\ny=2\n");
  EXPECT_EQ(GetDefaultConfigFile(), BPath(file));
}

// Needs a process whose default is still empty: a death test in its own
// re-executed process.
TEST_F(ConfigFileTest, FirstNamedFileBecomesTheDefault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string first = WriteFile("first.cfg", "[A]\nx=first\n");
  const std::string second = WriteFile("second.cfg", "[A]\nx=second\n");
  EXPECT_EXIT(
      {
        if (!GetDefaultConfigFile().empty()) _exit(2);
        GetConfigInt(BPath(first), "A", "x", 0);
        GetConfigInt(BPath(second), "A", "x", 0);
        BWString value;
        GetConfigString(value, BPath(), "A", "x", kDefault);
        const bool ok = value == u"first" && GetDefaultConfigFile() == BPath(first);
        fs::remove_all(dir_);  // the child ends before TearDown
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace BvkStd
