// dorurPeriodicCleanup: the server's periodic cleanup thread.
//
// Every five minutes it re-reads the retention settings ("Number of Days
// to Save", default 7, and "Number of Days to Expire", default 30, of the
// configuration file's section "Database Data") into the database object
// (PQTalDB::setRetentionDays), runs the core's daily cleanup when at most
// five minutes remain until the next local midnight, and always runs the
// core's recording heartbeat check. An exception from either cleanup is
// reported (DORUR220, DORUR221) and the loop goes on.
//
// The next local midnight is taken from the calendar, so the daily cleanup
// comes in the last five minutes of a day of 23 or 25 hours too.
//
//   std::thread([path, &db, &core] { dorurPeriodicCleanup(path, db, core); }).detach();
//
// A setting below 1 is not a number of days: the default is used instead,
// so that a typing error cannot make the cleanup delete today's (or every)
// unsaved recording.

#ifndef PQTAL_SERVER_HOST_PERIODIC_CLEANUP_H_
#define PQTAL_SERVER_HOST_PERIODIC_CLEANUP_H_

#include <chrono>
#include <cstdint>
#include <functional>

#include "common/string/bwstring.h"

class CDorurCritSection;
class PQTalDB;

// What a cycle takes from the outside world: the current time (seconds
// since 1970) and the sleep at its start.
struct PeriodicCleanupClock {
  std::function<uint32_t()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// The system clock and a real sleep.
PeriodicCleanupClock SystemPeriodicCleanupClock();

// The sleep of each cycle.
inline constexpr std::chrono::milliseconds kPeriodicCleanupInterval{300000};
// The daily cleanup runs when at most this many seconds remain until the
// next local midnight.
inline constexpr int32_t kDailyCleanupWindowSeconds = 300;

// One cycle: read the settings, sleep, daily cleanup when midnight is
// near, heartbeat check. Exceptions of the two cleanups are reported, not
// thrown.
void runPeriodicCleanupCycle(const BvkStd::BWString& configFilePath, PQTalDB& database,
                             CDorurCritSection& core, const PeriodicCleanupClock& clock);

// The thread function: cycles with the system clock until the process
// ends.
[[noreturn]] void dorurPeriodicCleanup(const BvkStd::BWString& configFilePath,
                                       PQTalDB& database, CDorurCritSection& core);

#endif  // PQTAL_SERVER_HOST_PERIODIC_CLEANUP_H_
