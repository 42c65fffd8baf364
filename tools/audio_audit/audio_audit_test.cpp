// The audio audit on both engines: files without a row, rows without a
// file, removal only when asked and only of old files inside the directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <string>

#include "common/string/format.h"
#include "testing/db_test_support.h"
#include "testing/log_test_util.h"
#include "testing/odbc_test_support.h"
#include "tools/audio_audit/audio_audit.h"

using BvkStd::BWString;
using BvkStd::Format;

namespace {

namespace fs = std::filesystem;
using pqtal::audit::AuditOptions;
using pqtal::audit::AuditReport;

class AudioAuditTest : public db_test::QueuedDbTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(QueuedDbTest::SetUp());
    ASSERT_TRUE(db_test::emptyLogTables(db_));
    audio_ = fs::path(scratch_.path()) / "AudioFiles";
    fs::create_directory(audio_);
    options_.audioDirectory = audio_.string();
    options_.now = static_cast<int64_t>(std::time(nullptr));
  }

  fs::path file(const fs::path& path, int ageDays = 0) {
    std::ofstream(path) << "RIFF....";
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * ageDays));
    return path;
  }

  void row(uint32_t globalID, uint32_t recordID, const fs::path& path, int saved) {
    ASSERT_EQ(db_.insertRecordLog(globalID, static_cast<uint32_t>(options_.now) - 3600, u"n",
                                  u"t", u"i", 0, recordID, BWString(path.string())),
              kOdbcSuccess);
    if (saved != 0) {
      db_.saveRecording(globalID, static_cast<uint32_t>(options_.now) - 3600, recordID, 1);
      runQueued();
    }
  }

  BvkStd::testing::ScratchDir scratch_;
  fs::path audio_;
  AuditOptions options_;
};

TEST_P(AudioAuditTest, ListsBothKindsOfDriftAndOnlyReads) {
  const fs::path kept = file(audio_ / "kept.wav");
  row(1, 100, kept, 0);
  row(2, 101, audio_ / "gone-unsaved.wav", 0);
  row(3, 102, audio_ / "gone-saved.wav", 1);
  const fs::path orphan = file(audio_ / "orphan.wav", 40);
  file(audio_ / "notes.txt", 40);  // not an audio file
  fs::create_directory(audio_ / "sub.wav");
  file(audio_ / "sub.wav" / "deep.wav", 40);  // below the directory
  const fs::path outside = file(fs::path(scratch_.path()) / "outside.wav", 40);
  fs::create_symlink(outside, audio_ / "link.wav");

  AuditReport report;
  std::string error;
  ASSERT_TRUE(pqtal::audit::Audit(db_, options_, &report, &error)) << error;
  ASSERT_EQ(report.orphans.size(), 1u);
  EXPECT_EQ(report.orphans[0].path, orphan.string());
  EXPECT_EQ(report.orphans[0].size, 8u);
  EXPECT_GE(report.orphans[0].ageSeconds, 40 * 86400 - 60);
  EXPECT_FALSE(report.orphans[0].removed);
  ASSERT_EQ(report.missing.size(), 2u);
  std::map<uint32_t, bool> savedByID;
  for (const auto& m : report.missing) savedByID[m.recordID] = m.saved;
  EXPECT_EQ(savedByID, (std::map<uint32_t, bool>{{101, false}, {102, true}}));
  EXPECT_TRUE(fs::exists(orphan)) << "only reads unless asked";

  const std::string json = pqtal::audit::FormatJson(report);
  EXPECT_NE(json.find("\"filesWithoutRow\":[{\"path\":\"" + orphan.string() + "\",\"size\":8,"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"recordID\":102,\"saved\":true"), std::string::npos) << json;
  EXPECT_NE(pqtal::audit::FormatTable(report).find("Files without a recording-log row: 1\n"),
            std::string::npos);
}

TEST_P(AudioAuditTest, RemovesOnlyOldFilesWithoutARowInsideTheDirectory) {
  const fs::path old = file(audio_ / "old.wav", 31);
  const fs::path young = file(audio_ / "young.wav", 29);
  const fs::path recorded = file(audio_ / "recorded.wav", 60);
  row(1, 100, recorded, 0);
  const fs::path outside = file(fs::path(scratch_.path()) / "outside.wav", 90);
  fs::create_symlink(outside, audio_ / "link.wav");
  options_.removeOrphans = true;
  options_.expireDays = 30;

  AuditReport report;
  std::string error;
  ASSERT_TRUE(pqtal::audit::Audit(db_, options_, &report, &error)) << error;
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(young));
  EXPECT_TRUE(fs::exists(recorded));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::is_symlink(audio_ / "link.wav"));
  ASSERT_EQ(report.orphans.size(), 2u);
  EXPECT_TRUE(report.orphans[0].removed);   // old.wav
  EXPECT_FALSE(report.orphans[1].removed);  // young.wav
}

TEST_P(AudioAuditTest, UnreadableDirectoryIsAnError) {
  options_.audioDirectory = (audio_ / "missing").string();
  AuditReport report;
  std::string error;
  EXPECT_FALSE(pqtal::audit::Audit(db_, options_, &report, &error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, AudioAuditTest,
                         ::testing::Values("PQTalOdbcSqlite", "PQTalOdbcPg"));

}  // namespace
