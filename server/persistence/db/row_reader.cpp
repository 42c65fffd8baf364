#include "server/persistence/db/row_reader.h"

#include <mutex>

#include "common/log/log.h"

using BvkStd::BLog;
using BvkStd::BWString;

namespace {
constexpr int32_t kLevelRows = 6;
constexpr int32_t kLevelDb = 50;
// The per-row lines of each fetch through PQTalDB::query (its entry, the
// statement, the lock) and of the ODBC layer's (PQVoIPODBC::query).
constexpr int32_t kLevelQueryEntry = 1;
constexpr int32_t kLevelQueryDetail = 2;
constexpr int32_t kLevelOdbcDetail = 51;
constexpr int32_t kLevelOdbcStatement = 52;
}  // namespace

bool rowsAreLogged() {
  const BLog* log = BLog::GetDefault();
  for (const int32_t level :
       {kLevelRows, kLevelQueryEntry, kLevelQueryDetail, kLevelOdbcDetail, kLevelOdbcStatement}) {
    if (log->IsEnabled(level)) return true;
  }
  return false;
}

bool readRowBlocks(PQTalDB& db, const char16_t* label, const BWString& statement,
                   const std::vector<OdbcColumnKind>& kinds,
                   const std::function<void(const OdbcBlockRow& row)>& onRow, OdbcResult& result) {
  BLog::GetDefault()->Debug(kLevelDb, label, u"query=(%s)\n", statement);
  std::lock_guard<std::recursive_mutex> guard(db.lock());
  bool rowByRow = false;
  result = db.readBlocks(statement, kinds, onRow, rowByRow);
  return !rowByRow;
}

OdbcResult readRows(PQTalDB& db, const char16_t* label, const BWString& statement,
                    size_t minColumns, const std::function<void(std::vector<BWString>& row)>& onRow,
                    OdbcLongValues longValues) {
  BLog* log = BLog::GetDefault();
  log->Debug(kLevelDb, label, u"query=(%s)\n", statement);
  const bool dumpColumns = log->IsEnabled(kLevelRows);
  std::lock_guard<std::recursive_mutex> guard(db.lock());
  std::vector<BWString> row;
  const BWString next;
  OdbcResult result = db.query(statement, row, longValues);
  while (result == kOdbcSuccess && !row.empty()) {
    if (dumpColumns) {
      const int32_t count = static_cast<int32_t>(row.size());
      for (int32_t i = 0; i < count; ++i) {
        log->Debug(kLevelRows, label, u"queryDBData[%d:%d]=(%s)\n", i, count, row[i]);
      }
    }
    if (row.size() < minColumns) return kOdbcNoRecordValues;
    onRow(row);
    result = db.query(next, row, longValues);
  }
  return result;
}

