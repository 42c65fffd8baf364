// CDorurCritSection housekeeping: the daily cleanup, the recording
// heartbeat check and audio file removal.

#include <cstdint>
#include <ctime>
#include <vector>

#include "common/log/log_local_time.h"
#include "platform/file.h"
#include "server/cache/pqtal_cache.h"
#include "server/core/event_codes.h"
#include "server/persistence/db/pqtal_db.h"
#include "server/request/dorur_crit_section.h"
#include "server/request/server_log.h"

using BvkStd::BWString;
using pqtal::CurrentThreadId;
using pqtal::ServerLog;

namespace {

// A desktop sends a heartbeat for each running recording; three missed
// ones (900 seconds) end the recording.
constexpr int64_t kHeartbeatTimeout = 900;

uint32_t SystemNow() { return static_cast<uint32_t>(std::time(nullptr)); }

std::tm LocalTm(uint32_t time) {
  const time_t t = static_cast<time_t>(time);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}


void LogResult(const char16_t* label, OdbcResult code) {
  ServerLog()->Debug(1, label, u"ODBC Return Code (%d:%s)\n", code, odbcResultMessage(code));
}

}  // namespace

void CDorurCritSection::cleanupDaily(bool atStartup) { cleanupDaily(atStartup, SystemNow()); }

void CDorurCritSection::cleanupDaily(bool atStartup, uint32_t now) {
  static constexpr char16_t kLabel[] = u"CDorurCritSection::cleanupDaily";
  BvkStd::BLog* log = ServerLog();
  log->Debug(2, kLabel, u"Trying critical section for thread id %d\n", CurrentThreadId());
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    log->Debug(1, kLabel, u"ENTRY\n");
    // The periodic call comes in the last minutes of a day and starts the
    // next one: the same time of the next calendar date, which is not
    // always 86400 seconds away (days of 23 and 25 hours).
    const uint32_t deleteTime = atStartup ? now : PQTalDB::addLocalDays(now, 1);
    PQTalDB& db = globals_.database();
    db.setTodayReference(deleteTime);
    BvkStd::DebugLocalTime(ServerLog(), 1, kLabel,
                           u"deleteTime=%u{%.02d/%.02d/%.04d %.02d:%.02d:%.02d}\n", deleteTime);
    const std::tm day = LocalTm(deleteTime);
    const uint32_t nextDeleteTime = static_cast<uint32_t>(
        (day.tm_year + 1900) * 10000 + (day.tm_mon + 1) * 100 + day.tm_mday);
    log->Debug(1, kLabel, u"nextDeleteTime=%u\n", nextDeleteTime);

    uint32_t lastDeleteTime = 0;
    LogResult(kLabel, db.getLastCleanup(lastDeleteTime));
    log->Debug(1, kLabel, u"lastDeleteTime=%u\n", lastDeleteTime);

    // Once per calendar date, also across restarts. A failing step does
    // not stop the later ones; what it left is picked up by a later run.
    if (nextDeleteTime > lastDeleteTime) {
      globals_.cache().clear();
      std::vector<BWString> expired;  // global ID, file, global ID, file, ...
      LogResult(kLabel, db.getExpiredAudioFiles(expired));
      for (size_t i = 0; i + 1 < expired.size(); i += 2) {
        if (deleteAudioFile(expired[i + 1])) {
          log->Debug(1, kLabel, u"Deleting record for globalID=%s ...\n", expired[i]);
        }
      }
      LogResult(kLabel, db.deleteExpiredAudioFilesData());
      LogResult(kLabel, db.deleteExpiredDBData());
      LogResult(kLabel, db.updateLastCleanup(nextDeleteTime));
    }
    log->Debug(1, kLabel, u"End.\n");
  }
  log->Debug(2, kLabel, u"Left critical section for thread id %d\n", CurrentThreadId());
}

void CDorurCritSection::cleanupRecordingHB() { cleanupRecordingHB(SystemNow()); }

void CDorurCritSection::cleanupRecordingHB(uint32_t now) {
  static constexpr char16_t kLabel[] = u"CDorurCritSection::cleanupRecordingHB";
  BvkStd::BLog* log = ServerLog();
  log->Debug(2, kLabel, u"Trying critical section for thread id %d\n", CurrentThreadId());
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    log->Debug(1, kLabel, u"ENTRY\n");
    BvkStd::DebugLocalTime(ServerLog(), 1, kLabel,
                           u"currentTime=%u{%.02d/%.02d/%.04d %.02d:%.02d:%.02d}\n", now);
    auto it = _TALActiveRecordingsMap.begin();
    while (it != _TALActiveRecordingsMap.end()) {
      log->Debug(2, kLabel, u"Checking record with GID=%u\n", it->second.globalID);
      const int64_t silent =
          static_cast<int64_t>(now) - static_cast<int64_t>(it->second.lastHeartbeat);
      if (silent < kHeartbeatTimeout) {
        ++it;
        continue;
      }
      // stopRecording removes entries from the map; the walk goes on after
      // this entry's key, whatever else it removed.
      const BWString extension = it->first;
      const uint32_t globalID = it->second.globalID;
      pqtal::ReportEvent(*log, kLabel, pqtal::events::kHeartbeatsMissed, globalID);
      stopRecording(globalID);
      it = _TALActiveRecordingsMap.upper_bound(extension);
    }
    log->Debug(1, kLabel, u"End.\n");
  }
  log->Debug(2, kLabel, u"Left critical section for thread id %d\n", CurrentThreadId());
}

bool CDorurCritSection::deleteAudioFile(const BWString& path) {
  static constexpr char16_t kLabel[] = u"CDorurCritSection::deleteAudioFile";
  BvkStd::BLog* log = ServerLog();
  switch (pqtal::platform::RemoveFile(path.Narrow())) {
    case pqtal::platform::RemoveResult::kRemoved:
      return true;
    case pqtal::platform::RemoveResult::kAccessDenied:
      log->Debug(1, kLabel, u"ERROR: Access denied\n");
      return false;
    case pqtal::platform::RemoveResult::kNotFound:
      // Gone either way.
      log->Debug(1, kLabel, u"ERROR: No such file or directory\n");
      return true;
    case pqtal::platform::RemoveResult::kFailed:
      break;
  }
  log->Debug(1, kLabel, u"ERROR: File not removed\n");
  return false;
}
