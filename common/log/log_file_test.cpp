#include "common/log/log_file.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "testing/log_test_util.h"

namespace BvkStd {
namespace {

using testing::FileExists;
using testing::ListDir;
using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;

std::string IndexText(int index) {
  return "BvkLog - DO NOT EDIT\nIndexOfLastLog=" + std::to_string(index) + "\n";
}

class LogFileTest : public ::testing::Test {
 protected:
  BPath RingPath() const { return BPath(dir_ / "PQTalSvr.log"); }
  std::string LogFile(int index) const {
    char name[32];
    std::snprintf(name, sizeof(name), "PQTalSvr%04d.log", index);
    return dir_ / name;
  }
  std::string IndexFile() const { return dir_ / "PQTalSvr_log.idx"; }
  std::string LockFile() const { return dir_ / "__slockPQTalSvr_log.idx"; }

  // A lock file as a rotation leaves it, last modified `age` ago.
  void MakeLockFile(std::chrono::seconds age) const {
    WriteFile(LockFile(), "");
    struct timeval now;
    gettimeofday(&now, nullptr);
    struct timeval times[2] = {now, now};
    times[0].tv_sec -= age.count();
    times[1].tv_sec -= age.count();
    ASSERT_EQ(utimes(LockFile().c_str(), times), 0);
  }

  ScratchDir dir_;
};

TEST_F(LogFileTest, NewRingStartsAtOneWithEmptiedFile) {
  WriteFile(LogFile(1), "left over from an earlier ring\n");
  BLogFile file;
  file.Configure(RingPath(), 1000, 3);
  ASSERT_TRUE(file.Open());
  file.Write(u"first\n");

  EXPECT_EQ(ReadFile(IndexFile()), IndexText(1));
  EXPECT_EQ(ReadFile(LogFile(1)), "first\n");
  EXPECT_EQ(file.CurrentIndex(), 1);
  EXPECT_FALSE(FileExists(LockFile()));
  EXPECT_EQ(file.CurrentSize(), 6);
}

TEST_F(LogFileTest, CreatesMissingDirectories) {
  BLogFile file;
  file.Configure(BPath(dir_ / "a/b/PQTalSvr.dbg"), 1000, 2);
  ASSERT_TRUE(file.Open());
  file.Write(u"x\n");
  EXPECT_EQ(ReadFile(dir_ / "a/b/PQTalSvr0001.dbg"), "x\n");
  EXPECT_EQ(ReadFile(dir_ / "a/b/PQTalSvr_dbg.idx"), IndexText(1));
}

TEST_F(LogFileTest, RestartAppendsToIndexedFileWithEitherLineEnd) {
  for (const char* header_end : {"\n", "\r\n"}) {
    SCOPED_TRACE(header_end[0] == '\r' ? "CR LF" : "LF");
    const std::string index_text =
        std::string("BvkLog - DO NOT EDIT") + header_end + "IndexOfLastLog=3" + header_end;
    WriteFile(IndexFile(), index_text);
    WriteFile(LogFile(1), "one\n");
    WriteFile(LogFile(3), "three\n");

    BLogFile file;
    file.Configure(RingPath(), 1000, 5);
    ASSERT_TRUE(file.Open());
    file.Write(u"more\n");

    EXPECT_EQ(ReadFile(LogFile(3)), "three\nmore\n");
    EXPECT_EQ(ReadFile(LogFile(1)), "one\n");  // nothing deleted
    EXPECT_FALSE(FileExists(LogFile(4)));
    EXPECT_EQ(ReadFile(IndexFile()), index_text);  // nothing rewritten
  }
}

TEST_F(LogFileTest, FullFileMovesToNextNumberAndWraps) {
  struct Case {
    int files;
    int start;
    int next;
  };
  for (const Case c : {Case{2, 2, 1}, Case{3, 1, 2}, Case{3, 3, 1}, Case{5, 4, 5}}) {
    SCOPED_TRACE("files " + std::to_string(c.files) + " start " + std::to_string(c.start));
    WriteFile(IndexFile(), IndexText(c.start));
    WriteFile(LogFile(c.next), "old contents of the file being reused\n");
    WriteFile(LogFile(c.start), "");

    BLogFile file;
    file.Configure(RingPath(), 4, c.files);
    ASSERT_TRUE(file.Open());
    file.Write(u"abcd\n");  // fills the current file
    file.Write(u"next\n");  // rotates first

    EXPECT_EQ(ReadFile(LogFile(c.start)), "abcd\n");
    EXPECT_EQ(ReadFile(LogFile(c.next)), "next\n");
    EXPECT_EQ(ReadFile(IndexFile()), IndexText(c.next));
    EXPECT_EQ(file.CurrentIndex(), c.next);
  }
}

TEST_F(LogFileTest, SizeLimitZeroStartsNewFileForEveryWrite) {
  BLogFile file;
  file.Configure(RingPath(), 0, 3);
  ASSERT_TRUE(file.Open());
  for (const char16_t* line : {u"a\n", u"b\n", u"c\n"}) file.Write(line);
  EXPECT_EQ(ReadFile(LogFile(2)), "a\n");
  EXPECT_EQ(ReadFile(LogFile(3)), "b\n");
  EXPECT_EQ(ReadFile(LogFile(1)), "c\n");
}

TEST_F(LogFileTest, SecondWriterFollowsRingInsteadOfAdvancingIt) {
  // Two objects on one path stand for two processes sharing a ring.
  WriteFile(IndexFile(), IndexText(3));
  BLogFile a;
  BLogFile b;
  a.Configure(RingPath(), 5, 10);
  b.Configure(RingPath(), 5, 10);
  ASSERT_TRUE(a.Open());
  ASSERT_TRUE(b.Open());

  a.Write(u"a-03\n");  // file 3 is full now, for both
  a.Write(u"a-04\n");  // a moves the ring from 3 to 4
  ASSERT_EQ(ReadFile(IndexFile()), IndexText(4));
  // b counts a's line in file 3 once it reads the size again.
  std::this_thread::sleep_for(BLogFile::kSizeRecheckInterval * 2);
  b.Write(u"b-04\n");  // b's file 3 is full: b follows to 4

  EXPECT_EQ(b.CurrentIndex(), 4);
  EXPECT_EQ(ReadFile(LogFile(4)), "a-04\nb-04\n");  // not emptied by b
  EXPECT_EQ(ReadFile(IndexFile()), IndexText(4));
  EXPECT_FALSE(FileExists(LogFile(5)));
}

TEST_F(LogFileTest, FileCountIsClamped) {
  struct Case {
    int given;
    int kept;
  };
  for (const Case c : {Case{1, 2}, Case{-3, 2}, Case{2, 2}, Case{7, 7}, Case{1000, 1000},
                       Case{5000, 1000}}) {
    BLogFile file;
    EXPECT_EQ(file.GetFileCount(), -1);
    EXPECT_EQ(file.SetFileCount(c.given), c.kept);
    file.Configure(RingPath(), 10, c.given);
    EXPECT_EQ(file.GetFileCount(), c.kept) << c.given;
  }
}

TEST_F(LogFileTest, LockFileOfDeadRotationIsRemovedWhenStale) {
  BLogFile file;
  file.Configure(RingPath(), 4, 3);
  ASSERT_TRUE(file.Open());
  file.Write(u"full\n");
  MakeLockFile(std::chrono::seconds(121));

  const auto start = std::chrono::steady_clock::now();
  file.Write(u"rotated\n");
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(ReadFile(LogFile(2)), "rotated\n");
  EXPECT_EQ(ReadFile(IndexFile()), IndexText(2));
  EXPECT_FALSE(FileExists(LockFile()));
  EXPECT_LT(took, std::chrono::milliseconds(60));  // no waiting for a dead lock
  // Nothing else is left behind in the directory by the removal.
  EXPECT_EQ(ListDir(dir_.path()),
            (std::vector<std::string>{"PQTalSvr0001.log", "PQTalSvr0002.log", "PQTalSvr_log.idx"}));
}

TEST_F(LogFileTest, YoungLockDelaysRotationWithoutLosingLines) {
  BLogFile file;
  file.Configure(RingPath(), 4, 3);
  ASSERT_TRUE(file.Open());
  file.Write(u"full\n");
  MakeLockFile(std::chrono::seconds(100));

  const auto start = std::chrono::steady_clock::now();
  file.Write(u"kept 1\n");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(60));
  EXPECT_LT(took, std::chrono::milliseconds(500));

  // Later writes neither wait again nor rotate until the retry delay is over.
  ASSERT_EQ(::unlink(LockFile().c_str()), 0);
  const auto second_start = std::chrono::steady_clock::now();
  file.Write(u"kept 2\n");
  EXPECT_LT(std::chrono::steady_clock::now() - second_start, std::chrono::milliseconds(30));
  EXPECT_EQ(ReadFile(LogFile(1)), "full\nkept 1\nkept 2\n");
  EXPECT_EQ(ReadFile(IndexFile()), IndexText(1));

  std::this_thread::sleep_for(BLogFile::kRetryAfterBusyLock + std::chrono::milliseconds(50));
  file.Write(u"rotated\n");
  EXPECT_EQ(ReadFile(LogFile(2)), "rotated\n");
  EXPECT_EQ(ReadFile(IndexFile()), IndexText(2));
}

TEST_F(LogFileTest, FirstRotationBlockedByLockIsRetriedAtLaterWrite) {
  MakeLockFile(std::chrono::seconds(0));
  BLogFile file;
  file.Configure(RingPath(), 1000, 3);
  EXPECT_TRUE(file.Open());  // nothing to open yet, but not a failure
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.CurrentIndex(), -1);
  EXPECT_FALSE(FileExists(IndexFile()));

  // Meanwhile another process starts the ring at 1 and releases the lock.
  WriteFile(IndexFile(), IndexText(1));
  WriteFile(LogFile(1), "other process\n");
  ASSERT_EQ(::unlink(LockFile().c_str()), 0);
  std::this_thread::sleep_for(BLogFile::kRetryAfterBusyLock + std::chrono::milliseconds(50));

  file.Write(u"joined\n");
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.CurrentIndex(), 1);
  EXPECT_EQ(ReadFile(LogFile(1)), "other process\njoined\n");  // followed, not restarted
  EXPECT_EQ(ReadFile(IndexFile()), IndexText(1));
}

TEST_F(LogFileTest, VanishedOrBrokenIndexStartsNewRingAtOne) {
  const std::initializer_list<const char*> broken_index_texts = {
      "", "BvkLog - DO NOT EDIT\nIndexOfLastLog=-1\n", "BvkLog - DO NOT EDIT\nIndexOfLastLog=x\n",
      nullptr};  // null: the file is removed
  for (const char* index_text : broken_index_texts) {
    WriteFile(IndexFile(), IndexText(3));
    WriteFile(LogFile(1), "old\n");
    BLogFile file;
    file.Configure(RingPath(), 4, 5);
    ASSERT_TRUE(file.Open());
    file.Write(u"full\n");
    if (index_text == nullptr) {
      ::unlink(IndexFile().c_str());
    } else {
      WriteFile(IndexFile(), index_text);
    }
    file.Write(u"restart\n");

    EXPECT_EQ(file.CurrentIndex(), 1);
    EXPECT_EQ(ReadFile(IndexFile()), IndexText(1));
    EXPECT_EQ(ReadFile(LogFile(1)), "restart\n");
    for (const std::string& name : ListDir(dir_.path())) {
      EXPECT_EQ(name.find('-'), std::string::npos) << name;
    }
  }
}

TEST_F(LogFileTest, ClosedFileDropsWritesAndOpenResumes) {
  BLogFile file;
  file.Configure(RingPath(), 1000, 2);
  ASSERT_TRUE(file.Open());
  file.Write(u"a\n");
  EXPECT_TRUE(file.Close());
  file.Write(u"dropped\n");
  EXPECT_EQ(file.CurrentSize(), 0);
  ASSERT_TRUE(file.Open());
  file.Write(u"b\n");
  EXPECT_EQ(ReadFile(LogFile(1)), "a\nb\n");
}

TEST_F(LogFileTest, OpenFailsWhenCurrentFileCannotBeOpened) {
  // The file the ring chooses is a directory: it can neither be emptied nor
  // opened.
  ASSERT_EQ(::mkdir(LogFile(1).c_str(), 0700), 0);
  BLogFile file;
  file.Configure(RingPath(), 1000, 2);
  EXPECT_FALSE(file.Open());
  EXPECT_EQ(file.GetSizeLimit(), -1);
  file.Write(u"dropped\n");
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(LogFileTest, OpenFailsWhenRingDirectoryCannotBeCreated) {
  WriteFile(dir_ / "plain", "a file, not a directory\n");
  BLogFile file;
  file.Configure(BPath(dir_ / "plain/PQTalSvr.log"), 1000, 2);
  EXPECT_FALSE(file.Open());
}

TEST_F(LogFileTest, WithoutPathNothingIsWritten) {
  BLogFile file;
  file.Configure(BPath(), 1000, 2);
  EXPECT_TRUE(file.Open());
  file.Write(u"nowhere\n");
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(ListDir(dir_.path()).empty());
}

TEST_F(LogFileTest, ThreadsOnOneObjectLoseAndTearNoLine) {
  constexpr int kThreads = 6;
  constexpr int kLines = 400;
  BLogFile file;
  file.Configure(RingPath(), 2000, 1000);
  ASSERT_TRUE(file.Open());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&file, t] {
      for (int n = 0; n < kLines; ++n) {
        file.Write(BWString("t" + std::to_string(t) + " n" + std::to_string(n) + "\n"));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::vector<int> next(kThreads, 0);
  const int last = file.CurrentIndex();
  for (int index = 1; index <= last; ++index) {
    const std::string text = ReadFile(LogFile(index));
    if (index < last) {
      EXPECT_GE(text.size(), 2000u) << index;
    }
    for (const std::string& line : testing::SplitLines(text)) {
      int t = -1;
      int n = -1;
      ASSERT_EQ(std::sscanf(line.c_str(), "t%d n%d\n", &t, &n), 2) << line;
      ASSERT_EQ(n, next[t]) << line;
      ++next[t];
    }
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

}  // namespace
}  // namespace BvkStd
