#include "server/persistence/queue/statement_spool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "server/persistence/queue/queue_db.h"
#include "testing/capturing_log.h"

using BvkStd::BWString;
using pqtal::testing::AsDefaultLog;
using pqtal::testing::CapturingLog;

namespace {

// Statements a spool must carry unchanged: line ends, quotes, text outside
// the BMP, an empty statement, digits and newlines where a length goes.
const std::u16string kAwkward[] = {
    u"INSERT INTO t (dcText) VALUES ('one\nline two\r\nthree')",
    u"INSERT INTO t (dcText) VALUES ('O''Brien said \"hi\"')",
    u"INSERT INTO t (dcText) VALUES ('agent \U0001F600 \u00e9\u65e5\u672c')",
    u"",
    u"12\n",
    u"\n\n",
};

class SpoolFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pqtal-spool.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/spool/PQTalSvr.queue";  // the spool directory does not exist yet
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string contents(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void overwrite(const std::string& data) const {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << data;
  }
  static bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
  static std::vector<BWString> drain(CQueueDB& queue) {
    std::vector<BWString> all;
    BWString s;
    while (queue.get(s)) all.push_back(s);
    return all;
  }

  CapturingLog log_{AsDefaultLog{u"1-9,50-52"}};
  std::string dir_;
  std::string path_;
};

// What shutdown leaves comes back first at the next start, unchanged and in
// order, ahead of anything queued meanwhile; the file is gone afterwards.
TEST_F(SpoolFile, PendingStatementsComeBackFirstAtTheNextStart) {
  CQueueDB before;
  for (const std::u16string& s : kAwkward) before.put(s);
  EXPECT_EQ(before.spoolPending(path_), 6);
  EXPECT_EQ(before.size(), 0u);
  EXPECT_TRUE(before.isSpooled());
  EXPECT_FALSE(exists(path_ + ".tmp"));
  EXPECT_EQ(log_.Events("DORUR234").size(), 1u);

  CQueueDB after;
  after.put(u"queued before the spool was loaded");
  EXPECT_EQ(after.loadSpool(path_), 6);
  EXPECT_FALSE(exists(path_));
  std::vector<BWString> expected(std::begin(kAwkward), std::end(kAwkward));
  expected.push_back(u"queued before the spool was loaded");
  EXPECT_EQ(drain(after), expected);

  EXPECT_EQ(after.loadSpool(path_), 0);  // no file: nothing to do
}

// A spool that was never loaded is not overwritten by the next one; its
// attempt marks are dropped, since the run in between may have committed
// past them.
TEST_F(SpoolFile, ASecondSpoolKeepsTheFirstOnesStatementsAhead) {
  CQueueDB first;
  first.put(u"A");
  first.markAttempt(1, 5);
  ASSERT_EQ(first.spoolPending(path_), 1);
  CQueueDB second;
  second.put(u"B");
  second.markAttempt(1, 9);
  ASSERT_EQ(second.spoolPending(path_), 1);
  CQueueDB next;
  EXPECT_EQ(next.loadSpool(path_), 2);
  std::vector<QueuedStatement> group;
  ASSERT_TRUE(next.peekGroup(group, 10));
  ASSERT_EQ(group.size(), 1u);
  EXPECT_EQ(group[0].text, BWString(u"A"));
  EXPECT_EQ(group[0].attempt, 0u);
  next.removeHead();
  ASSERT_TRUE(next.peekGroup(group, 10));
  ASSERT_EQ(group.size(), 1u);
  EXPECT_EQ(group[0].text, BWString(u"B"));
  EXPECT_EQ(group[0].attempt, 9u);
}

// The transaction the writer was in when the queue was spooled comes back
// as one group with its mark; a group never spans a change of mark.
TEST_F(SpoolFile, AttemptMarksComeBackAndBoundTheGroups) {
  CQueueDB before;
  for (const char16_t* s : {u"A", u"B", u"C", u"D"}) before.put(s);
  before.markAttempt(2, 42);
  ASSERT_EQ(before.spoolPending(path_), 4);
  EXPECT_EQ(contents(path_), "PQTalSvr statement spool 2\n1 42\nA\n1 42\nB\n1\nC\n1\nD\n");

  CQueueDB after;
  ASSERT_EQ(after.loadSpool(path_), 4);
  std::vector<QueuedStatement> group;
  ASSERT_TRUE(after.peekGroup(group, 64));
  ASSERT_EQ(group.size(), 2u);
  EXPECT_EQ(group[1].text, BWString(u"B"));
  EXPECT_EQ(group[1].attempt, 42u);
  after.removeHead(2);
  ASSERT_TRUE(after.peekGroup(group, 1));
  EXPECT_EQ(group.size(), 1u);
  ASSERT_TRUE(after.peekGroup(group, 64));
  EXPECT_EQ(group.size(), 2u);
  EXPECT_EQ(group[0].attempt, 0u);
}

// A spool of the format without marks, as an earlier build wrote it.
TEST_F(SpoolFile, AFileWithoutMarksIsRead) {
  const std::string old_spool = dir_ + "/old.spool";
  std::ofstream(old_spool, std::ios::binary) << "PQTalSvr statement spool 1\n1\nA\n3\nB C\n";
  std::deque<QueuedStatement> read;
  ASSERT_EQ(readStatementSpool(old_spool, read), SpoolReadResult::kComplete);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].text, BWString(u"B C"));
  EXPECT_EQ(read[1].attempt, 0u);
}

TEST_F(SpoolFile, ADamagedFileGivesItsSoundRecordsAndIsKeptAside) {
  std::deque<QueuedStatement> statements;
  statements.emplace_back(u"first", 7);
  statements.emplace_back(u"second\nline");
  std::string error;
  ASSERT_TRUE(writeStatementSpool(path_, statements, error)) << error;
  const std::string good = contents(path_);
  ASSERT_EQ(good, "PQTalSvr statement spool 2\n5 7\nfirst\n11\nsecond\nline\n");

  struct DamageCase {
    const char* name;
    std::string data;
    size_t sound_records;
  };
  const DamageCase cases[] = {
      {"cut inside the last record", good.substr(0, good.size() - 3), 1},
      {"closing line feed missing", good.substr(0, good.size() - 1), 1},
      {"length not a number", "PQTalSvr statement spool 2\n5\nfirst\nxx\nsecond\n", 1},
      {"length past the end", "PQTalSvr statement spool 2\n999\nfirst\n", 0},
      {"mark not a number", "PQTalSvr statement spool 2\n5 x\nfirst\n", 0},
      {"mark zero", "PQTalSvr statement spool 2\n5 0\nfirst\n", 0},
      {"mark in a file without marks", "PQTalSvr statement spool 1\n5 7\nfirst\n", 0},
      {"not UTF-8", "PQTalSvr statement spool 2\n2\n\xff\xfe\n", 0},
      {"unknown header", "PQTalSvr statement spool 3\n5\nfirst\n", 0},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    overwrite(c.data);
    std::deque<QueuedStatement> read;
    EXPECT_EQ(readStatementSpool(path_, read), SpoolReadResult::kDamaged);
    EXPECT_EQ(read.size(), c.sound_records);

    CQueueDB queue;
    EXPECT_EQ(queue.loadSpool(path_), static_cast<int>(c.sound_records));
    EXPECT_FALSE(exists(path_));
    EXPECT_EQ(contents(path_ + ".bad"), c.data);
  }
}

TEST_F(SpoolFile, AnUnwritableSpoolKeepsTheStatementsQueued) {
  if (geteuid() == 0) {
    // root writes through permissions; a file where the directory should be stops anyone
    std::ofstream(dir_ + "/spool") << "in the way";
  } else {
    ASSERT_EQ(mkdir((dir_ + "/spool").c_str(), 0500), 0);
  }
  CQueueDB queue;
  queue.put(u"A");
  queue.put(u"B");
  EXPECT_EQ(queue.spoolPending(path_), -1);
  EXPECT_EQ(queue.size(), 2u);
  const auto events = log_.Events("DORUR234");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].message.find("Cannot save 2 queued statements"), std::string::npos);
}

}  // namespace
