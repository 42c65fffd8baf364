#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "server/persistence/db/pqtal_db.h"

namespace {

// Runs the test body in a time zone of its own and restores the old one.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

struct MidnightCase {
  const char* what;
  uint32_t time;
  uint32_t midnight;
};

// Europe/Berlin: clocks go forward 2026-03-29 02:00 (a 23-hour day) and
// back 2026-10-25 03:00 (a 25-hour day).
constexpr uint32_t kMar28 = 1774652400;  // 2026-03-28 00:00 CET
constexpr uint32_t kMar29 = 1774738800;  // 2026-03-29 00:00 CET
constexpr uint32_t kMar30 = 1774821600;  // 2026-03-30 00:00 CEST
constexpr uint32_t kOct25 = 1792879200;  // 2026-10-25 00:00 CEST

const MidnightCase kCases[] = {
    {"midnight itself", kMar29, kMar29},
    {"last second of the day before", kMar29 - 1, kMar28},
    {"before the change on the short day", 1774744200 /* 01:30 CET */, kMar29},
    {"late on the short day", 1774819800 /* 23:30 CEST */, kMar29},
    {"last second of the short day", kMar30 - 1, kMar29},
    {"first second after the short day", kMar30, kMar30},
    {"second 02:30 on the long day", 1792891800 /* 02:30 CET */, kOct25},
    {"late on the long day", 1792967400 /* 23:30 CET */, kOct25},
};

TEST(GetMidnightTest, CalendarMidnightOnClockChangeDays) {
  ScopedTimeZone zone("Europe/Berlin");
  for (const MidnightCase& c : kCases) {
    EXPECT_EQ(PQTalDB::getMidnight(c.time), c.midnight) << c.what;
  }
}

TEST(GetMidnightTest, NowIsTodaysMidnight) {
  ScopedTimeZone zone("Europe/Berlin");
  const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
  const uint32_t midnight = PQTalDB::getMidnight();
  EXPECT_LE(midnight, before);
  EXPECT_LT(before - midnight, 25u * 3600);
  EXPECT_EQ(PQTalDB::getMidnight(midnight), midnight);
}

TEST(GetMidnightTest, FollowsTimeZoneChanges) {
  {
    ScopedTimeZone zone("UTC");
    EXPECT_EQ(PQTalDB::getMidnight(kMar29 + 7200), kMar29 + 3600);
  }
  ScopedTimeZone zone("Europe/Berlin");
  EXPECT_EQ(PQTalDB::getMidnight(kMar29 + 7200), kMar29);
}

}  // namespace
