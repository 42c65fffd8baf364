#include "common/log/log.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/config/config_file.h"
#include "testing/log_test_util.h"
#include "platform/debug_output.h"

namespace BvkStd {
namespace {

using testing::FileExists;
using testing::HasTimeStamp;
using testing::WithoutTimeStamps;
using testing::ReadFile;
using testing::ScratchDir;
using testing::SplitLines;
using testing::StderrCapture;
using testing::WriteFile;

class LogTest : public ::testing::Test {
 protected:
  LogTest() { pqtal::platform::SetDebugOutputEnabled(false); }
  ~LogTest() override { pqtal::platform::SetDebugOutputEnabled(false); }

  std::string ConfigPath() const { return dir_ / "PQTalSvr.cfg"; }
  void WriteConfig(const std::string& text) const { WriteFile(ConfigPath(), text); }
  bool InitLog(BLog& log, bool read_level = true) const {
    return log.Init(BPath(ConfigPath()), BPath(dir_ / "log/PQTalSvr.log"),
                    BPath(dir_ / "log/PQTalSvr.dbg"), read_level);
  }
  std::string ProgramLog(int index = 1) const { return ReadFile(RingFile("log", index)); }
  std::string DebugLog(int index = 1) const { return ReadFile(RingFile("dbg", index)); }
  std::string RingFile(const char* extension, int index) const {
    char name[40];
    std::snprintf(name, sizeof(name), "log/PQTalSvr%04d.%s", index, extension);
    return dir_ / name;
  }

  ScratchDir dir_;
};

TEST_F(LogTest, LineFormsOfEveryLevel) {
  WriteConfig("[Debug Log]\nRange=1-3,50-52\n");
  BLog log;
  ASSERT_TRUE(InitLog(log));

  struct Case {
    std::function<void()> write;
    std::string program_line;  // empty: none expected
    std::string debug_line;
  };
  const std::vector<Case> cases = {
      {[&] { log.Major(u"PQTalDB::insertCallLog", u"DORUR102", u"insert failed %d\n", 7); },
       " MAJOR  PQTalDB::insertCallLog insert failed 7\n",
       " MAJOR  PQTalDB::insertCallLog DORUR102 insert failed 7\n"},
      {[&] { log.Info(u"main", u"DORUR300", u"started\n"); },  // short label is padded
       " INFO   main  started\n", " INFO   main  DORUR300 started\n"},
      {[&] { log.Info(u"", u"", u"no label\n"); },
       " INFO   no label\n", " INFO    no label\n"},
      {[&] { log.Minor(7, u"PQTalCache::add", u"DORUR205", "%s=%d\n", "calls", 3); },
       " CH007 MINOR  PQTalCache::add calls=3\n",
       " CH007 MINOR  PQTalCache::add DORUR205 calls=3\n"},
      {[&] { log.Fatal("main", "DORUR101", "narrow %S\n", u"wide arg"); },
       " FATAL  main  narrow wide arg\n", " FATAL  main  DORUR101 narrow wide arg\n"},
      {[&] { log.Info(1234, u"x", u"c", u"wide channel\n"); },
       " CH1234 INFO   x     wide channel\n", " CH1234 INFO   x     c wide channel\n"},
      {[&] { log.Major(0, "x", "c", "channel zero\n"); },  // 0 is a channel, not a label
       " CH000 MAJOR  x     channel zero\n", " CH000 MAJOR  x     c channel zero\n"},
      {[&] { log.Trace(0, u"T", u"traced on channel\n"); }, "",
       " CH000 TRACE  T traced on channel\n"},
      {[&] { log.Debug(2, u"CDorurCritSection::startRecording", u"ENTRY\n"); }, "",
       " DEBUG2 CDorurCritSection::startRecording ENTRY\n"},
      {[&] { log.Debug(50, "PQTalDB::connect", "rc=%d\n", 0); }, "",
       " DEBUG50 PQTalDB::connect rc=0\n"},  // longer than six: not padded
      {[&] { log.Debug(12, 3, u"dorurCorbaServer", u"on channel\n"); }, "",
       " CH012 DEBUG3 dorurCorbaServer on channel\n"},
      {[&] { log.Trace(u"BLog::Trace", u"traced %s\n", u"text"); }, "",
       " TRACE  BLog::Trace traced text\n"},
  };
  std::vector<std::string> program_expected;
  std::vector<std::string> debug_expected;
  for (const Case& c : cases) {
    c.write();
    if (!c.program_line.empty()) program_expected.push_back(c.program_line);
    debug_expected.push_back(c.debug_line);
  }
  EXPECT_EQ(WithoutTimeStamps(ProgramLog()), program_expected);
  EXPECT_EQ(WithoutTimeStamps(DebugLog()), debug_expected);

  // Every line starts with a time stamp ("%X %m/%d/%Y").
  for (const std::string& line : SplitLines(ProgramLog() + DebugLog())) {
    EXPECT_TRUE(HasTimeStamp(line)) << line;
  }
}

TEST_F(LogTest, RoutesEachLevelToItsOutputs) {
  struct Case {
    const char* name;
    bool debug_on;
    std::function<void(BLog&)> write;
    std::string program_form;  // "" where the level has none
    std::string debug_form;
    bool to_program;
    bool to_debug;
    bool to_stderr;
    bool to_debug_output;
  };
  const std::vector<Case> cases = {
      {"fatal", true, [](BLog& l) { l.Fatal(u"L", u"C", u"m\n"); }, " FATAL  L     m\n",
       " FATAL  L     C m\n", true, true, true, true},
      {"fatal, debug off", false, [](BLog& l) { l.Fatal(u"L", u"C", u"m\n"); },
       " FATAL  L     m\n", " FATAL  L     C m\n", true, false, true, true},
      {"major", true, [](BLog& l) { l.Major(u"L", u"C", u"m\n"); }, " MAJOR  L     m\n",
       " MAJOR  L     C m\n", true, true, false, true},
      {"info, debug off", false, [](BLog& l) { l.Info(u"L", u"C", u"m\n"); },
       " INFO   L     m\n", " INFO   L     C m\n", true, false, false, true},
      {"debug enabled", true, [](BLog& l) { l.Debug(2, u"L", u"m\n"); }, "", " DEBUG2 L m\n",
       false, true, false, true},
      {"debug disabled", true, [](BLog& l) { l.Debug(4, u"L", u"m\n"); }, "", " DEBUG4 L m\n",
       false, false, false, false},
      {"trace", true, [](BLog& l) { l.Trace(u"L", u"m\n"); }, "", " TRACE  L m\n", false, true,
       false, true},
      {"trace, debug off", false, [](BLog& l) { l.Trace(u"L", u"m\n"); }, "", " TRACE  L m\n",
       false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFile(dir / "c.cfg", c.debug_on ? "[Debug Log]\nLevel=3\n" : "");
    BLog log;
    ASSERT_TRUE(log.Init(BPath(dir / "c.cfg"), BPath(dir / "p.log"), BPath(dir / "p.dbg"), true));
    std::string captured;
    {
      StderrCapture capture;
      pqtal::platform::SetDebugOutputEnabled(true);
      c.write(log);
      pqtal::platform::SetDebugOutputEnabled(false);
      captured = capture.Text();
    }
    using Lines = std::vector<std::string>;
    EXPECT_EQ(WithoutTimeStamps(ReadFile(dir / "p0001.log")),
              c.to_program ? Lines{c.program_form} : Lines{});
    EXPECT_EQ(WithoutTimeStamps(ReadFile(dir / "p0001.dbg")),
              c.to_debug ? Lines{c.debug_form} : Lines{});
    // Both stderr (program form, first) and the debugger output land in
    // the captured stream.
    Lines expected_stderr;
    if (c.to_stderr) expected_stderr.push_back(c.program_form);
    if (c.to_debug_output) expected_stderr.push_back(c.debug_form);
    EXPECT_EQ(WithoutTimeStamps(captured), expected_stderr);
  }
}

TEST_F(LogTest, UninitialisedLogReachesOnlyDebugOutput) {
  StderrCapture capture;
  pqtal::platform::SetDebugOutputEnabled(true);
  BLog log;
  log.SetRange(u"1-9");
  log.Info(u"main", u"DORUR300", u"before init\n");
  log.Debug(1, u"main", u"debug before init\n");
  pqtal::platform::SetDebugOutputEnabled(false);
  const std::vector<std::string> lines = WithoutTimeStamps(capture.Text());
  EXPECT_EQ(lines, (std::vector<std::string>{" INFO   main  DORUR300 before init\n",
                                             " DEBUG1 main debug before init\n"}));
  EXPECT_TRUE(testing::ListDir(dir_.path()).empty());
}

TEST_F(LogTest, DebugSettingsFromConfiguration) {
  struct Case {
    const char* config;
    std::vector<int> enabled;  // of 0..60
    bool debug_log_open;
  };
  const std::vector<Case> cases = {
      {"[Debug Log]\nLevel=3\n", {1, 2, 3}, true},
      {"[Debug Log]\nLevel=3\nRange=50-52\n", {50, 51, 52}, true},  // Range wins
      {"[Debug Log]\nRange=1-3, 50-52\n", {1, 2, 3, 50, 51, 52}, true},
      {"[Debug Log]\nRange=\nLevel=2\n", {1, 2}, true},  // empty Range: Level applies
      {"[Debug Log]\nRange=\nLevel=0\n", {}, false},
      {"[Debug Log]\nRange=7-\n", {}, false},
      {"", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    ScratchDir dir;
    WriteFile(dir / "c.cfg", c.config);
    BLog log;
    ASSERT_TRUE(log.Init(BPath(dir / "c.cfg"), BPath(dir / "p.log"), BPath(dir / "p.dbg"), true));
    std::vector<int> enabled;
    for (int level = 0; level <= 60; ++level) {
      if (log.IsEnabled(level)) enabled.push_back(level);
    }
    EXPECT_EQ(enabled, c.enabled);
    EXPECT_EQ(log.IsDebugOn(), c.debug_log_open);
    log.Info(u"L", u"C", u"event\n");
    EXPECT_EQ(FileExists(dir / "p0001.dbg"), c.debug_log_open);
  }
}

TEST_F(LogTest, InitWithoutReadLevelKeepsRange) {
  WriteConfig("[Debug Log]\nLevel=9\n");
  BLog log;
  log.SetRange(u"4");
  ASSERT_TRUE(InitLog(log, /*read_level=*/false));
  EXPECT_TRUE(log.IsEnabled(4));
  EXPECT_FALSE(log.IsEnabled(5));
  log.Debug(4, u"L", u"kept\n");
  EXPECT_EQ(WithoutTimeStamps(DebugLog()), std::vector<std::string>{" DEBUG4 L kept\n"});
}

TEST_F(LogTest, SetRangeAfterInitOpensAndClosesDebugLog) {
  WriteConfig("");
  BLog log;
  ASSERT_TRUE(InitLog(log));
  log.Debug(1, u"L", u"dropped: level off\n");
  log.SetRange(u"1");
  log.Debug(1, u"L", u"written\n");
  log.SetRange(u"");
  log.Info(u"L", u"C", u"program log only\n");
  log.Trace(u"L", u"not in the debug log\n");
  EXPECT_EQ(WithoutTimeStamps(DebugLog()), std::vector<std::string>{" DEBUG1 L written\n"});
  EXPECT_EQ(WithoutTimeStamps(ProgramLog()),
            std::vector<std::string>{" INFO   L     program log only\n"});
}

TEST_F(LogTest, BadFormatWritesFailureTextAndLongMessagesStayWhole) {
  WriteConfig("");
  BLog log;
  ASSERT_TRUE(InitLog(log));
  log.Major(u"L", u"C", u"%d\n", u"not a number");
  log.Info(u"L", u"C", "%s\n");  // missing argument
  const std::string long_text(1000, 'x');
  log.Info(u"L", u"C", "%s\n", long_text.c_str());
  const std::string failure = "Error in printing Log Message. Please check your Log statement.\n";
  EXPECT_EQ(WithoutTimeStamps(ProgramLog()),
            (std::vector<std::string>{" MAJOR  L     " + failure, " INFO   L     " + failure,
                                      " INFO   L     " + long_text + "\n"}));
}

TEST_F(LogTest, FailedInitLeavesDefaultUnset) {
  WriteConfig("");
  // The program log's first file is a directory: it cannot be opened.
  ASSERT_EQ(::mkdir((dir_ / "log").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(RingFile("log", 1).c_str(), 0700), 0);
  BLog* before = BLog::GetDefault();
  BLog log;
  EXPECT_FALSE(InitLog(log));
  EXPECT_EQ(BLog::GetDefault(), before);
  EXPECT_NE(BLog::GetDefault(), &log);
}

TEST_F(LogTest, FailedDebugLogOpenFailsInitButKeepsProgramLog) {
  WriteConfig("[Debug Log]\nLevel=1\n");
  ASSERT_EQ(::mkdir((dir_ / "log").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(RingFile("dbg", 1).c_str(), 0700), 0);
  BLog log;
  EXPECT_FALSE(InitLog(log));
  EXPECT_NE(BLog::GetDefault(), &log);
  log.Info(u"L", u"C", u"still logged\n");
  EXPECT_EQ(WithoutTimeStamps(ProgramLog()),
            std::vector<std::string>{" INFO   L     still logged\n"});
}

TEST_F(LogTest, DefaultLogFollowsInitAndDestruction) {
  BLog* fallback = BLog::GetDefault();
  ASSERT_NE(fallback, nullptr);
  EXPECT_FALSE(fallback->IsDebugOn());
  WriteConfig("");
  {
    BLog log;
    ASSERT_TRUE(InitLog(log));
    EXPECT_EQ(BLog::GetDefault(), &log);
  }
  // A destroyed log must not stay the default: later users would write
  // through a dangling pointer.
  EXPECT_EQ(BLog::GetDefault(), fallback);

  BLog other;
  BLog::SetDefault(&other);
  EXPECT_EQ(BLog::GetDefault(), &other);
  BLog::SetDefault(nullptr);
  EXPECT_EQ(BLog::GetDefault(), fallback);
}

TEST_F(LogTest, ConfigurationReaderTracesThroughDefaultLog) {
  WriteConfig("[Debug Log]\nLevel=3\n");
  BLog log;
  ASSERT_TRUE(InitLog(log));
  BWString value;
  GetConfigString(value, BPath(ConfigPath()), u"No Such Section", u"Key", u"dflt", true);
  EXPECT_EQ(value, BWString(u"dflt"));
  const std::string debug = DebugLog();
  EXPECT_NE(debug.find(" DEBUG3 GetConfigString Couldn't find Section:No Such Section\n"),
            std::string::npos)
      << debug;
}

TEST_F(LogTest, SizeIsReReadAtRotationAndFilesOnlyAtInit) {
  WriteConfig("[Program Log]\nSize=100\nFiles=10\n");
  BLog log;
  ASSERT_TRUE(InitLog(log));
  const std::u16string line = u"0123456789012345678901234567890123456789\n";
  auto write = [&] { log.Info(u"", u"", line.c_str()); };

  while (!FileExists(RingFile("log", 2))) write();  // file 1 reached 100 bytes
  WriteConfig("[Program Log]\nSize=400\nFiles=2\n");
  while (!FileExists(RingFile("log", 3))) write();
  EXPECT_GE(ReadFile(RingFile("log", 2)).size(), 400u);  // the new limit applied
  EXPECT_LT(ReadFile(RingFile("log", 1)).size(), 400u);
  // Files=2 was not read again: the ring went on to 3 instead of wrapping.
  EXPECT_EQ(ReadFile(dir_ / "log/PQTalSvr_log.idx"),
            "BvkLog - DO NOT EDIT\nIndexOfLastLog=3\n");
}

TEST_F(LogTest, SecondInitKeepsLimitsAndAdvancesRing) {
  WriteConfig("[Program Log]\nSize=1000\nFiles=3\n");
  BLog log;
  ASSERT_TRUE(InitLog(log));
  log.Info(u"", u"", u"first\n");
  WriteConfig("[Program Log]\nSize=5\nFiles=7\n");
  ASSERT_TRUE(InitLog(log));
  log.Info(u"", u"", u"second\n");
  log.Info(u"", u"", u"third\n");  // 1000 still applies: no rotation
  EXPECT_EQ(WithoutTimeStamps(ProgramLog(1)), std::vector<std::string>{" INFO   first\n"});
  EXPECT_EQ(WithoutTimeStamps(ProgramLog(2)),
            (std::vector<std::string>{" INFO   second\n", " INFO   third\n"}));
}

TEST_F(LogTest, InitByNamePlacesFilesBelowParentDirectory) {
  const std::string bin = dir_ / "bin";
  ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
  char saved_cwd[4096];
  ASSERT_NE(::getcwd(saved_cwd, sizeof(saved_cwd)), nullptr);
  ASSERT_EQ(::chdir(bin.c_str()), 0);
  {
    BLog log;
    const bool ok = log.InitByName(u"Tool", u"sub");
    log.Info(u"", u"", u"by name\n");
    EXPECT_TRUE(ok);
    EXPECT_EQ(BLog::GetLogSubdirectory(), BWString(u"sub"));
  }
  ASSERT_EQ(::chdir(saved_cwd), 0);
  EXPECT_EQ(WithoutTimeStamps(ReadFile(dir_ / "sub/log/Tool0001.log")),
            std::vector<std::string>{" INFO   by name\n"});
}

TEST_F(LogTest, ThreadsWritingAndChangingRangeLoseNoEventLine) {
  WriteConfig(
      "[Program Log]\nSize=3000\nFiles=1000\n"
      "[Debug Log]\nLevel=2\nSize=3000\nFiles=1000\n");
  BLog log;
  ASSERT_TRUE(InitLog(log));
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int n = 0; n < kLines; ++n) {
        log.Info(u"worker", u"", u"t%d n%d\n", t, n);
        if (log.IsEnabled(2)) log.Debug(2, u"worker", u"t%d d%d\n", t, n);
      }
    });
  }
  std::thread changer([&log] {
    for (int i = 0; i < 50; ++i) log.SetRange(i % 2 ? u"1-2" : u"1-2,60-70");
  });
  for (std::thread& thread : threads) thread.join();
  changer.join();

  std::vector<int> next(kThreads, 0);
  for (int index = 1; FileExists(RingFile("log", index)); ++index) {
    for (const std::string& line : WithoutTimeStamps(ProgramLog(index))) {
      int t = -1;
      int n = -1;
      ASSERT_EQ(std::sscanf(line.c_str(), " INFO   worker t%d n%d\n", &t, &n), 2) << line;
      ASSERT_EQ(n, next[t]);
      ++next[t];
    }
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

}  // namespace
}  // namespace BvkStd
