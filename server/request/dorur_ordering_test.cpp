// The synchronous operations of the request core against the statement
// queue: deleteCall and stopRecording run only after the statements queued
// before them are written, through the real queue and writer on real
// engines, with a writer the test can hold back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "common/string/format.h"
#include "idl/result_messages.h"
#include "server/persistence/db/pqtal_db.h"
#include "server/persistence/queue/db_writer_thread.h"
#include "server/persistence/queue/odbc_statement_executor.h"
#include "server/persistence/queue/queue_db.h"
#include "server/request/dorur_crit_section.h"
#include "server/request/finished_call.h"
#include "testing/db_test_support.h"
#include "testing/odbc_test_support.h"

using BvkStd::BWString;
using BvkStd::Format;
using namespace std::chrono_literals;

namespace {

// A statement executor that waits, before every call into the database,
// while the test holds it: the writer falls behind on purpose.
class HeldExecutor : public StatementExecutor {
 public:
  explicit HeldExecutor(StatementExecutor& inner) : inner_(inner) {}

  void hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }

  OdbcResult execute(const BWString& statement, bool& connection_lost) override {
    waitWhileHeld();
    return inner_.execute(statement, connection_lost);
  }
  MarkStatus readCommitMark(uint64_t& mark) override {
    waitWhileHeld();
    return inner_.readCommitMark(mark);
  }
  GroupResult executeGroup(const std::vector<const BWString*>& statements,
                           uint64_t from, uint64_t mark) override {
    waitWhileHeld();
    return inner_.executeGroup(statements, from, mark);
  }

 private:
  void waitWhileHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !held_; });
  }

  StatementExecutor& inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
};

class DorurOrderingTest : public db_test::QueuedDbTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(QueuedDbTest::SetUp());
    db_test::emptyLogTables(db_);  // results unchecked
    db_.setStatementSink([this](const BWString& statement) { queue_.put(statement); });
    db_.setWriteBarrier(
        [this] { return queue_.waitUntilWritten(queue_.writeMark(), barrierWait_); });
    globals_.setDatabase(&db_);
    writer_ = std::async(std::launch::async,
                         [this] { return dorurTalDBThread(held_, queue_, {20ms, 100ms}); });
  }
  void TearDown() override {
    held_.release();
    queue_.stop();
    ASSERT_EQ(writer_.wait_for(30s), std::future_status::ready);
  }

  static pqtal::FinishedCall call(uint32_t id, const BWString& userID) {
    pqtal::FinishedCall c;
    c.globalID = id;
    c.secsSinceCallDelivered = 5;
    c.secsSinceCallEstablished = 3;
    c.userID = userID;
    c.userType = 1;
    c.userTeam = u"team";
    c.callAnswered = 1;
    return c;
  }
  size_t rowsOf(uint32_t globalID) {
    size_t rows = 0;
    for (const char16_t* table : {u"PQTalCallLogToday", u"PQTalCallLogWeek"}) {
      rows += select(Format(u"SELECT dnGlobalID FROM %s WHERE dnGlobalID = %u", table, globalID))
                  .size();
    }
    return rows;
  }

  std::chrono::milliseconds barrierWait_ = 20s;
  CQueueDB queue_;
  OdbcStatementExecutor executor_{db_, &db_.lock(), static_cast<uint64_t>(getpid())};
  HeldExecutor held_{executor_};
  std::future<int> writer_;
  ServerGlobals globals_;
  CDorurCritSection core_{globals_};
};

TEST_P(DorurOrderingTest, DeleteCallWaitsForTheQueuedInsertsOfTheCall) {
  held_.hold();
  ASSERT_EQ(core_.writeCall(call(700, u"order-agent")), pqtal::kResultSuccess);
  ASSERT_EQ(queue_.size(), 2u);
  std::future<short> deleted = std::async(std::launch::async, [this] { return core_.deleteCall(700); });
  // The delete waits for the writer rather than running ahead of it.
  EXPECT_EQ(deleted.wait_for(300ms), std::future_status::timeout);
  held_.release();
  ASSERT_EQ(deleted.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(deleted.get(), pqtal::kResultSuccess);
  // Anything still to come would arrive now.
  EXPECT_TRUE(queue_.waitUntilWritten(queue_.writeMark(), 10s));
  EXPECT_EQ(rowsOf(700), 0u);
  EXPECT_EQ(log_.Events("DORUR225").size(), 0u);
}

TEST_P(DorurOrderingTest, DeleteCallFailsRatherThanRunAheadOfAWriterThatDoesNotCatchUp) {
  barrierWait_ = 200ms;
  held_.hold();
  ASSERT_EQ(core_.writeCall(call(701, u"order-agent")), pqtal::kResultSuccess);
  EXPECT_EQ(core_.deleteCall(701), pqtal::kResultDeleteFailed);
  EXPECT_EQ(log_.Events("DORUR225").size(), 1u);
  held_.release();
  ASSERT_TRUE(queue_.waitUntilWritten(queue_.writeMark(), 10s));
  // The call the delete did not touch is stored whole; a second delete
  // removes it.
  EXPECT_EQ(rowsOf(701), 2u);
  EXPECT_EQ(core_.deleteCall(701), pqtal::kResultSuccess);
  EXPECT_EQ(rowsOf(701), 0u);
}

TEST_P(DorurOrderingTest, ExpiryDeletesWaitForTheQueueAndFailWhenItDoesNotEmpty) {
  barrierWait_ = 200ms;
  held_.hold();
  ASSERT_EQ(core_.writeCall(call(702, u"order-agent")), pqtal::kResultSuccess);
  EXPECT_EQ(db_.deleteExpiredDBData(), kOdbcNoCommunication);
  EXPECT_EQ(db_.deleteExpiredAudioFilesData(), kOdbcNoCommunication);
  EXPECT_EQ(log_.Events("DORUR225").size(), 2u);
  EXPECT_EQ(db_.stopRecording(702, 1, 1, 2), kOdbcNoCommunication);
  EXPECT_EQ(log_.Events("DORUR223").size(), 1u);
  // The day table was not emptied ahead of the queued insert.
  held_.release();
  ASSERT_TRUE(queue_.waitUntilWritten(queue_.writeMark(), 10s));
  EXPECT_EQ(rowsOf(702), 2u);
  barrierWait_ = 20s;
  EXPECT_TRUE(db_test::ok(db_.deleteExpiredDBData()));
  EXPECT_EQ(select(u"SELECT dnGlobalID FROM PQTalCallLogToday WHERE dnGlobalID = 702").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Engines, DorurOrderingTest,
                         ::testing::Values("PQTalOdbcSqlite", "PQTalOdbcPg"));

}  // namespace
