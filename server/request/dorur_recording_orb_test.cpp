// Recording control end to end: a desktop's calls over IIOP to the servant
// on loopback, the process's core with a recording client library loaded by
// name that writes the audio files, the file system's own free space and
// the recording log on a real engine.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "idl/result_messages.h"
#include "server/core/server_globals.h"
#include "server/persistence/db/pqtal_db.h"
#include "server/request/dorur_crit_section.h"
#include "server/request/recording_client_loader.h"
#include "server/request/wide_text.h"
#include "testing/capturing_log.h"
#include "testing/db_test_support.h"
#include "testing/log_test_util.h"
#include "testing/loopback_orb_server.h"
#include "testing/odbc_test_support.h"
#include "testing/orb_db_test.h"

using BvkStd::BWString;

namespace pqtal::testing {
namespace {

namespace fs = std::filesystem;

WideText Text(const std::u16string& text) { return ToWideText(text); }

class RecordingOverIiop : public OrbDbTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OrbDbTest::SetUp());
    std::string error;
    std::shared_ptr<RecordingClientLibrary> library =
        RecordingClientLibrary::Load("PQVoIPMonClientRecFiles.dll", &error);
    ASSERT_TRUE(library) << error;
    serverGlobals().setRecordingClient({library, true, 1});
    RecordingSettings settings;
    settings.audioDirectory = BWString(scratch_.path());
    settings.maxConcurrentRecordings = 2;
    settings.diskSpaceLimitMB = 1;  // the scratch directory's real file system
    serverGlobals().setRecordingSettings(settings);
  }
  void TearDown() override {
    CDorurCritSection::instance().stopAllRecordings();
    serverGlobals().setRecordingClient({});
    serverGlobals().setRecordingSettings({});
    OrbDbTest::TearDown();
  }

  CORBA::Short start(CORBA::ULong globalID, const std::u16string& extension) {
    return client_->startRecording(globalID, Text(u"Anna"), 1, Text(u"Team"), Text(extension),
                                   Text(u"sup1"), 2);
  }

  std::vector<RecordLogRecord> recordLog(CORBA::ULong globalID) {
    RecordLogList_var records;
    std::vector<RecordLogRecord> rows;
    if (client_->getRecordLog(globalID, 0, Text(u""), -1, records.out()) != kResultSuccess) {
      return rows;
    }
    for (CORBA::ULong i = 0; i < records->length(); ++i) rows.push_back(records[i]);
    return rows;
  }

  size_t files() const {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(scratch_.path())) n += entry.is_regular_file();
    return n;
  }

  BvkStd::testing::ScratchDir scratch_;
};

TEST_P(RecordingOverIiop, StartHeartbeatSaveStopAndDelete) {
  ASSERT_EQ(start(21, u"4711"), kResultSuccess);
  EXPECT_EQ(start(21, u"4711"), kResultSuccess) << "heartbeat";
  ASSERT_EQ(start(22, u"4712"), kResultSuccess);
  EXPECT_EQ(start(23, u"4713"), kResultTooManyRecordings);
  EXPECT_EQ(files(), 2u);

  std::vector<RecordLogRecord> first = recordLog(21);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].recordStopTime, 0);
  EXPECT_EQ(FromWideText(first[0].initiatorID), u"sup1");
  const std::string firstFile = BWString(FromWideText(first[0].audioFile)).ToUTF8();
  EXPECT_TRUE(fs::exists(firstFile));

  // Keep the first, stop both, then delete everything unsaved.
  ASSERT_EQ(client_->saveRecording(21, first[0].recordStartTime, first[0].recordID, 1),
            kResultSuccess);
  db_test::runQueued(database_, queued_);
  EXPECT_EQ(client_->stopRecording(21), kResultSuccess);
  EXPECT_EQ(client_->stopRecording(21), kResultNotRecordingUser);
  EXPECT_EQ(client_->stopRecording(22), kResultSuccess);
  first = recordLog(21);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_NE(first[0].recordStopTime, 0);
  EXPECT_EQ(first[0].audioFileSaveFlag, 1);

  const std::vector<RecordLogRecord> second = recordLog(22);
  ASSERT_EQ(second.size(), 1u);
  const std::string secondFile = BWString(FromWideText(second[0].audioFile)).ToUTF8();
  EXPECT_EQ(client_->deleteRecording(21, 0xFFFFFFFFu), kResultSuccess);
  EXPECT_EQ(client_->deleteRecording(22, 0xFFFFFFFFu), kResultSuccess);
  EXPECT_TRUE(fs::exists(firstFile)) << "saved";
  EXPECT_FALSE(fs::exists(secondFile));
  EXPECT_EQ(recordLog(22).size(), 1u) << "rows stay";

  EXPECT_EQ(client_->specialMessages(Text(u"Reset VoIP")), kResultSuccess);
}

TEST_P(RecordingOverIiop, StopAllRecordingsEndsEveryRunningOne) {
  ASSERT_EQ(start(31, u"100"), kResultSuccess);
  ASSERT_EQ(start(32, u"200"), kResultSuccess);
  ASSERT_EQ(client_->specialMessages(Text(u"Dump Recordings")), kResultSuccess);
  EXPECT_TRUE(TestLog().HasDebugLine(u"CDorurCritSection::dumpActiveRecordings",
                                     u"Recording userExt=(200), globalID=32, "))
      << "the dump lists the running recordings";
  CDorurCritSection::instance().stopAllRecordings();
  for (CORBA::ULong gid : {31u, 32u}) {
    const std::vector<RecordLogRecord> rows = recordLog(gid);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].recordStopTime, 0) << gid;
  }
  EXPECT_EQ(client_->stopRecording(31), kResultNotRecordingUser);
}

INSTANTIATE_TEST_SUITE_P(Engines, RecordingOverIiop,
                         ::testing::Values("PQTalOdbcSqlite", "PQTalOdbcPg"));

}  // namespace
}  // namespace pqtal::testing
