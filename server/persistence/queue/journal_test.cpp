// The statement journal: its record format with torn and damaged tails,
// reading a directory of segments back, and the writer with group commit,
// segments, cutting and its disk limit, on real files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "server/persistence/queue/journal_format.h"
#include "server/persistence/queue/journal_reader.h"
#include "server/persistence/queue/journal_writer.h"
#include "testing/capturing_log.h"
#include "testing/log_test_util.h"

using pqtal::testing::AsDefaultLog;
using pqtal::testing::CapturingLog;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

using BvkStd::testing::ReadFile;
using BvkStd::testing::ScratchDir;
using BvkStd::testing::WriteFile;

std::vector<std::string> textsOf(const std::vector<JournalEntry>& entries) {
  std::vector<std::string> texts;
  for (const JournalEntry& entry : entries) texts.push_back(entry.text);
  return texts;
}

// Three records numbered from 7, one with a line feed and a zero byte.
std::string threeRecords() {
  std::string data(kJournalHeader);
  appendJournalRecord(7, "INSERT INTO t VALUES (1)", data);
  appendJournalRecord(8, std::string("it's\n\0two", 9), data);
  appendJournalRecord(9, "", data);
  return data;
}

TEST(JournalFormat, RecordsReadBackInOrderWithTheirNumbers) {
  std::vector<JournalEntry> entries;
  const std::string data = threeRecords();
  const JournalParse parse = parseJournal(data, entries);
  EXPECT_EQ(parse.tail, JournalParse::Tail::kClean);
  EXPECT_EQ(parse.good_bytes, data.size());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].sequence, 7u);
  EXPECT_EQ(entries[2].sequence, 9u);
  EXPECT_EQ(textsOf(entries), (std::vector<std::string>{"INSERT INTO t VALUES (1)",
                                                        std::string("it's\n\0two", 9), ""}));
}

TEST(JournalFormat, ATornLastRecordKeepsEveryRecordBeforeIt) {
  const std::string data = threeRecords();
  std::string firstTwo(kJournalHeader);
  appendJournalRecord(7, "INSERT INTO t VALUES (1)", firstTwo);
  appendJournalRecord(8, std::string("it's\n\0two", 9), firstTwo);
  // Every length a write cut short can leave inside the last two records.
  const size_t secondStart = kJournalHeader.size() + kJournalRecordHead + 24;
  for (size_t length = secondStart + 1; length < data.size(); ++length) {
    std::vector<JournalEntry> entries;
    const JournalParse parse = parseJournal(std::string_view(data).substr(0, length), entries);
    // Cut exactly between the records is a clean end.
    EXPECT_EQ(parse.tail, length == firstTwo.size() ? JournalParse::Tail::kClean
                                                    : JournalParse::Tail::kCut)
        << length;
    const size_t expected = length < firstTwo.size() ? 1 : 2;
    EXPECT_EQ(entries.size(), expected) << length;
    EXPECT_EQ(parse.good_bytes, expected == 1 ? secondStart : firstTwo.size()) << length;
  }
}

TEST(JournalFormat, DamageIsFoundByTheCheckTheNumberingOrTheLength) {
  struct Case {
    const char* name;
    size_t offset;  // from the start of the second record
    char value;
    JournalParse::Tail tail;
  };
  const size_t second = kJournalHeader.size() + kJournalRecordHead + 24;
  const Case cases[] = {
      {"a text byte", kJournalRecordHead + 1, 'X', JournalParse::Tail::kDamaged},
      {"the check", 4, 0x55, JournalParse::Tail::kDamaged},
      {"the number", 8, 0x10, JournalParse::Tail::kDamaged},  // check covers it too
      {"a huge length", 3, 0x7F, JournalParse::Tail::kDamaged},
  };
  for (const Case& c : cases) {
    std::string data = threeRecords();
    data[second + c.offset] = c.value;
    std::vector<JournalEntry> entries;
    const JournalParse parse = parseJournal(data, entries);
    EXPECT_EQ(parse.tail, c.tail) << c.name;
    EXPECT_EQ(entries.size(), 1u) << c.name;
    EXPECT_EQ(parse.good_bytes, second) << c.name;
  }
  // A sound record whose number does not follow is damage as well.
  std::string data(kJournalHeader);
  appendJournalRecord(1, "a", data);
  appendJournalRecord(3, "b", data);
  std::vector<JournalEntry> entries;
  EXPECT_EQ(parseJournal(data, entries).tail, JournalParse::Tail::kDamaged);
  EXPECT_EQ(entries.size(), 1u);
  // Not a journal at all; a header cut short is an empty one.
  entries.clear();
  EXPECT_EQ(parseJournal("PQTalSvr statement spool 2\n", entries).tail,
            JournalParse::Tail::kNoHeader);
  EXPECT_EQ(parseJournal(kJournalHeader.substr(0, 5), entries).tail, JournalParse::Tail::kCut);
  EXPECT_TRUE(entries.empty());
}

TEST(JournalReader, SegmentNamesRoundTripAndOthersAreIgnored) {
  uint64_t first = 0;
  EXPECT_EQ(journalSegmentName(42), "journal-00000000000000000042.wal");
  EXPECT_TRUE(parseJournalSegmentName(journalSegmentName(18446744073709551615ull), &first));
  EXPECT_EQ(first, 18446744073709551615ull);
  for (const char* other : {"journal-1.wal", "journal-0000000000000000004x.wal",
                            "journal-99999999999999999999.wal", "x-00000000000000000042.wal",
                            "journal-00000000000000000042.tmp"}) {
    EXPECT_FALSE(parseJournalSegmentName(other, &first)) << other;
  }
}

// A journal directory of each test's own, and its opening.
class JournalWriterTest : public ::testing::Test {
 protected:
  std::unique_ptr<JournalWriter> open() {
    found_ = JournalContents();
    std::string error;
    std::unique_ptr<JournalWriter> journal = JournalWriter::open(settings_, &found_, &error);
    EXPECT_TRUE(journal) << error;
    return journal;
  }
  JournalContents reread() {
    JournalContents contents;
    std::string error;
    EXPECT_TRUE(readJournalDirectory(settings_.directory, &contents, &error)) << error;
    return contents;
  }

  CapturingLog log_{AsDefaultLog{u"1-9,50-52"}};
  ScratchDir dir_;
  JournalSettings settings_{dir_ / "journal"};
  JournalContents found_;  // by the last open()
};

TEST_F(JournalWriterTest, EntriesSurviveAReopenAndNumberingContinues) {
  {
    auto journal = open();
    ASSERT_TRUE(journal);
    EXPECT_TRUE(found_.entries.empty());
    uint64_t last = 0;
    ASSERT_EQ(journal->append({"one", "two"}, &last), JournalWriter::Append::kAppended);
    EXPECT_EQ(last, 2u);
    EXPECT_TRUE(journal->sync(last));
    EXPECT_EQ(journal->durableSequence(), 2u);
    ASSERT_EQ(journal->append({"three"}, &last), JournalWriter::Append::kAppended);
    EXPECT_EQ(last, 3u);
  }
  auto journal = open();
  ASSERT_TRUE(journal);
  EXPECT_EQ(textsOf(found_.entries), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(journal->nextSequence(), 4u);
  EXPECT_EQ(fs::status(dir_ / "journal").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(JournalWriterTest, ATornTailIsDroppedWithAnEventAndAppendsGoOnBehindTheGoodRecords) {
  std::string segment;
  {
    auto journal = open();
    ASSERT_TRUE(journal);
    uint64_t last = 0;
    ASSERT_EQ(journal->append({"kept 1", "kept 2", "torn"}, &last),
              JournalWriter::Append::kAppended);
    segment = settings_.directory + "/" + journalSegmentName(1);
  }
  // A crash in the middle of the last record's write.
  const std::string data = ReadFile(segment);
  WriteFile(segment, data.substr(0, data.size() - 3));
  {
    auto journal = open();
    ASSERT_TRUE(journal);
    EXPECT_EQ(textsOf(found_.entries), (std::vector<std::string>{"kept 1", "kept 2"}));
    ASSERT_EQ(log_.Events("DORUR239").size(), 1u);
    EXPECT_NE(log_.Events("DORUR239")[0].message.find("after 2 entries"), std::string::npos);
    uint64_t last = 0;
    ASSERT_EQ(journal->append({"after"}, &last), JournalWriter::Append::kAppended);
    EXPECT_EQ(last, 3u) << "the dropped record's number is given again";
  }
  EXPECT_EQ(textsOf(reread().entries), (std::vector<std::string>{"kept 1", "kept 2", "after"}));
  EXPECT_EQ(log_.Events("DORUR239").size(), 1u) << "nothing damaged any more";
}

TEST_F(JournalWriterTest, SegmentsRollOverAndCutRemovesThoseBehindTheMark) {
  settings_.segment_bytes = 200;
  auto journal = open();
  ASSERT_TRUE(journal);
  const std::string text(60, 'x');
  uint64_t last = 0;
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(journal->append({text}, &last), JournalWriter::Append::kAppended);
  }
  const size_t segments = journal->segmentCount();
  EXPECT_GE(segments, 4u);
  const uint64_t before = journal->diskBytes();
  journal->cut(0);
  EXPECT_EQ(journal->segmentCount(), segments);
  journal->cut(6);
  EXPECT_LT(journal->segmentCount(), segments);
  EXPECT_LT(journal->diskBytes(), before);
  // What is left starts at or before entry 7 and holds every later entry.
  const JournalContents left = reread();
  ASSERT_FALSE(left.entries.empty());
  EXPECT_LE(left.entries.front().sequence, 7u);
  EXPECT_EQ(left.entries.back().sequence, 12u);
  // Everything written: only the segment being appended to stays, and the
  // numbering goes on from its name after a reopen.
  journal->cut(12);
  EXPECT_EQ(journal->segmentCount(), 1u);
  journal.reset();
  journal = open();
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->nextSequence(), 13u);
}

TEST_F(JournalWriterTest, TheDiskLimitRefusesAppendsWithOneEventUntilACutFreesSpace) {
  settings_.segment_bytes = 100;
  settings_.disk_limit = 400;
  auto journal = open();
  ASSERT_TRUE(journal);
  uint64_t last = 0;
  const std::string text(50, 'y');
  int appended = 0;
  while (journal->append({text}, &last) == JournalWriter::Append::kAppended) ++appended;
  EXPECT_GT(appended, 3);
  EXPECT_LE(journal->diskBytes(), settings_.disk_limit);
  EXPECT_EQ(journal->append({text}, &last), JournalWriter::Append::kFull);
  EXPECT_EQ(log_.Events("DORUR240").size(), 1u);
  journal->cut(last);
  EXPECT_EQ(journal->append({text}, &last), JournalWriter::Append::kAppended);
  journal->reportUsage();
  ASSERT_EQ(log_.Events("DORUR322").size(), 1u);
}

TEST_F(JournalWriterTest, ConcurrentRequestsShareSyncsAndEachReturnsDurable) {
  auto journal = open();
  ASSERT_TRUE(journal);
  constexpr int kThreads = 8;
  constexpr int kEach = 80;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        uint64_t last = 0;
        const std::string text = std::to_string(t) + ":" + std::to_string(i);
        if (journal->append({text}, &last) != JournalWriter::Append::kAppended ||
            !journal->sync(last) || journal->durableSequence() < last) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // Eight callers that each come back as soon as they are answered share
  // their syncs. On a quiet machine all eight are in each sync (one sync per
  // eight requests, journal_bench's syncs_per_call); how many join depends
  // on the scheduling of a busy run, so only sharing as such is checked
  // here: a sync per request would be twice the bound. Sanitized threads
  // run several times slower while a sync takes as long as ever, so that
  // requests there seldom meet at all.
  if (!kSanitized) {
    EXPECT_LE(journal->syncCount() * 2, static_cast<uint64_t>(kThreads * kEach))
        << journal->syncCount() << " syncs";
  }
  journal.reset();
  found_ = reread();
  ASSERT_EQ(found_.entries.size(), static_cast<size_t>(kThreads * kEach));
  // Each thread's entries in its own order.
  std::vector<int> next(kThreads, 0);
  for (const JournalEntry& entry : found_.entries) {
    const int thread = std::stoi(entry.text);
    EXPECT_EQ(std::stoi(entry.text.substr(entry.text.find(':') + 1)), next[thread]++);
  }
}

// The cursor reads on where it stopped, across segments, also into what
// was appended after its last read; passes over a gap in the numbering;
// goes back when asked for an earlier entry; and says when the journal
// holds nothing at or after the number asked for.
TEST_F(JournalWriterTest, ACursorReadsOnInOrderAcrossSegmentsWhileTheNewestGrows) {
  settings_.segment_bytes = 200;
  auto journal = open();
  ASSERT_TRUE(journal);
  const auto append = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      uint64_t last = 0;
      ASSERT_EQ(journal->append({"entry " + std::to_string(i) + std::string(40, '.')}, &last),
                JournalWriter::Append::kAppended);
    }
  };
  JournalCursor cursor(settings_.directory);
  std::string error;
  const auto read = [&](uint64_t from, int count) {
    std::vector<uint64_t> numbers;
    for (int i = 0; i < count; ++i) {
      const JournalEntry* entry = cursor.peek(from, &error);
      if (entry == nullptr) break;
      EXPECT_EQ(entry->text, "entry " + std::to_string(entry->sequence) + std::string(40, '.'));
      numbers.push_back(entry->sequence);
      from = entry->sequence + 1;
      cursor.consume();
    }
    return numbers;
  };
  const auto range = [](uint64_t first, uint64_t last) {
    std::vector<uint64_t> numbers;
    for (uint64_t n = first; n <= last; ++n) numbers.push_back(n);
    return numbers;
  };
  ASSERT_NO_FATAL_FAILURE(append(1, 21));
  EXPECT_GT(journal->segmentCount(), 4u);
  EXPECT_EQ(read(1, 10), range(1, 10));
  EXPECT_EQ(read(11, 10), range(11, 20));
  ASSERT_NO_FATAL_FAILURE(append(21, 31));  // after the cursor reached the end
  EXPECT_EQ(read(21, 10), range(21, 30));
  // The numbering jumps (skipTo): the next entry is the one after the gap.
  ASSERT_TRUE(journal->skipTo(100));
  ASSERT_NO_FATAL_FAILURE(append(100, 103));
  EXPECT_EQ(read(31, 3), range(100, 102));
  EXPECT_EQ(read(5, 3), range(5, 7)) << "back to an earlier entry";
  EXPECT_EQ(read(15, 1), range(15, 15)) << "forward past entries";
  EXPECT_TRUE(read(103, 1).empty());
  EXPECT_NE(error.find("ends before entry 103"), std::string::npos) << error;
}

TEST_F(JournalWriterTest, TheIntervalPolicySyncsInTheBackground) {
  settings_.policy = JournalSyncPolicy::kInterval;
  settings_.interval = 20ms;
  auto journal = open();
  ASSERT_TRUE(journal);
  uint64_t last = 0;
  ASSERT_EQ(journal->append({"a"}, &last), JournalWriter::Append::kAppended);
  EXPECT_TRUE(journal->sync(last));  // at once
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (journal->durableSequence() < last && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(journal->durableSequence(), last);
  EXPECT_EQ(journalSyncPolicyText(JournalSyncPolicy::kInterval, 20ms), "every 20 ms");
  EXPECT_EQ(journalSyncPolicyText(JournalSyncPolicy::kEveryRequest, 20ms), "every request");
  EXPECT_EQ(journalSyncPolicyText(JournalSyncPolicy::kOff, 20ms), "off");
}

}  // namespace
