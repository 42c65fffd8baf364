// dorurInterface served by the real ORB on loopback and called over IIOP:
// every operation's answer, global IDs, the maintenance commands, the
// exception frame and requests the ORB must refuse.

#include <algorithm>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/string/format.h"
#include "idl/result_messages.h"
#include "server/core/server_globals.h"
#include "server/persistence/db/pqtal_db.h"
#include "server/persistence/queue/queue_db.h"
#include "testing/capturing_log.h"
#include "server/request/dorur_crit_section_other.h"
#include "testing/loopback_orb_server.h"
#include "testing/raw_giop.h"
#include "server/request/wide_text.h"

namespace pqtal::testing {
namespace {

using ::testing::IsEmpty;

WideText Text(const std::u16string& text) { return ToWideText(text); }

class DorurOverIiop : public ::testing::Test {
 protected:
  void SetUp() override {
    TestLog().Clear();
    database_.setStatementSink([this](const BvkStd::BWString& s) { queued_.push_back(s); });
    serverGlobals().setDatabase(&database_);
    client_ = LoopbackOrbServer::Get().NewClient();
  }
  void TearDown() override { serverGlobals().setDatabase(nullptr); }

  std::vector<CapturedLine> MajorLines() const {
    std::vector<CapturedLine> majors;
    for (const CapturedLine& line : TestLog().Lines()) {
      if (line.IsMajor()) majors.push_back(line);
    }
    return majors;
  }

  // A database object whose data source does not exist: the queued
  // operations only format statements, which stay here.
  PQTalDB database_{u"PQTalOrbTestNoSuchDsn", u""};
  std::vector<BvkStd::BWString> queued_;
  dorurInterface_var client_;
};

// --- Every operation ------------------------------------------------------

struct OperationCase {
  const char* name;
  std::function<CORBA::Short(dorurInterface_ptr)> call;
  CORBA::Short expected;
};

std::vector<OperationCase> EveryOperation() {
  const WideText some = ToWideText(u"x");
  return {
      {"login", [](dorurInterface_ptr c) { return c->login(); }, kResultSuccess},
      {"getGlobalID",
       [](dorurInterface_ptr c) {
         CORBA::ULong id = 0;
         const CORBA::Short result = c->getGlobalID(id);
         return id != 0 ? result : CORBA::Short(-999);
       },
       kResultSuccess},
      {"updateData",
       [some](dorurInterface_ptr c) { return c->updateData(1, 0, some, 0, 0); },
       kResultSuccess},
      {"agentStateChange",
       [some](dorurInterface_ptr c) { return c->agentStateChange(1, 10, some, some, 3, 0); },
       kResultSuccess},
      {"getAgentStateLog",
       [some](dorurInterface_ptr c) {
         AgentStateList_var records;
         const CORBA::Short result = c->getAgentStateLog(0, 0, some, some, records.out());
         return records->length() == 0 ? result : CORBA::Short(-999);
       },
       kResultDatabaseError},
      {"writeCall",
       [some](dorurInterface_ptr c) {
         return c->writeCall(1, 60, 50, some, 1, some, some, some, 7, 1, 0, 3, some, some, some,
                             some, some, some, some, some);
       },
       kResultSuccess},
      {"getCallLog",
       [some](dorurInterface_ptr c) {
         CallLogList_var records;
         const CORBA::Short result = c->getCallLog(0, 0, some, 0, some, some, records.out());
         return records->length() == 0 ? result : CORBA::Short(-999);
       },
       kResultDatabaseError},
      // No audio directory and no recording client in this process.
      {"startRecording",
       [some](dorurInterface_ptr c) { return c->startRecording(1, some, 0, some, some, some, 0); },
       kResultVoipMonitorError},
      {"stopRecording", [](dorurInterface_ptr c) { return c->stopRecording(1); },
       kResultNotRecordingUser},
      {"deleteRecording", [](dorurInterface_ptr c) { return c->deleteRecording(1, 0xFFFFFFFFu); },
       kResultDeleteFailed},
      {"saveRecording", [](dorurInterface_ptr c) { return c->saveRecording(1, 0, 2, 1); },
       kResultSuccess},
      {"getRecordLog",
       [some](dorurInterface_ptr c) {
         RecordLogList_var records;
         const CORBA::Short result = c->getRecordLog(0, 0, some, 0, records.out());
         return records->length() == 0 ? result : CORBA::Short(-999);
       },
       kResultDatabaseError},
      {"getUserStats",
       [](dorurInterface_ptr c) {
         // writeCall above put "x" into the cache; this user is not there.
         CORBA::ULong last = 1, total = 1, presented = 1, handled = 1;
         StateStatisticsList_var states;
         const CORBA::Short result = c->getUserStats(Text(u"not in the cache"), 0, last, total,
                                                     presented, handled, states.out());
         const bool cleared = last == 0 && total == 0 && presented == 0 && handled == 0;
         return cleared && states->length() == 0 ? result : CORBA::Short(-999);
       },
       kResultNoDataFound},
      {"getTeamStats",
       [some](dorurInterface_ptr c) {
         UserStatisticsList_var stats;
         const CORBA::Short result =
             c->getTeamStats(Text(u"not in the cache"), some, 0, stats.out());
         return stats->length() == 0 ? result : CORBA::Short(-999);
       },
       kResultNoDataFound},
      {"specialMessages", [](dorurInterface_ptr c) { return c->specialMessages(Text(u"hello")); },
       kResultSuccess},
  };
}

// -999 from a case means its out values were not as the contract says.
TEST_F(DorurOverIiop, EveryOperationAnswersWithoutException) {
  for (const OperationCase& c : EveryOperation()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(client_.in()), c.expected);
    // A second time: nothing is left half done by the first.
    EXPECT_EQ(c.call(client_.in()), c.expected);
  }
  // The only events: the database layer's reports of the unreachable data
  // source, one per log query call and per recording log read of
  // deleteRecording, and the audio directory the directory did not give.
  const std::vector<CapturedLine> majors = MajorLines();
  EXPECT_EQ(majors.size(), 10u);
  size_t unreadable = 0;
  size_t noDirectory = 0;
  for (const CapturedLine& line : majors) {
    unreadable += line.code == u"DORUR222";
    noDirectory += line.code == u"DORUR203";
  }
  EXPECT_EQ(unreadable, 8u);
  EXPECT_EQ(noDirectory, 2u);
}

// What a desktop sent is in the debug log: the servant's ENTRY line with
// every parameter and its END line for the three queued operations, and
// deleteCall's ENTRY at level 2 before it tries the core lock.
TEST_F(DorurOverIiop, RequestTracesShowWhatTheDesktopSent) {
  const WideText some = Text(u"x");
  ASSERT_EQ(client_->writeCall(17, 60, 50, Text(u"anna"), 1, Text(u"4711"), Text(u"sales"),
                               Text(u"flow"), 7, 1, 2, 3, some, some, some, some, some, some,
                               some, Text(u"generic")),
            kResultSuccess);
  ASSERT_EQ(client_->agentStateChange(18, 20, Text(u"anna"), Text(u"4711"), 7, 3), kResultSuccess);
  ASSERT_EQ(client_->updateData(19, 65536, Text(u"v"), 0, 0), kResultSuccess);
  client_->deleteCall(20);

  struct Expected {
    const char16_t* label;
    int32_t level;
    std::u16string message;
  };
  const Expected expected[] = {
      {u"CDorurInterfaceImpl::writeCall", 2,
       u"ENTRY globalID=17, secsSinceCallDelivered=60, secsSinceCallEstablished=50, "
       u"userID=(anna), userType=1, userExtension=(4711), userTeam=(sales), "
       u"userWorkflowGrp=(flow), callID=7, callAnswered=1(Y), callDirection=2, callQueueID=3, "
       u"callWrapupData=(x), calledPartyName=(x), calledPartyNumber=(x), callingPartyName=(x), "
       u"callingPartyNumber=(x), enterpriseCallData=(x), enterpriseCallHistory=(x), "
       u"genericCallData=(generic)\n"},
      {u"CDorurInterfaceImpl::writeCall", 2, u"End globalID=17\n"},
      {u"CDorurInterfaceImpl::agentStateChange", 2,
       u"ENTRY globalID=18, secsDurationInState=20, agentID=(anna), agentExtension=(4711), "
       u"agentPrevState=7, agentReasonCode=3\n"},
      {u"CDorurInterfaceImpl::agentStateChange", 2, u"END globalID=18\n"},
      {u"CDorurInterfaceImpl::updateData", 2,
       u"ENTRY globalID=19, dataElement=65536:(unknown data element)\n"},
      {u"CDorurInterfaceImpl::updateData", 2, u"END globalID=19\n"},
      {u"CDorurCritSection::deleteCall", 2, u"ENTRY globalID=20\n"},
  };
  const std::vector<CapturedLine> lines = TestLog().Lines();
  for (const Expected& e : expected) {
    const auto found = std::find_if(lines.begin(), lines.end(), [&](const CapturedLine& line) {
      return line.IsDebug() && line.label == e.label && line.message == e.message;
    });
    ASSERT_NE(found, lines.end()) << BvkStd::BWString(e.message).ToUTF8();
    EXPECT_EQ(found->level, e.level) << BvkStd::BWString(e.message).ToUTF8();
    if (e.message == u"ENTRY globalID=20\n") {
      // Before the lock line of the same operation.
      const auto trying = std::find_if(found, lines.end(), [](const CapturedLine& line) {
        return line.label == u"CDorurCritSection::deleteCall" &&
               line.message.rfind(u"Trying critical section", 0) == 0;
      });
      EXPECT_NE(trying, lines.end());
    }
  }
}

// deleteCall runs at once on the database, which cannot be reached here.
TEST_F(DorurOverIiop, DeleteCallReportsAnUnreachableDatabase) {
  EXPECT_EQ(client_->deleteCall(1), kResultDeleteFailed);
  const std::vector<CapturedLine> majors = MajorLines();
  ASSERT_EQ(majors.size(), 1u);
  EXPECT_EQ(majors[0].code, u"DORUR225");
}

TEST_F(DorurOverIiop, CallsRunOnTheOrbsThreadsNotTheCallers) {
  CORBA::ULong id = 0;
  ASSERT_EQ(client_->getGlobalID(id), kResultSuccess);
  const std::u16string callers_line =
      BvkStd::Format(u"Trying critical section for thread id %d\n", static_cast<int>(gettid()));
  bool saw_lock_line = false;
  for (const CapturedLine& line : TestLog().Lines()) {
    if (line.label == u"CDorurCritSectionOther::getGlobalID" &&
        line.message.rfind(u"Trying critical section", 0) == 0) {
      saw_lock_line = true;
      EXPECT_NE(line.message, callers_line) << "the call did not cross the connection";
    }
  }
  EXPECT_TRUE(saw_lock_line);
}

// --- Global IDs -----------------------------------------------------------

TEST_F(DorurOverIiop, GlobalIdWrapsFromAllBitsSetToOne) {
  struct WrapCase {
    uint32_t seed;
    std::vector<uint32_t> next;
  };
  const WrapCase cases[] = {
      {4294967294u, {4294967295u, 1, 2}},
      // A seed that is itself all bits set continues at 1, never at 0.
      {4294967295u, {1, 2}},
      {0, {1, 2}},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.seed);
    CDorurCritSectionOther::instance().seedGlobalIDCounter(c.seed);
    for (uint32_t expected : c.next) {
      CORBA::ULong id = 0;
      ASSERT_EQ(client_->getGlobalID(id), kResultSuccess);
      EXPECT_EQ(id, expected);
    }
  }
}

TEST_F(DorurOverIiop, ConcurrentClientsNeverReceiveTheSameId) {
  constexpr int kIdsPerThread = 100000;
  CDorurCritSectionOther::instance().seedGlobalIDCounter(1000);
  TestLog().SetRange(u"");  // keep 200,000 calls from filling the capture
  std::vector<CORBA::ULong> ids[2];
  std::vector<std::thread> threads;
  for (auto& mine : ids) {
    threads.emplace_back([&mine] {
      // Each thread has its own reference, so its own connection.
      dorurInterface_var client = LoopbackOrbServer::Get().NewClient();
      mine.reserve(kIdsPerThread);
      for (int i = 0; i < kIdsPerThread; ++i) {
        CORBA::ULong id = 0;
        if (client->getGlobalID(id) != kResultSuccess) return;
        mine.push_back(id);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  TestLog().SetRange(u"1-9");
  ASSERT_EQ(ids[0].size(), size_t{kIdsPerThread});
  ASSERT_EQ(ids[1].size(), size_t{kIdsPerThread});
  std::set<CORBA::ULong> all(ids[0].begin(), ids[0].end());
  all.insert(ids[1].begin(), ids[1].end());
  EXPECT_EQ(all.size(), size_t{2 * kIdsPerThread});
  EXPECT_EQ(*all.begin(), 1001u);
  EXPECT_EQ(*all.rbegin(), 1000u + 2 * kIdsPerThread);
}

// --- Maintenance commands -------------------------------------------------

TEST_F(DorurOverIiop, SpecialMessagesMatchExactly) {
  struct CommandCase {
    std::u16string message;
    CORBA::Short expected;
    bool dumps_recordings;
    bool dumps_cache;
    bool dumps_queue;
  };
  const CommandCase cases[] = {
      {u"Dump Recordings", kResultSuccess, true, false, false},
      {u"Dump Cache", kResultSuccess, false, true, false},
      {u"Dump Queue", kResultSuccess, false, false, true},
      {u"Reset VoIP", kResultSuccess, false, false, false},
      // Not commands: ignored.
      {u"dump cache", kResultSuccess, false, false, false},
      {u"Dump Queue ", kResultSuccess, false, false, false},
      {u"DUMP RECORDINGS", kResultSuccess, false, false, false},
      {std::u16string(u"Dump Recordings\0", 16), kResultSuccess, false, false, false},  // zero is a character
      {u"", kResultSuccess, false, false, false},
  };
  // No writer runs in this process: the statement stays queued for the dump.
  CQueueDB::getInstance().put(u"INSERT INTO t VALUES (1)");
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(FromWideText(Text(c.message)).ToUTF8());
    TestLog().Clear();
    EXPECT_EQ(client_->specialMessages(Text(c.message)), c.expected);
    EXPECT_EQ(TestLog().HasDebugLine(u"CDorurCritSection::dumpActiveRecordings",
                                     u"Active recording list is EMPTY"),
              c.dumps_recordings);
    EXPECT_EQ(TestLog().HasDebugLine(u"PQTalCache::dump()", u"USERS"), c.dumps_cache);
    EXPECT_EQ(TestLog().HasDebugLine(u"CQueueDB::dump", u"Query #0 is <INSERT INTO t VALUES (1)>"),
              c.dumps_queue);
  }
  BvkStd::BWString statement;
  while (CQueueDB::getInstance().get(statement)) {
  }
}

TEST_F(DorurOverIiop, DumpRecordingsWritesTheCoreLockFrameInOrder) {
  ASSERT_EQ(client_->specialMessages(Text(u"Dump Recordings")), kResultSuccess);
  std::vector<std::u16string> messages;
  for (const CapturedLine& line : TestLog().Lines()) {
    if (line.label == u"CDorurCritSection::dumpActiveRecordings") {
      messages.push_back(line.message.substr(0, line.message.find(u" for thread id")));
    }
  }
  const std::vector<std::u16string> expected = {
      u"Trying critical section",          u"ENTRY\n", u"Dumping active recording list...\n",
      u"Active recording list is EMPTY...\n", u"End.\n", u"Left critical section"};
  EXPECT_EQ(messages, expected);
}

// --- Exceptions inside operations ------------------------------------------

struct FaultCase {
  const char* name;
  std::u16string throw_label;
  std::u16string throw_at;
  std::function<CORBA::Short(dorurInterface_ptr)> call;
  CORBA::Short expected;
  std::u16string event_code;  // empty: no event
  std::u16string event_text;
};

TEST_F(DorurOverIiop, AnExceptionBecomesTheOperationsEventAndResult) {
  const FaultCase cases[] = {
      {"getGlobalID inside the ID lock's frame", u"CDorurCritSectionOther::getGlobalID",
       u"Trying critical section",
       [](dorurInterface_ptr c) {
         CORBA::ULong id = 0;
         return c->getGlobalID(id);
       },
       kResultServerError, u"DORUR204",
       u"Caught an exception while trying to retrieve the globalID\n"},
      {"specialMessages inside the core lock", u"CDorurCritSection::dumpActiveRecordings",
       u"Dumping active recording list",
       [](dorurInterface_ptr c) { return c->specialMessages(Text(u"Dump Recordings")); },
       kResultServerError, u"DORUR217",
       u"Caught an exception while processing a server message\n"},
      {"getCallLog", u"CDorurInterfaceImpl::getCallLog", u"ENTRY",
       [](dorurInterface_ptr c) {
         CallLogList_var records;
         const CORBA::Short result =
             c->getCallLog(0, 0, Text(u""), 0, Text(u""), Text(u""), records.out());
         return records->length() == 0 ? result : CORBA::Short(-999);
       },
       kResultServerError, u"DORUR210",
       u"Caught an exception while trying to retrieve the call log\n"},
      {"getUserStats", u"CDorurInterfaceImpl::getUserStats", u"End.",
       [](dorurInterface_ptr c) {
         CORBA::ULong a = 0, b = 0, d = 0, e = 0;
         StateStatisticsList_var states;
         return c->getUserStats(Text(u"u"), 0, a, b, d, e, states.out());
       },
       kResultServerError, u"DORUR215",
       u"Caught an exception while trying to retrieve the user statistics\n"},
      {"login", u"CDorurInterfaceImpl::login", u"ENTRY",
       [](dorurInterface_ptr c) { return c->login(); }, kResultServerError, u"", u""},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestLog().Clear();
    TestLog().ThrowAt(c.throw_label, c.throw_at);
    EXPECT_EQ(c.call(client_.in()), c.expected);
    const std::vector<CapturedLine> majors = MajorLines();
    if (c.event_code.empty()) {
      EXPECT_THAT(majors, IsEmpty());
      continue;
    }
    ASSERT_EQ(majors.size(), 1u);
    EXPECT_EQ(majors[0].code, c.event_code);
    EXPECT_EQ(majors[0].message, c.event_text);
    EXPECT_EQ(majors[0].label.rfind(u"CDorurInterfaceImpl::", 0), 0u);
  }
}

TEST_F(DorurOverIiop, AnExceptionInsideTheCoreLockLeavesItFree) {
  TestLog().ThrowAt(u"CDorurCritSection::dumpActiveRecordings", u"Dumping active recording list");
  ASSERT_EQ(client_->specialMessages(Text(u"Dump Recordings")), kResultServerError);

  // Another thread, another connection: it must get the lock.
  auto second = std::async(std::launch::async, [] {
    dorurInterface_var other = LoopbackOrbServer::Get().NewClient();
    return other->specialMessages(Text(u"Dump Recordings"));
  });
  ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the core lock was left held";
  EXPECT_EQ(second.get(), kResultSuccess);
}

// --- Requests the ORB must refuse -------------------------------------------

class RawGiopTest : public DorurOverIiop {
 protected:
  void SetUp() override {
    DorurOverIiop::SetUp();
    key_ = ObjectKeyFromReference(LoopbackOrbServer::Get().stringifiedReference());
    port_ = LoopbackOrbServer::Get().port();
  }

  // getCallLog with `filter_uid_count` as the first text's count and
  // `filter_uid_units` code units actually sent.
  Bytes GetCallLogRequest(uint32_t filter_uid_count, uint32_t filter_uid_units) const {
    return BuildRequest(7, key_, "getCallLog", [&](CdrWriter& w) {
      w.ULong(0);  // filterGID
      w.ULong(0);  // filterDate
      w.ULong(filter_uid_count);
      for (uint32_t i = 0; i < filter_uid_units; ++i) w.UShort(u'a');
      if (filter_uid_count != filter_uid_units) return;  // nothing after the bad count
      w.ULong(0);  // filterUType
      w.ULong(0);  // filterExtension: empty
      w.ULong(0);  // filterTeam: empty
    });
  }

  void ExpectServerStillServes() {
    dorurInterface_var fresh = LoopbackOrbServer::Get().NewClient();
    EXPECT_EQ(fresh->login(), kResultSuccess);
    EXPECT_EQ(client_->login(), kResultSuccess);
  }

  Bytes key_;
  int port_ = 0;
};

// The hand-built request is right: the same bytes with a true count are
// served. Without this the refusals below would prove nothing.
TEST_F(RawGiopTest, WellFormedRawRequestIsServed) {
  const std::optional<Reply> reply = SendAndReceive(port_, GetCallLogRequest(3, 3));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->request_id, 7u);
  EXPECT_EQ(reply->status, 0u);
  EXPECT_EQ(reply->result, std::optional<int16_t>(kResultDatabaseError));
  EXPECT_TRUE(TestLog().HasDebugLine(u"CDorurInterfaceImpl::getCallLog", u"ENTRY"));
}

TEST_F(RawGiopTest, MalformedRequestsAreRefusedAndTheServerGoesOn) {
  std::mt19937 random(20240611);
  Bytes noise(4096);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
  Bytes truncated = GetCallLogRequest(3, 3);
  truncated.resize(truncated.size() / 2);  // the header still claims the whole size

  struct MalformedCase {
    const char* name;
    Bytes message;
  };
  const MalformedCase cases[] = {
      {"text count beyond the message", GetCallLogRequest(0x10000000u, 2)},
      {"text count one past the end", GetCallLogRequest(4, 3)},
      {"truncated message", truncated},
      {"random bytes", noise},
      {"GIOP magic with a garbage header", Bytes{'G', 'I', 'O', 'P', 9, 9, 0xff, 0xff, 1, 2, 3}},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestLog().Clear();
    const std::optional<Reply> reply =
        SendAndReceive(port_, c.message, /*half_close=*/true, /*timeout_ms=*/3000);
    if (reply.has_value()) {
      EXPECT_NE(reply->status, 0u) << "a malformed request was answered as served";
      if (reply->status == 2) {
        EXPECT_EQ(reply->exception_id, "IDL:omg.org/CORBA/MARSHAL:1.0");
      }
    }
    EXPECT_FALSE(TestLog().HasDebugLine(u"CDorurInterfaceImpl::getCallLog", u"ENTRY"))
        << "the servant ran";
    ExpectServerStillServes();
  }
}

}  // namespace
}  // namespace pqtal::testing
