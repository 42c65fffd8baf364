#include "server/persistence/queue/queue_db.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/string/format.h"
#include "server/persistence/queue/journal_writer.h"
#include "testing/log_test_util.h"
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

namespace {

using BvkStd::testing::ScratchDir;

// A queue over a journal of the test's own.
class JournaledQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.directory = dir_ / "journal";
    settings_.policy = JournalSyncPolicy::kOff;
    settings_.segment_bytes = 4096;  // many segments, cut as they are written
  }
  std::unique_ptr<JournalWriter> open(JournalContents* found) {
    std::string error;
    std::unique_ptr<JournalWriter> journal = JournalWriter::open(settings_, found, &error);
    EXPECT_TRUE(journal) << error;
    return journal;
  }
  // Takes everything from `queue` as the writer does, in groups, until
  // `count` statements were taken, checking the memory bound on the way.
  std::vector<QueuedStatement> drain(CQueueDB& queue, size_t count) {
    std::vector<QueuedStatement> taken;
    std::vector<QueuedStatement> group;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (taken.size() < count && std::chrono::steady_clock::now() < deadline) {
      if (!queue.peekGroup(group, 64)) {
        std::this_thread::yield();
        continue;
      }
      taken.insert(taken.end(), group.begin(), group.end());
      queue.removeHead(group.size());
    }
    return taken;
  }

  CapturingLog log_{AsDefaultLog{u"50-52"}};
  ScratchDir dir_;
  JournalSettings settings_;
};

// The statements of one put are one journal append: with eight producers
// at once, each pair has consecutive journal numbers and stays together in
// the queue. A group the journal refuses leaves none of its statements
// queued, even when the first alone would fit.
TEST_F(JournaledQueueTest, AGroupIsOneAppendAndIsRefusedAsAWhole) {
  settings_.disk_limit = 64u << 10;
  JournalContents found;
  std::unique_ptr<JournalWriter> journal = open(&found);
  ASSERT_TRUE(journal);
  CQueueDB queue;
  queue.attachJournal(journal.get());
  constexpr int kProducers = 8;
  constexpr int kEach = 25;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&queue, p] {
      for (int i = 0; i < kEach; ++i) {
        queue.put(std::vector<BWString>{Format(u"today %d %d", p, i), Format(u"week %d %d", p, i)});
      }
    });
  }
  for (std::thread& t : producers) t.join();
  const std::vector<QueuedStatement> taken = drain(queue, 2 * kProducers * kEach);
  ASSERT_EQ(taken.size(), size_t{2 * kProducers * kEach});
  for (size_t i = 0; i < taken.size(); i += 2) {
    const std::string today = taken[i].text.ToUTF8();
    ASSERT_EQ(today.substr(0, 6), "today ") << i;
    EXPECT_EQ(taken[i + 1].text.ToUTF8(), "week " + today.substr(6)) << i;
    EXPECT_EQ(taken[i + 1].sequence, taken[i].sequence + 1) << i;
  }

  const std::vector<BWString> tooLong = {u"small", BWString(std::string(70000, 'z'))};
  const uint64_t next = journal->nextSequence();
  const uint64_t mark = queue.writeMark();
  EXPECT_THROW(queue.put(tooLong), CQueueDB::Refused);
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_EQ(queue.writeMark(), mark);
  EXPECT_EQ(journal->nextSequence(), next);
  queue.put(std::vector<BWString>{u"small"});
  EXPECT_EQ(queue.size(), 1u);
}

// With a memory limit, a backlog two hundred times larger than it waits in
// the journal and comes back in put order, each statement once, while the
// producers go on appending to the newest segment; memory never passes
// the limit, and the written segments are cut.
TEST_F(JournaledQueueTest, ABacklogBeyondTheMemoryLimitComesBackFromTheJournalInOrder) {
  JournalContents found;
  std::unique_ptr<JournalWriter> journal = open(&found);
  ASSERT_TRUE(journal);
  CQueueDB queue;
  queue.attachJournal(journal.get());
  constexpr size_t kLimit = 4096;
  queue.setMemoryLimit(kLimit);
  constexpr int kProducers = 4;
  constexpr int kEach = 1000;
  const std::string padding(80, 'p');
  // Half before the consumer starts (the outage), half while it runs.
  const auto produce = [&](int from, int to) {
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&, p] {
        for (int i = from; i < to; ++i) queue.put(Format(u"%d %d %S", p, i, padding));
      });
    }
    for (std::thread& t : producers) t.join();
  };
  produce(0, kEach / 2);
  EXPECT_EQ(queue.size(), size_t{kProducers * kEach / 2});
  EXPECT_LE(queue.memoryBytes(), kLimit);
  log_.SetRange(u"1");
  queue.dump();
  ASSERT_EQ(log_.Events("DORUR999").size(), 1u);
  EXPECT_EQ(log_.Events("DORUR999")[0].message,
            Format(u"The number of SQL Server statments queued are %d\n", kProducers * kEach / 2)
                .ToUTF8());
  log_.SetRange(u"50-52");

  std::vector<QueuedStatement> taken;
  std::thread consumer([&] { taken = drain(queue, kProducers * kEach); });
  produce(kEach / 2, kEach);
  consumer.join();
  ASSERT_EQ(taken.size(), size_t{kProducers * kEach});
  std::vector<int> next(kProducers, 0);
  for (size_t i = 0; i < taken.size(); ++i) {
    EXPECT_EQ(taken[i].sequence, i + 1) << "the journal's order, each once";
    int p = -1;
    int n = -1;
    ASSERT_EQ(sscanf(taken[i].text.ToUTF8(), "%d %d", &p, &n), 2);
    ASSERT_EQ(n, next[p]++) << "producer " << p;
  }
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_LE(queue.peakMemoryBytes(), kLimit);
  EXPECT_GT(queue.peakMemoryBytes(), kLimit / 2) << "the memory is used";
  EXPECT_EQ(queue.memoryBytes(), 0u);
  EXPECT_LE(journal->segmentCount(), 2u);
  for (const auto& e : log_.Events()) {
    if (e.severity != "INFO") ADD_FAILURE() << e.code << " " << e.message;
  }
}

// The start-up replay of a journal many times larger than the memory limit
// reads it back as memory frees, with the replayed mark, and what is put
// after it comes behind it.
TEST_F(JournaledQueueTest, TheReplayOfALargeJournalStreams) {
  constexpr int kEntries = 3000;
  {
    JournalContents found;
    std::unique_ptr<JournalWriter> journal = open(&found);
    ASSERT_TRUE(journal);
    for (int i = 0; i < kEntries; ++i) {
      uint64_t last = 0;
      ASSERT_EQ(journal->append({"replayed " + std::to_string(i)}, &last),
                JournalWriter::Append::kAppended);
    }
  }
  JournalContents found;
  found.load_entries = false;
  std::unique_ptr<JournalWriter> journal = open(&found);
  ASSERT_TRUE(journal);
  EXPECT_TRUE(found.entries.empty());
  EXPECT_EQ(found.entry_count, uint64_t{kEntries});
  EXPECT_GT(found.segments.size(), 5u);
  CQueueDB queue;
  queue.attachJournal(journal.get());
  constexpr size_t kLimit = 2048;
  queue.setMemoryLimit(kLimit);
  EXPECT_EQ(queue.replayJournal(found), uint64_t{kEntries});
  EXPECT_EQ(queue.memoryBytes(), 0u) << "nothing loaded yet";
  queue.put(u"after the replay");
  EXPECT_EQ(queue.size(), size_t{kEntries + 1});
  EXPECT_EQ(queue.writeMark(), uint64_t{kEntries + 1});

  const std::vector<QueuedStatement> taken = drain(queue, kEntries + 1);
  ASSERT_EQ(taken.size(), size_t{kEntries + 1});
  for (int i = 0; i < kEntries; ++i) {
    ASSERT_EQ(taken[i].text.ToUTF8(), "replayed " + std::to_string(i));
    EXPECT_EQ(taken[i].sequence, uint64_t(i + 1));
    EXPECT_EQ(taken[i].attempt, CQueueDB::kReplayedAttempt);
  }
  EXPECT_EQ(taken.back().text, u"after the replay");
  EXPECT_EQ(taken.back().attempt, 0u);
  EXPECT_EQ(taken.back().sequence, uint64_t{kEntries + 1});
  EXPECT_LE(queue.peakMemoryBytes(), kLimit);
  EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
