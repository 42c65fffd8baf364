#include "server/persistence/queue/queue_db.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/string/format.h"
#include "testing/capturing_log.h"

using BvkStd::BWString;
using BvkStd::Format;
using pqtal::testing::AsDefaultLog;
using pqtal::testing::CapturingLog;

namespace {

std::vector<std::string> linesWithLabel(const CapturingLog& log, const std::string& label) {
  std::vector<std::string> found;
  for (const std::string& line : log.DebugTexts()) {
    if (line.compare(0, label.size() + 1, label + " ") == 0) {
      found.push_back(line.substr(label.size() + 1));
    }
  }
  return found;
}

TEST(CQueueDB, GetInstanceIsOneObjectForRacingThreads) {
  CQueueDB* seen[8] = {};
  std::vector<std::thread> threads;
  for (CQueueDB*& slot : seen) threads.emplace_back([&slot] { slot = &CQueueDB::getInstance(); });
  for (std::thread& t : threads) t.join();
  for (CQueueDB* q : seen) EXPECT_EQ(q, &CQueueDB::getInstance());
}

TEST(CQueueDB, PutAndGetAreFirstInFirstOutWithTheirLockFrames) {
  CapturingLog log{AsDefaultLog{u"1-9,50-52"}};
  CQueueDB queue;
  queue.put(u"INSERT INTO t VALUES (1)");
  queue.put(u"INSERT INTO t VALUES (2)");
  const std::string tid = std::to_string(gettid());
  const std::vector<std::string> put_frame = {
      "ENTRY\n",
      "SQL_Query=<INSERT INTO t VALUES (2)>\n",
      "Trying critical section for thread id " + tid + "\n",
      "Entered critical section\n",
      "Left critical section for thread id " + tid + "\n",
      "END\n"};
  std::vector<std::string> puts = linesWithLabel(log, "CQueueDB::put");
  ASSERT_EQ(puts.size(), 12u);
  EXPECT_EQ(std::vector<std::string>(puts.begin() + 6, puts.end()), put_frame);

  BWString statement = u"left over";
  ASSERT_TRUE(queue.get(statement));
  EXPECT_EQ(statement, u"INSERT INTO t VALUES (1)");
  ASSERT_TRUE(queue.get(statement));
  EXPECT_EQ(statement, u"INSERT INTO t VALUES (2)");
  EXPECT_FALSE(queue.get(statement));
  EXPECT_EQ(statement, u"");  // cleared even when nothing comes
  const std::vector<std::string> get_frame = {
      "ENTRY\n",
      "Trying critical section for thread id " + tid + "\n",
      "Entered critical section\n",
      "Left critical section for thread id " + tid + "\n",
      "END\n"};
  std::vector<std::string> gets = linesWithLabel(log, "CQueueDB::get");
  ASSERT_EQ(gets.size(), 15u);
  EXPECT_EQ(std::vector<std::string>(gets.begin(), gets.begin() + 5), get_frame);
}

TEST(CQueueDB, DumpReportsTheCountAndEachEntryWithoutChangingTheQueue) {
  struct DumpCase {
    std::vector<std::u16string> queued;
    std::u16string range;
    std::string event;
    std::vector<std::string> entries;
  };
  const DumpCase cases[] = {
      {{}, u"1-9", "The number of SQL Server statments queued are 0\n", {}},
      {{u"A", u"B\nC", u"D"},
       u"1-9",
       "The number of SQL Server statments queued are 3\n",
       {"Query #0 is <A>\n", "Query #1 is <B\nC>\n", "Query #2 is <D>\n"}},
      {{u"A"}, u"1-8", "The number of SQL Server statments queued are 1\n", {}},
  };
  for (const DumpCase& c : cases) {
    SCOPED_TRACE(c.event);
    CapturingLog log{AsDefaultLog{u"1-9,50-52"}};
    log.SetRange(c.range);
    CQueueDB queue;
    for (const std::u16string& s : c.queued) queue.put(s);
    queue.dump();
    const auto events = log.Events("DORUR999");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].severity, "INFO");
    EXPECT_EQ(events[0].label, "CQueueDB::dump");
    EXPECT_EQ(events[0].message, c.event);
    EXPECT_EQ(linesWithLabel(log, "CQueueDB::dump"), c.entries);
    EXPECT_EQ(queue.size(), c.queued.size());
  }
}

// Every put arrives once, and each producer's statements keep their order.
TEST(CQueueDB, ConcurrentPutsLoseNothingAndKeepEachProducersOrder) {
  CapturingLog log{AsDefaultLog{u"1-9,50-52"}};
  log.SetRange(u"");  // the lock frames would dominate the run
  CQueueDB queue;
  constexpr int kProducers = 8;
  constexpr int kEach = 2000;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&queue, p] {
      for (int i = 0; i < kEach; ++i) queue.put(Format(u"%d %d", p, i));
    });
  }
  // A consumer takes entries while the producers are still putting.
  std::vector<BWString> taken;
  std::thread consumer([&] {
    BWString statement;
    while (taken.size() < size_t{kProducers * kEach}) {
      if (queue.get(statement)) taken.push_back(statement);
    }
  });
  for (std::thread& t : producers) t.join();
  consumer.join();
  std::vector<int> next(kProducers, 0);
  for (const BWString& s : taken) {
    int p = -1;
    int i = -1;
    ASSERT_EQ(sscanf(s.ToUTF8(), "%d %d", &p, &i), 2);
    ASSERT_EQ(i, next[p]) << "producer " << p;
    ++next[p];
  }
  EXPECT_EQ(next, std::vector<int>(kProducers, kEach));
}

}  // namespace

namespace {

TEST(CQueueDB, WaitUntilWrittenEndsWhenTheStatementsBeforeTheMarkAreFinished) {
  using namespace std::chrono_literals;
  CapturingLog log{AsDefaultLog{u"1-9,50-52"}};
  CQueueDB queue;
  EXPECT_TRUE(queue.waitUntilWritten(queue.writeMark(), 0ms)) << "nothing queued";
  queue.put(u"INSERT INTO t VALUES (1)");
  queue.put(u"INSERT INTO t VALUES (2)");
  const uint64_t mark = queue.writeMark();
  queue.put(u"INSERT INTO t VALUES (3)");  // after the mark: not waited for
  EXPECT_FALSE(queue.waitUntilWritten(mark, 20ms));
  queue.removeHead(1);
  EXPECT_FALSE(queue.waitUntilWritten(mark, 20ms));
  std::thread writer([&queue] {
    std::this_thread::sleep_for(50ms);
    BWString rejected;
    queue.get(rejected);  // finished either way
  });
  EXPECT_TRUE(queue.waitUntilWritten(mark, 10s));
  writer.join();
  EXPECT_EQ(queue.size(), 1u);
}

TEST(CQueueDB, WaitUntilWrittenFailsOnceTheQueueIsSpooled) {
  using namespace std::chrono_literals;
  CapturingLog log{AsDefaultLog{u"1-9,50-52"}};
  CQueueDB queue;
  queue.put(u"INSERT INTO t VALUES (1)");
  const std::string spool =
      ::testing::TempDir() + "queue_wait_" + std::to_string(::getpid()) + ".spool";
  std::thread stopper([&queue, &spool] {
    std::this_thread::sleep_for(50ms);
    queue.spoolPending(spool);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue.waitUntilWritten(queue.writeMark(), 10s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "the spool ends the wait";
  stopper.join();
  std::remove(spool.c_str());
}

}  // namespace
