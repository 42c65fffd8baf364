// writeCall over IIOP into a real PostgreSQL through the statement queue
// and its writer thread, while the writer's connection is killed under it:
// every call still reaches PQTalCallLogWeek exactly once, in the order the
// desktop sent them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/string/format.h"
#include "idl/result_messages.h"
#include "server/core/event_codes.h"
#include "server/core/server_globals.h"
#include "server/persistence/db/pqtal_db.h"
#include "testing/odbc_test_support.h"
#include "server/persistence/queue/db_writer_thread.h"
#include "server/persistence/queue/odbc_statement_executor.h"
#include "server/persistence/queue/queue_db.h"
#include "testing/capturing_log.h"
#include "testing/loopback_orb_server.h"
#include "server/request/wide_text.h"

using BvkStd::BWString;
using BvkStd::Format;
using Row = std::vector<BWString>;

namespace pqtal::testing {
namespace {

constexpr char16_t kDsn[] = u"PQTalOdbcPg";

bool Ok(OdbcResult rc) {
  return rc == kOdbcSuccess || rc == kOdbcNoColumns || rc == kOdbcNoMoreRecords;
}

// Every value of the first column of `statement`, in the statement's order.
std::vector<uint32_t> Column(PQTalDB& db, const BWString& statement) {
  std::vector<uint32_t> values;
  std::lock_guard<std::recursive_mutex> guard(db.lock());
  Row row;
  for (OdbcResult rc = db.query(statement, row); rc == kOdbcSuccess; rc = db.query(u"", row)) {
    values.push_back(static_cast<uint32_t>(std::stoul(row.at(0).ToUTF8())));
  }
  return values;
}

bool HasMajor(const CapturingLog& log, const std::u16string& code) {
  for (const CapturedLine& line : log.Lines()) {
    if (line.IsMajor() && line.code == code) return true;
  }
  return false;
}

TEST(WriterOverIiop, KilledBackendLosesNoCallAndRepeatsNone) {
  odbc_test::environmentDir();
  CapturingLog log;
  log.Install();
  log.SetRange(u"50");  // events and the ODBC layer's errors; no per-request lines

  PQTalDB db(kDsn, odbc_test::configFile());
  ASSERT_EQ(db.connectToDBServer(), kOdbcSuccess);
  for (const char16_t* table : {u"PQTalCallLogWeek", u"PQTalCallLogToday"}) {
    ASSERT_TRUE(Ok(db.query(BWString(u"DELETE FROM ") + table)));
  }
  CQueueDB queue;
  db.setStatementSink([&queue](const BWString& statement) { queue.put(statement); });
  OdbcStatementExecutor executor(db, &db.lock());
  std::thread writer([&] { dorurTalDBThread(executor, queue, {std::chrono::milliseconds(20),
                                                              std::chrono::milliseconds(200)}); });
  serverGlobals().setDatabase(&db);

  PQVoIPODBC killer;
  killer.setDSNName(kDsn);
  killer.setCfgFile(odbc_test::configFile());
  // Kills the backend of the writer's connection (the shared database
  // object's), as an administrator or a server-side failure would.
  auto killWriterBackend = [&] {
    Row pid;
    {
      std::lock_guard<std::recursive_mutex> guard(db.lock());
      if (db.query(u"SELECT pg_backend_pid()", pid) != kOdbcSuccess) return false;
      Row rest;
      while (db.query(u"", rest) == kOdbcSuccess) {
      }
    }
    Row row;
    return killer.query(Format(u"SELECT pg_terminate_backend(%s)", pid.at(0)), row) ==
               kOdbcSuccess &&
           row.size() == 1 && (row[0] == BWString(u"1") || row[0] == BWString(u"t"));
  };

  constexpr uint32_t kCalls = 600;
  constexpr uint32_t kFirstID = 5000;
  std::atomic<uint32_t> sent{0};
  std::thread desktop([&] {
    dorurInterface_var client = LoopbackOrbServer::Get().NewClient();
    const WideText text = ToWideText(u"it's a call");
    for (uint32_t i = 0; i < kCalls; ++i) {
      const ResultCode rc =
          client->writeCall(kFirstID + i, 30, 20, text, 1, text, text, text, static_cast<int>(i),
                            1, 0, 3, text, text, text, text, text, text, text, text);
      EXPECT_EQ(rc, kResultSuccess) << i;
      sent = i + 1;
      // A steady stream rather than one burst, so that the kills land
      // between statements that are still to come.
      if (i % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // Two kills, each while calls are still arriving.
  int kills = 0;
  for (uint32_t at : {kCalls / 4, kCalls / 2}) {
    while (sent < at) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (killWriterBackend()) ++kills;
  }
  desktop.join();
  EXPECT_EQ(kills, 2);

  queue.stop();
  writer.join();
  serverGlobals().setDatabase(nullptr);
  EXPECT_EQ(queue.size(), 0u);

  // Commit order on PostgreSQL: each group of statements the writer commits
  // has a transaction id of its own, in the order the writer ran them;
  // within one transaction the statements ran in queue order, which is
  // call order.
  const std::vector<uint32_t> ids =
      Column(db, Format(u"SELECT dnGlobalID FROM PQTalCallLogWeek WHERE dnGlobalID >= %u "
                        u"ORDER BY xmin::text::bigint, dnGlobalID",
                        kFirstID));
  std::vector<uint32_t> expected;
  for (uint32_t i = 0; i < kCalls; ++i) expected.push_back(kFirstID + i);
  EXPECT_EQ(ids, expected);  // none lost, none twice, in order
  // The writer noticed each loss and carried on by itself.
  EXPECT_TRUE(HasMajor(log, pqtal::events::kConnectionLost.code));
  for (const CapturedLine& line : log.Lines()) {
    EXPECT_FALSE(line.IsMajor() && line.code == u"DORUR229")
        << BWString(line.message).ToUTF8();  // no statement was dropped
  }
  db.disconnectFromDBServer();
}

}  // namespace
}  // namespace pqtal::testing
