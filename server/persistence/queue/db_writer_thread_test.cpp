#include "server/persistence/queue/db_writer_thread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/string/format.h"
#include "platform/process/child_process.h"
#include "testing/log_test_util.h"
#include "testing/odbc_test_support.h"
#include "server/persistence/odbc/pq_voip_odbc.h"
#include "server/persistence/queue/journal_writer.h"
#include "server/persistence/queue/odbc_statement_executor.h"
#include "server/persistence/queue/statement_spool.h"
#include "server/persistence/queue/tcp_fault_proxy.h"
#include "testing/capturing_log.h"

using BvkStd::BWString;
using BvkStd::Format;
using pqtal::testing::AsDefaultLog;
using pqtal::testing::CapturingLog;
using namespace std::chrono_literals;

namespace {

using Row = std::vector<BWString>;

struct Engine {
  const char* name;
  const char16_t* dsn;
  const char16_t* sequence_column;  // numbers rows in the order they were inserted
};

const Engine kSqlite{"Sqlite", u"PQTalOdbcSqlite", u"dnSeq INTEGER PRIMARY KEY AUTOINCREMENT"};
const Engine kPostgres{"Postgres", u"PQTalOdbcPg", u"dnSeq SERIAL PRIMARY KEY"};

void PrintTo(const Engine& engine, std::ostream* out) { *out << engine.name; }

void connectTo(PQVoIPODBC& db, const char16_t* dsn) {
  odbc_test::environmentDir();
  ASSERT_EQ(db.setDSNName(dsn), kOdbcSuccess);
  ASSERT_EQ(db.setCfgFile(odbc_test::configFile()), kOdbcSuccess);
}

// This test process's commit mark, apart from any other writer's.
uint64_t testWriterId() { return static_cast<uint64_t>(getpid()); }

// The writer on its own thread, over its own connection.
class RunningWriter {
 public:
  RunningWriter(CQueueDB& queue, const char16_t* dsn, WriterBackoff backoff = {50ms, 400ms})
      : executor_(db_, nullptr, testWriterId()) {
    connectTo(db_, dsn);
    result_ = std::async(std::launch::async,
                         [this, &queue, backoff] { return dorurTalDBThread(executor_, queue, backoff); });
  }
  ~RunningWriter() {
    if (result_.valid()) result_.wait();
  }
  // True when the thread has ended within `limit`.
  bool endsWithin(std::chrono::milliseconds limit) {
    return result_.wait_for(limit) == std::future_status::ready && result_.get() == 0;
  }

 private:
  PQVoIPODBC db_;
  OdbcStatementExecutor executor_;
  std::future<int> result_;
};

// A table of this test process's own on one engine, and a connection of the
// test's own to look at it.
class WriterTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    connectTo(check_, GetParam().dsn);
    // As the schema tool makes it; already there after the first test.
    run(u"CREATE TABLE PQTalWriterMark (dnWriterID BIGINT NOT NULL PRIMARY KEY, "
        u"dnCommitted BIGINT NOT NULL)");
    table_ = Format(u"queue_t%d", static_cast<int>(getpid()));
    run(Format(u"DROP TABLE IF EXISTS %s", table_));
    ASSERT_EQ(run(Format(u"CREATE TABLE %s (%s, dnValue INTEGER NOT NULL UNIQUE)", table_,
                         GetParam().sequence_column)),
              kOdbcNoColumns);
  }
  void TearDown() override {
    run(Format(u"DROP TABLE IF EXISTS %s", table_));
    run(Format(u"DROP TABLE IF EXISTS %sr", table_));
  }

  OdbcResult run(const BWString& statement) {
    Row row;
    return check_.query(statement, row);
  }
  BWString insert(int value) const {
    return Format(u"INSERT INTO %s (dnValue) VALUES (%d)", table_, value);
  }
  // A table without the key, where a repeat shows, and an insert into it.
  void createRepeatable() {
    run(Format(u"CREATE TABLE %sr (%s, dnValue INTEGER NOT NULL)", table_,
               GetParam().sequence_column));
  }
  BWString insertRepeatable(int value) const {
    return Format(u"INSERT INTO %sr (dnValue) VALUES (%d)", table_, value);
  }
  std::vector<int> repeatableValues() { return valuesOf(Format(u"%sr", table_)); }
  // This test process's stored commit mark.
  std::string storedMark() {
    Row row;
    EXPECT_EQ(check_.query(Format(u"SELECT dnCommitted FROM PQTalWriterMark WHERE dnWriterID = "
                                  u"%I64u",
                                  testWriterId()),
                           row),
              kOdbcSuccess);
    return row.empty() ? std::string() : std::string(row[0].ToUTF8());
  }
  // The values in the order the rows were inserted.
  std::vector<int> values() { return valuesOf(table_); }
  std::vector<int> valuesOf(const BWString& table) {
    std::vector<int> all;
    Row row;
    const BWString select = Format(u"SELECT dnValue FROM %s ORDER BY dnSeq", table);
    OdbcResult rc = check_.query(select, row);
    // After a server restart this connection meets its loss first; the
    // next statement connects again.
    if (rc != kOdbcSuccess && rc != kOdbcNoMoreRecords) rc = check_.query(select, row);
    while (rc == kOdbcSuccess) {
      all.push_back(std::atoi(row.at(0).ToUTF8()));
      rc = check_.query(u"", row);
    }
    EXPECT_EQ(rc, kOdbcNoMoreRecords);
    return all;
  }
  static std::vector<int> upTo(int count) {
    std::vector<int> v(count);
    for (int i = 0; i < count; ++i) v[i] = i;
    return v;
  }

  CapturingLog log_{AsDefaultLog{u"1-9,50-52"}};
  PQVoIPODBC check_;
  BWString table_;
};

INSTANTIATE_TEST_SUITE_P(Engines, WriterTest, ::testing::Values(kSqlite, kPostgres),
                         [](const auto& info) { return std::string(info.param.name); });

// Ten puts before the writer runs: one wake-up, ten rows in put order.
TEST_P(WriterTest, PutsBeforeTheWriterWakesRunInPutOrder) {
  CQueueDB queue;
  const int order[] = {3, 1, 4, 0, 5, 9, 2, 6, 8, 7};
  for (int v : order) queue.put(insert(v));
  {
    RunningWriter writer(queue, GetParam().dsn);
    queue.stop();
    ASSERT_TRUE(writer.endsWithin(30s));
  }
  EXPECT_EQ(values(), std::vector<int>(std::begin(order), std::end(order)));
  for (const auto& e : log_.Events()) ADD_FAILURE() << e.code << " " << e.message;
}

// A rejected statement is reported once, dropped, and does not hold up the
// ones behind it.
TEST_P(WriterTest, ARejectedStatementIsReportedOnceAndTheRestRun) {
  CQueueDB queue;
  RunningWriter writer(queue, GetParam().dsn);
  const BWString duplicate = insert(1);
  for (const BWString& s : {insert(0), insert(1), duplicate, BWString(u"INSERT INTO nowhere VALUES (1)"),
                            insert(2)}) {
    queue.put(s);
  }
  queue.stop();
  ASSERT_TRUE(writer.endsWithin(30s));
  EXPECT_EQ(values(), upTo(3));
  const auto failures = log_.Events("DORUR229");
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].severity, "MAJOR");
  EXPECT_EQ(failures[0].label, "dorurTalDBThread");
  EXPECT_EQ(failures[0].message,
            "SQL Query failed with SQL error could not execute the SQL statement for query " +
                std::string(duplicate.ToUTF8()) + ".\n");
  EXPECT_NE(failures[1].message.find("INSERT INTO nowhere"), std::string::npos);
  EXPECT_TRUE(log_.Events("DORUR233").empty());  // rejected is not lost
}

// With the statement journal the stored mark is the journal number of the
// last statement written: a restart replays only what is above it, and a
// journal that starts again at 1 (its directory lost) is moved above it.
TEST_P(WriterTest, WithAJournalTheMarkIsTheLastJournalNumberWritten) {
  BvkStd::testing::ScratchDir scratch;
  run(Format(u"DELETE FROM PQTalWriterMark WHERE dnWriterID = %I64u", testWriterId()));
  createRepeatable();
  JournalSettings settings;
  settings.directory = scratch / "journal";
  settings.policy = JournalSyncPolicy::kOff;
  // Runs `puts` new statements behind what the journal holds, with a
  // writer over the journal in `directory`, until everything is written.
  const auto runWith = [&](const std::string& directory, int firstValue, int puts) {
    JournalSettings these = settings;
    these.directory = directory;
    JournalContents found;
    std::string error;
    std::unique_ptr<JournalWriter> journal = JournalWriter::open(these, &found, &error);
    ASSERT_NE(journal, nullptr) << error;
    CQueueDB queue;
    queue.attachJournal(journal.get());
    queue.replayJournal(found.entries);
    RunningWriter writer(queue, GetParam().dsn);
    ASSERT_TRUE(queue.waitUntilWritten(queue.writeMark(), 30s));
    for (int v = firstValue; v < firstValue + puts; ++v) queue.put(insertRepeatable(v));
    queue.stop();
    ASSERT_TRUE(writer.endsWithin(30s));
  };

  runWith(settings.directory, 0, 10);  // journal entries 1..10
  EXPECT_EQ(repeatableValues(), upTo(10));
  EXPECT_EQ(storedMark(), "10");
  // Entries 1..10 are still in the journal's only segment: not run again.
  runWith(settings.directory, 10, 5);
  EXPECT_EQ(repeatableValues(), upTo(15));
  EXPECT_EQ(storedMark(), "15");
  // A new journal would number from 1: it goes on above the mark instead.
  runWith(scratch / "new-journal", 15, 3);
  EXPECT_EQ(repeatableValues(), upTo(18));
  EXPECT_EQ(storedMark(), "18");
  for (const auto& e : log_.Events()) ADD_FAILURE() << e.code << " " << e.message;
}

// A backlog is written in few large transactions: 1,200 queued statements
// take three commits (512, 512, 176), each moving the mark by one.
TEST_P(WriterTest, ABacklogIsCommittedInGroupsOf512) {
  run(Format(u"DELETE FROM PQTalWriterMark WHERE dnWriterID = %I64u", testWriterId()));
  CQueueDB queue;
  constexpr int kBacklog = 1200;
  for (int i = 0; i < kBacklog; ++i) queue.put(insert(i));
  queue.stop();
  RunningWriter writer(queue, GetParam().dsn);
  ASSERT_TRUE(writer.endsWithin(60s));
  EXPECT_EQ(values(), upTo(kBacklog));
  EXPECT_EQ(storedMark(), "3");
}

// A backlog hundreds of times the queue's memory limit, most of it only in
// the journal, is written in put order, each statement once (the table has
// no key, so a repeat would show), also while more arrives; the statements
// held in memory never pass the limit.
TEST_P(WriterTest, ABacklogBeyondTheMemoryLimitIsWrittenInOrderOnce) {
  BvkStd::testing::ScratchDir scratch;
  run(Format(u"DELETE FROM PQTalWriterMark WHERE dnWriterID = %I64u", testWriterId()));
  createRepeatable();
  JournalSettings settings;
  settings.directory = scratch / "journal";
  settings.policy = JournalSyncPolicy::kOff;
  settings.segment_bytes = 8192;
  JournalContents found;
  std::string error;
  std::unique_ptr<JournalWriter> journal = JournalWriter::open(settings, &found, &error);
  ASSERT_NE(journal, nullptr) << error;
  CQueueDB queue;
  queue.attachJournal(journal.get());
  constexpr size_t kLimit = 2048;
  queue.setMemoryLimit(kLimit);
  constexpr int kBefore = 600;
  constexpr int kAll = 800;
  for (int v = 0; v < kBefore; ++v) queue.put(insertRepeatable(v));  // nobody writes yet
  EXPECT_EQ(queue.size(), size_t{kBefore});
  {
    RunningWriter writer(queue, GetParam().dsn);
    for (int v = kBefore; v < kAll; ++v) queue.put(insertRepeatable(v));
    queue.stop();
    ASSERT_TRUE(writer.endsWithin(60s));
  }
  EXPECT_EQ(repeatableValues(), upTo(kAll));
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_LE(queue.peakMemoryBytes(), kLimit);
  EXPECT_LE(journal->segmentCount(), 2u) << "written segments are cut";
  for (const auto& e : log_.Events()) ADD_FAILURE() << e.code << " " << e.message;
}

TEST_P(WriterTest, StopEndsTheWriterOnlyOnceTheQueueIsEmpty) {
  {  // nothing queued: the writer ends after one empty pass
    CQueueDB queue;
    RunningWriter writer(queue, GetParam().dsn);
    queue.stop();
    EXPECT_TRUE(writer.endsWithin(5s));
  }
  {  // a full queue: every entry runs first
    CQueueDB queue;
    for (int i = 0; i < 300; ++i) queue.put(insert(i));
    queue.stop();
    RunningWriter writer(queue, GetParam().dsn);
    ASSERT_TRUE(writer.endsWithin(60s));
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(values(), upTo(300));
  }
  EXPECT_TRUE(log_.Contains("dorurTalDBThread END"));
}

// The writer's log frame around one wake-up.
TEST_P(WriterTest, WriterLogsItsEntryQueueLengthAndEnd) {
  CQueueDB queue;
  queue.put(insert(0));
  queue.put(insert(1));
  queue.stop();
  RunningWriter writer(queue, GetParam().dsn);
  ASSERT_TRUE(writer.endsWithin(30s));
  std::vector<std::string> frame;
  for (const std::string& line : log_.DebugTexts()) {
    if (line.rfind("dorurTalDBThread ", 0) == 0) frame.push_back(line);
  }
  EXPECT_EQ(frame, (std::vector<std::string>{"dorurTalDBThread ENTRY\n",
                                             "dorurTalDBThread No. of SQL Queries in queue are 2\n",
                                             "dorurTalDBThread END\n"}));
}

// The group the last run was writing when its queue was spooled comes back
// with its mark: dropped when the stored mark shows that it committed, run
// when it does not.
TEST_P(WriterTest, AnInterruptedGroupOfTheLastRunRunsOnlyIfItDidNotCommit) {
  run(Format(u"DELETE FROM PQTalWriterMark WHERE dnWriterID = %I64u", testWriterId()));
  ASSERT_TRUE(isStatementSuccess(run(Format(
      u"INSERT INTO PQTalWriterMark (dnWriterID, dnCommitted) VALUES (%I64u, 5)", testWriterId()))));
  const std::string spool = odbc_test::environmentDir() + "/spool/interrupted.queue";
  struct Case {
    uint64_t attempt;  // the mark the spooled group was being written with
    std::vector<int> stored_after;
  };
  const Case cases[] = {
      {5, {}},        // committed then: the stored mark is 5
      {6, {0, 1}},    // never committed: runs now, as mark 6
      {6, {0, 1}},    // now committed as 6: not again
      {0, {0, 1, 0, 1}},  // no mark: runs
  };
  createRepeatable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attempt);
    std::deque<QueuedStatement> records;
    records.emplace_back(insertRepeatable(0), c.attempt);
    records.emplace_back(insertRepeatable(1), c.attempt);
    std::string error;
    ASSERT_TRUE(writeStatementSpool(spool, records, error)) << error;
    CQueueDB queue;
    ASSERT_EQ(queue.loadSpool(spool), 2);
    RunningWriter writer(queue, GetParam().dsn);
    queue.stop();
    ASSERT_TRUE(writer.endsWithin(30s));
    EXPECT_EQ(repeatableValues(), c.stored_after);
  }
  EXPECT_TRUE(log_.Events("DORUR229").empty());
}

// The host's wait ran out while the writer was inside a transaction (held
// up by another connection's lock), so that group is both spooled and, a
// moment later, committed: the next start finds it committed and does not
// run it again, and runs the statement spooled behind it.
TEST_P(WriterTest, AGroupCommittedAfterItWasSpooledIsNotRunAgain) {
  const std::string spool = odbc_test::environmentDir() + "/spool/in-flight.queue";
  unlink(spool.c_str());
  CQueueDB queue;
  RunningWriter writer(queue, GetParam().dsn);
  queue.put(insert(0));  // the writer's mark row exists from here on
  while (queue.size() != 0) std::this_thread::sleep_for(1ms);

  // Another connection holds the mark row: the writer's next transaction
  // waits for it.
  PQVoIPODBC holder;
  connectTo(holder, GetParam().dsn);
  Row row;
  ASSERT_TRUE(isStatementSuccess(holder.query(u"SELECT 1", row)));
  ASSERT_TRUE(holder.setAutoCommit(false));
  ASSERT_TRUE(isStatementSuccess(holder.query(
      Format(u"UPDATE PQTalWriterMark SET dnCommitted = dnCommitted WHERE dnWriterID = %I64u",
             testWriterId()),
      row)));
  queue.put(insert(1));
  std::vector<QueuedStatement> head;
  while (queue.peekGroup(head, 64) && head.front().attempt == 0) std::this_thread::sleep_for(1ms);
  queue.put(insert(2));  // behind the waiting transaction: never tried
  queue.stop();
  EXPECT_EQ(queue.spoolPending(spool), 2);
  ASSERT_TRUE(holder.endTransaction(true));  // the writer's transaction goes through
  ASSERT_TRUE(writer.endsWithin(30s));
  EXPECT_EQ(values(), upTo(2));

  CQueueDB next_start;
  ASSERT_EQ(next_start.loadSpool(spool), 2);
  RunningWriter replay(next_start, GetParam().dsn);
  next_start.stop();
  ASSERT_TRUE(replay.endsWithin(30s));
  EXPECT_EQ(values(), upTo(3));
  EXPECT_TRUE(log_.Events("DORUR229").empty());
  EXPECT_TRUE(log_.Contains("were committed then; they are not run again"));
}

// A database without the mark table: one report, and the statements still
// run one at a time, in order.
TEST_P(WriterTest, WithoutTheMarkTableTheWriterWritesOneByOne) {
  ASSERT_TRUE(isStatementSuccess(run(u"DROP TABLE PQTalWriterMark")));
  CQueueDB queue;
  for (int i = 0; i < 20; ++i) queue.put(insert(i));
  queue.put(insert(3));  // refused by the key, alone
  queue.put(insert(20));
  RunningWriter writer(queue, GetParam().dsn);
  queue.stop();
  ASSERT_TRUE(writer.endsWithin(30s));
  EXPECT_EQ(values(), upTo(21));
  EXPECT_EQ(log_.Events("DORUR237").size(), 1u);
  EXPECT_EQ(log_.Events("DORUR229").size(), 1u);
}

// --- Lost connections (PostgreSQL) ------------------------------------------

class LostConnectionTest : public WriterTest {
 protected:
  // Kills every other backend of the test database from a connection of
  // its own; the number killed.
  int killOtherBackends() {
    Row row;
    const OdbcResult rc = check_.query(
        u"SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
        u"WHERE datname = current_database() AND pid <> pg_backend_pid()",
        row);
    EXPECT_EQ(rc, kOdbcSuccess);
    return rc == kOdbcSuccess ? std::atoi(row.at(0).ToUTF8()) : 0;
  }
  // pg_ctl on the fixture's server, as its owner.
  void pgCtl(const std::string& action) {
    const std::string dir = odbc_test::environmentDir();
    std::string data;
    std::string port;
    std::ifstream(dir + "/pgdata") >> data;
    std::ifstream(dir + "/ready") >> port;
    const std::vector<std::string> argv = odbc_test::pgCtlCommand(data, port, action);
    pqtal::platform::ChildProcess pg_ctl(
        argv, pqtal::platform::ChildOptions().WithOutput(pqtal::platform::ChildStream::Null()));
    ASSERT_EQ(pg_ctl.Wait().ExitCode(), 0) << argv[argv.size() - 1] << " failed";
  }

  // With hold_at_ set, the producer stops before that statement until
  // released_ is set, so that a disturbance can be sure to meet statements
  // still to be written however fast the writer is.
  int hold_at_ = -1;
  std::atomic<bool> released_{true};

  // Puts `count` inserts at a steady pace while `disturb` runs once the
  // stream is under way; then waits for the writer and checks that every
  // row arrived once, in order.
  template <typename Disturb>
  void streamThrough(int count, Disturb disturb) {
    CQueueDB queue;
    RunningWriter writer(queue, GetParam().dsn);
    std::thread producer([&] {
      for (int i = 0; i < count; ++i) {
        if (i == hold_at_) {
          while (!released_) std::this_thread::sleep_for(1ms);
        }
        queue.put(insert(i));
        if (i % 50 == 0) std::this_thread::sleep_for(5ms);
      }
    });
    // Disturb only once the writer is connected and writing.
    while (values().empty()) std::this_thread::sleep_for(1ms);
    disturb();
    producer.join();
    queue.stop();
    ASSERT_TRUE(writer.endsWithin(120s));
    EXPECT_EQ(values(), upTo(count));
    // A statement that ran again after its commit took effect would meet
    // the key.
    for (const auto& e : log_.Events("DORUR229")) ADD_FAILURE() << e.message;
  }
};

INSTANTIATE_TEST_SUITE_P(Engines, LostConnectionTest, ::testing::Values(kPostgres),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(LostConnectionTest, KilledBackendsLoseNoStatement) {
  int killed = 0;
  streamThrough(3000, [&] {
    for (int round = 0; round < 5; ++round) {
      std::this_thread::sleep_for(100ms);
      killed += killOtherBackends();
    }
  });
  EXPECT_GT(killed, 0);
  // One report per outage and one when it ends, not one per statement.
  const size_t outages = log_.Events("DORUR233").size();
  EXPECT_GE(outages, 1u);
  EXPECT_LE(outages, static_cast<size_t>(killed));
  EXPECT_EQ(log_.Events("DORUR320").size(), outages);
}

TEST_P(LostConnectionTest, AServerRestartLosesNoStatement) {
  // The second half of the stream is queued while the server is down.
  hold_at_ = 1000;
  released_ = false;
  streamThrough(2000, [&] {
    std::this_thread::sleep_for(100ms);
    pgCtl("stop");
    released_ = true;
    std::this_thread::sleep_for(1500ms);  // several failed reconnects
    pgCtl("start");
  });
  EXPECT_EQ(log_.Events("DORUR233").size(), 1u);
  EXPECT_EQ(log_.Events("DORUR320").size(), 1u);
}

// The connection breaks right after the server sent a given answer, through
// a proxy between the driver and the server. After the answer to COMMIT
// the group took effect although the writer never heard so; after the
// answer to an INSERT inside the group it did not. Either way every row
// is there once. Without the mark table the writer cannot tell, and the
// statement whose auto-commit answer was cut runs again: the key refuses
// the repeat, which shows what the mark prevents.
TEST_P(LostConnectionTest, ACutAnswerWritesNothingTwice) {
  const std::string dir = odbc_test::environmentDir();
  int server_port = 0;
  int proxy_port = 0;
  std::ifstream(dir + "/ready") >> server_port;
  std::ifstream(dir + "/proxy_port") >> proxy_port;
  ASSERT_GT(proxy_port, 0);
  struct Case {
    const char* name;
    const char* answer;  // the CommandComplete tag after which the link breaks
    bool mark_table;
    size_t repeats_refused;       // DORUR229 from a repeat meeting the key
    size_t known_committed;       // groups found committed after the cut
  };
  const Case cases[] = {
      {"commit of a group", "COMMIT", true, 0, 3},
      {"insert inside a group", "INSERT 0 1", true, 0, 0},
      {"auto-committed insert without mark", "INSERT 0 1", false, 3, 0},
  };
  constexpr int kRounds = 3;
  constexpr int kPerRound = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run(Format(u"DELETE FROM %s", table_));
    if (!c.mark_table) {
      ASSERT_TRUE(isStatementSuccess(run(u"DROP TABLE PQTalWriterMark")));
    }
    log_.Clear();
    TcpFaultProxy proxy(server_port, proxy_port);
    {
      CQueueDB queue;
      RunningWriter writer(queue, u"PQTalOdbcPgProxy");
      for (int round = 0; round < kRounds; ++round) {
        proxy.cutAfterServerSends(TcpFaultProxy::postgresCommandComplete(c.answer));
        for (int i = 0; i < kPerRound; ++i) queue.put(insert(round * kPerRound + i));
        const auto limit = std::chrono::steady_clock::now() + 30s;
        while ((proxy.cuts() <= round || queue.size() != 0) &&
               std::chrono::steady_clock::now() < limit) {
          std::this_thread::sleep_for(5ms);
        }
      }
      queue.stop();
      ASSERT_TRUE(writer.endsWithin(60s));
    }
    EXPECT_EQ(proxy.cuts(), kRounds);
    EXPECT_EQ(values(), upTo(kRounds * kPerRound));
    EXPECT_EQ(log_.Events("DORUR229").size(), c.repeats_refused);
    size_t known_committed = 0;
    for (const std::string& line : log_.DebugTexts()) {
      if (line.find("had been committed before the connection was lost") != std::string::npos) {
        ++known_committed;
      }
    }
    EXPECT_EQ(known_committed, c.known_committed);
    if (HasFailure()) {  // the writer's and the ODBC layer's account of what happened
      for (const std::string& line : log_.DebugTexts()) std::cerr << "LOG " << line;
    }
    if (!c.mark_table) {
      run(u"CREATE TABLE PQTalWriterMark (dnWriterID BIGINT NOT NULL PRIMARY KEY, "
          u"dnCommitted BIGINT NOT NULL)");
    }
  }
}

// The host's wait ran out while the server was down: spooling ends the
// writer, and the statements it could not run are in the spool in order.
TEST_P(LostConnectionTest, AnOutageAtShutdownEndsInTheSpool) {
  const std::string spool = odbc_test::environmentDir() + "/spool/PQTalSvr.queue";
  unlink(spool.c_str());
  CQueueDB queue;
  RunningWriter writer(queue, GetParam().dsn);
  queue.put(insert(0));
  while (queue.size() != 0) std::this_thread::sleep_for(1ms);
  pgCtl("stop");
  for (int i = 1; i < 20; ++i) queue.put(insert(i));
  queue.stop();
  EXPECT_FALSE(writer.endsWithin(1s));  // held by the outage
  EXPECT_EQ(queue.spoolPending(spool), 19);
  EXPECT_TRUE(writer.endsWithin(5s));
  pgCtl("start");

  CQueueDB next_start;
  ASSERT_EQ(next_start.loadSpool(spool), 19);
  RunningWriter replay(next_start, GetParam().dsn);
  next_start.stop();
  ASSERT_TRUE(replay.endsWithin(30s));
  EXPECT_EQ(values(), upTo(20));
}

}  // namespace
