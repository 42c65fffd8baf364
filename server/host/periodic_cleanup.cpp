#include "server/host/periodic_cleanup.h"

#include <ctime>
#include <thread>

#include "common/config/config_file.h"
#include "common/string/bpath.h"
#include "server/core/event_codes.h"
#include "server/persistence/db/pqtal_db.h"
#include "server/request/dorur_crit_section.h"
#include "server/request/server_log.h"

using BvkStd::BWString;
using pqtal::ServerLog;

namespace {

constexpr char16_t kLabel[] = u"dorurPeriodicCleanup";
constexpr char16_t kSection[] = u"Database Data";
constexpr int32_t kDefaultDaysToSave = 7;
constexpr int32_t kDefaultDaysToExpire = 30;

// One retention setting, traced; a value below 1 falls back to the default.
uint32_t readDays(const BWString& configFilePath, const char16_t* key, int32_t defaultDays) {
  const int32_t days = BvkStd::GetConfigInt(BvkStd::BPath(configFilePath), kSection, key,
                                            defaultDays, /*trace=*/true);
  if (days >= 1) return static_cast<uint32_t>(days);
  ServerLog()->Debug(1, kLabel, u"Invalid %s=%d, using %d\n", key, days, defaultDays);
  return static_cast<uint32_t>(defaultDays);
}

}  // namespace

PeriodicCleanupClock SystemPeriodicCleanupClock() {
  return {[] { return static_cast<uint32_t>(std::time(nullptr)); },
          [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }};
}

void runPeriodicCleanupCycle(const BWString& configFilePath, PQTalDB& database,
                             CDorurCritSection& core, const PeriodicCleanupClock& clock) {
  BvkStd::BLog* log = ServerLog();
  database.setRetentionDays(
      readDays(configFilePath, u"Number of Days to Save", kDefaultDaysToSave),
      readDays(configFilePath, u"Number of Days to Expire", kDefaultDaysToExpire));

  log->Debug(1, kLabel, u"Sleeping 5 mins...\n");
  clock.sleep(kPeriodicCleanupInterval);

  // The coming local midnight from the calendar: 86400 seconds after the
  // last one would be an hour off on the days the clocks change.
  const uint32_t now = clock.now();
  const int32_t secs2Midnight = static_cast<int32_t>(
      static_cast<int64_t>(PQTalDB::getMidnight(PQTalDB::addLocalDays(now, 1))) - now);
  log->Debug(2, kLabel, u"secs2Midnight=%ld\n", secs2Midnight);

  if (secs2Midnight <= kDailyCleanupWindowSeconds) {
    pqtal::ReportEvent(*log, kLabel, pqtal::events::kDailyCleanupStarted);
    try {
      core.cleanupDaily(false, clock.now());
    } catch (...) {
      // The core lock was released when the exception left the cleanup.
      pqtal::ReportEvent(*log, kLabel, pqtal::events::kDailyCleanupException);
    }
    pqtal::ReportEvent(*log, kLabel, pqtal::events::kDailyCleanupComplete);
  }

  log->Debug(2, kLabel, u"Performing recording heartbeat cleanup().\n");
  try {
    core.cleanupRecordingHB(clock.now());
  } catch (...) {
    pqtal::ReportEvent(*log, kLabel, pqtal::events::kHeartbeatCleanupException);
  }
  log->Debug(2, kLabel, u"Recording heartbeat cleanup complete.\n");
}

void dorurPeriodicCleanup(const BWString& configFilePath, PQTalDB& database,
                          CDorurCritSection& core) {
  ServerLog()->Debug(1, kLabel, u"ENTRY\n");
  const PeriodicCleanupClock clock = SystemPeriodicCleanupClock();
  for (;;) {
    try {
      runPeriodicCleanupCycle(configFilePath, database, core, clock);
    } catch (...) {
      // Only the log or the settings read can get here (out of memory):
      // the thread must not end the process; the next cycle tries again.
    }
  }
}
