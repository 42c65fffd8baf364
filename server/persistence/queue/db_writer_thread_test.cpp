#include "server/persistence/queue/db_writer_thread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/string/format.h"
#include "server/persistence/odbc/odbc_test_support.h"
#include "server/persistence/odbc/pq_voip_odbc.h"
#include "server/persistence/queue/odbc_statement_executor.h"
#include "server/persistence/queue/queue_test_log.h"

using BvkStd::BWString;
using BvkStd::Format;
using queue_test::QueueTestLog;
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

// The writer on its own thread, over its own connection.
class RunningWriter {
 public:
  RunningWriter(CQueueDB& queue, const char16_t* dsn, WriterBackoff backoff = {50ms, 400ms})
      : executor_(db_) {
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
    table_ = Format(u"queue_t%d", static_cast<int>(getpid()));
    run(Format(u"DROP TABLE IF EXISTS %s", table_));
    ASSERT_EQ(run(Format(u"CREATE TABLE %s (%s, dnValue INTEGER NOT NULL UNIQUE)", table_,
                         GetParam().sequence_column)),
              kOdbcNoColumns);
  }
  void TearDown() override { run(Format(u"DROP TABLE IF EXISTS %s", table_)); }

  OdbcResult run(const BWString& statement) {
    Row row;
    return check_.query(statement, row);
  }
  BWString insert(int value) const {
    return Format(u"INSERT INTO %s (dnValue) VALUES (%d)", table_, value);
  }
  // The values in the order the rows were inserted.
  std::vector<int> values() {
    std::vector<int> all;
    Row row;
    const BWString select = Format(u"SELECT dnValue FROM %s ORDER BY dnSeq", table_);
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

  QueueTestLog log_;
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
  EXPECT_EQ(log_.events().size(), 0u);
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
  const auto failures = log_.events("DORUR229");
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].severity, "MAJOR");
  EXPECT_EQ(failures[0].label, "dorurTalDBThread");
  EXPECT_EQ(failures[0].message,
            "SQL Query failed with SQL error could not execute the SQL statement for query " +
                std::string(duplicate.ToUTF8()) + ".\n");
  EXPECT_NE(failures[1].message.find("INSERT INTO nowhere"), std::string::npos);
  EXPECT_TRUE(log_.events("DORUR233").empty());  // rejected is not lost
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
  EXPECT_TRUE(log_.contains("dorurTalDBThread END"));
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
  for (const std::string& line : log_.lines()) {
    if (line.rfind("dorurTalDBThread ", 0) == 0) frame.push_back(line);
  }
  EXPECT_EQ(frame, (std::vector<std::string>{"dorurTalDBThread ENTRY\n",
                                             "dorurTalDBThread No. of SQL Queries in queue are 2\n",
                                             "dorurTalDBThread END\n"}));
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
    const char* bin = std::getenv("PQTAL_PG_BIN");
    std::string command = std::string(bin ? bin : "/usr/lib/postgresql/15/bin") + "/pg_ctl -D " +
                          data + "/data -w -t 60 -l " + data + "/server.log";
    if (action == "start") {
      command += " -o '-p " + port + " -k " + data + " -c listen_addresses=127.0.0.1 -c fsync=off'";
    } else {
      command += " -m fast";
    }
    command += " " + action + " >/dev/null";
    if (geteuid() == 0) command = "runuser -u postgres -- " + command;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // Puts `count` inserts at a steady pace while `disturb` runs once the
  // stream is under way; then waits for the writer and checks that every
  // row arrived once, in order.
  template <typename Disturb>
  void streamThrough(int count, Disturb disturb) {
    CQueueDB queue;
    RunningWriter writer(queue, GetParam().dsn);
    std::thread producer([&] {
      for (int i = 0; i < count; ++i) {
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
    // The one statement in flight when the link broke may have been
    // committed although its answer was lost; run again, the key rejects
    // it. That is the only failure allowed, at most once per outage.
    const auto rejected = log_.events("DORUR229");
    EXPECT_LE(rejected.size(), log_.events("DORUR233").size());
    for (const queue_test::Event& e : rejected) {
      EXPECT_NE(e.message.find("could not execute the SQL statement for query INSERT INTO"),
                std::string::npos)
          << e.message;
    }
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
  const size_t outages = log_.events("DORUR233").size();
  EXPECT_GE(outages, 1u);
  EXPECT_LE(outages, static_cast<size_t>(killed));
  EXPECT_EQ(log_.events("DORUR320").size(), outages);
}

TEST_P(LostConnectionTest, AServerRestartLosesNoStatement) {
  streamThrough(2000, [&] {
    std::this_thread::sleep_for(100ms);
    pgCtl("stop");
    std::this_thread::sleep_for(1500ms);  // several failed reconnects
    pgCtl("start");
  });
  EXPECT_EQ(log_.events("DORUR233").size(), 1u);
  EXPECT_EQ(log_.events("DORUR320").size(), 1u);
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
