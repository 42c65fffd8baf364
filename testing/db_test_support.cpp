#include "testing/db_test_support.h"

#include <ctime>

#include "common/string/format.h"

using BvkStd::BWString;

namespace db_test {

uint32_t local(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return static_cast<uint32_t>(mktime(&tm));
}

bool ok(OdbcResult rc) {
  return rc == kOdbcSuccess || rc == kOdbcNoColumns || rc == kOdbcNoMoreRecords;
}

::testing::AssertionResult emptyLogTables(PQTalDB& db) {
  std::string failed;
  for (const char16_t* table : {u"PQTalCallLogWeek", u"PQTalCallLogToday",
                                u"PQTalStateLogToday", u"PQTalRecordLog"}) {
    if (!ok(db.query(BWString(u"DELETE FROM ") + table))) {
      failed += ' ';
      failed += BWString(table).ToUTF8();
    }
  }
  if (failed.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not emptied:" << failed;
}

void setStoredDate(PQTalDB& db, uint32_t date) {
  db.query(u"DELETE FROM PQTalGlobals");
  db.query(BvkStd::Format(u"INSERT INTO PQTalGlobals (dnLastCleanup) VALUES (%u)", date));
}

void runQueued(PQTalDB& db, std::vector<BWString>& statements) {
  for (const BWString& statement : statements) {
    EXPECT_TRUE(ok(db.query(statement))) << statement.ToUTF8();
  }
  statements.clear();
}

Rows select(PQTalDB& db, const BWString& statement) {
  Rows rows;
  std::vector<BWString> row;
  std::lock_guard<std::recursive_mutex> guard(db.lock());
  OdbcResult rc = db.query(statement, row);
  while (rc == kOdbcSuccess) {
    rows.push_back(row);
    rc = db.query(u"", row);
  }
  EXPECT_EQ(rc, kOdbcNoMoreRecords) << statement.ToUTF8();
  return rows;
}

}  // namespace db_test
