#include "server/persistence/db/row_reader.h"

#include <mutex>

#include "common/log/log.h"

using BvkStd::BLog;
using BvkStd::BWString;

namespace {
constexpr int32_t kLevelRows = 6;
constexpr int32_t kLevelDb = 50;
}  // namespace

OdbcResult readRows(PQTalDB& db, const char16_t* label, const BWString& statement,
                    size_t minColumns, const std::function<void(std::vector<BWString>& row)>& onRow) {
  BLog* log = BLog::GetDefault();
  log->Debug(kLevelDb, label, u"query=(%s)\n", statement);
  const bool dumpColumns = log->IsEnabled(kLevelRows);
  std::lock_guard<std::recursive_mutex> guard(db.lock());
  std::vector<BWString> row;
  const BWString next;
  OdbcResult result = db.query(statement, row);
  while (result == kOdbcSuccess && !row.empty()) {
    if (dumpColumns) {
      const int32_t count = static_cast<int32_t>(row.size());
      for (int32_t i = 0; i < count; ++i) {
        log->Debug(kLevelRows, label, u"queryDBData[%d:%d]=(%s)\n", i, count, row[i]);
      }
    }
    if (row.size() < minColumns) return kOdbcNoRecordValues;
    onRow(row);
    result = db.query(next, row);
  }
  return result;
}

uint32_t columnNumber(const BWString& text) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == u'-';
  if (negative) i = 1;
  if (i == text.size()) return 0;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < u'0' || c > u'9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - u'0');
    if (value > 0xFFFFFFFFu) return 0;
  }
  if (!negative) return static_cast<uint32_t>(value);
  if (value > 0x80000000u) return 0;
  return static_cast<uint32_t>(0u - static_cast<uint32_t>(value));
}
