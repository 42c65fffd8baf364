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

void MajorLog::Major(const BWString& message, const BWString& /*label*/, const BWString& code,
                     int32_t /*channel*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  majors_.push_back(Entry{code.ToUTF8(), message.ToUTF8()});
}

std::vector<std::string> MajorLog::majors() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> texts;
  for (const Entry& entry : majors_) texts.push_back(entry.code + " " + entry.message);
  return texts;
}

size_t MajorLog::majors(const std::string& code) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const Entry& entry : majors_) n += entry.code == code;
  return n;
}

std::vector<std::string> MajorLog::linesOf(const std::string& label) const {
  std::vector<std::string> found;
  for (const std::string& line : lines()) {
    if (line.rfind(label + " ", 0) == 0) found.push_back(line.substr(label.size() + 1));
  }
  return found;
}

}  // namespace db_test
