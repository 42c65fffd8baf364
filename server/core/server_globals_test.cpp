// ServerGlobals: the database pointer and the recording state published to
// readers on other threads.

#include "server/core/server_globals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/string/format.h"

namespace {

TEST(ServerGlobalsTest, DatabaseIsAbsentUntilRegistered) {
  ServerGlobals globals;
  EXPECT_EQ(globals.databaseOrNull(), nullptr);
  EXPECT_THROW(globals.database(), std::logic_error);
  // Any non-null address stands for the object: it is never dereferenced.
  alignas(8) static char storage[8];
  PQTalDB* database = reinterpret_cast<PQTalDB*>(storage);
  globals.setDatabase(database);
  EXPECT_EQ(&globals.database(), database);
  globals.setDatabase(nullptr);
  EXPECT_THROW(globals.database(), std::logic_error);
}

TEST(ServerGlobalsTest, RecordingStateStartsUnknown) {
  ServerGlobals globals;
  const RecordingSettings settings = globals.recordingSettings();
  EXPECT_TRUE(settings.audioDirectory.empty());
  EXPECT_EQ(settings.maxConcurrentRecordings, -1);
  EXPECT_EQ(settings.diskSpaceLimitMB, -1);
  const RecordingClientState client = globals.recordingClient();
  EXPECT_EQ(client.library, nullptr);
  EXPECT_FALSE(client.loggedIn);
  EXPECT_EQ(client.loginTime, -1);
}

// One thread replaces the settings and the client state over and over while
// readers check that every value they see was written as a whole: the
// directory, the two limits and the login time all carry the same number.
TEST(ServerGlobalsTest, ReadersSeeWholeUpdatesWhileAWriterReplacesThem) {
  ServerGlobals globals;
  globals.setRecordingSettings({u"/audio/0", 0, 0});
  globals.setRecordingClient({nullptr, false, 0});
  constexpr int kUpdates = 2000;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};

  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const RecordingSettings settings = globals.recordingSettings();
        const BvkStd::BWString expected =
            BvkStd::Format(u"/audio/%d", settings.maxConcurrentRecordings);
        if (settings.audioDirectory != expected ||
            settings.diskSpaceLimitMB != settings.maxConcurrentRecordings) {
          ++torn;
        }
        const RecordingClientState client = globals.recordingClient();
        if (client.loggedIn != (client.loginTime % 2 == 1)) ++torn;
      }
    });
  }
  for (int i = 1; i <= kUpdates; ++i) {
    globals.setRecordingSettings({BvkStd::Format(u"/audio/%d", i), i, i});
    globals.setRecordingClient({nullptr, i % 2 == 1, i});
  }
  done = true;
  for (std::thread& reader : readers) reader.join();

  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(globals.recordingSettings().maxConcurrentRecordings, kUpdates);
  EXPECT_EQ(globals.recordingClient().loginTime, kUpdates);
}

TEST(ServerGlobalsTest, EachRecordHasItsOwnCache) {
  ServerGlobals first;
  ServerGlobals second;
  first.cache().addCall(u"anna", 1, u"sales", 1, 0);
  UserStatsResult stats;
  EXPECT_TRUE(first.cache().getUserStats(u"anna", stats));
  EXPECT_FALSE(second.cache().getUserStats(u"anna", stats));
}

}  // namespace
