// The fetch loop shared by every multi-row read of the database layer, and
// the reading of number columns.
//
//   OdbcResult rc = readRows(db, kLabel, statement, 8,
//                            [&](std::vector<BWString>& row) { ... });
//
// readRows logs "query=(%s)" (level 50), runs `statement` and hands each
// row to `onRow`, logging its columns as "queryDBData[%d:%d]=(%s)" (level
// 6), while the code is 0 and the row is not empty. It holds the database
// lock from the statement to the last fetch, so no other statement can run
// on the connection in between. A row of fewer than `minColumns` values
// (which the statement cannot give) ends the read with 31 instead of being
// read past its end. Returns the last code unchanged: 36 after the last
// row, 29 for a statement without a result set, 0 when the loop ended on
// an empty row; callers decide what counts as success and what they report.
// A value longer than the row protocol's column buffer fails the row with
// 31 unless `longValues` asks for it whole (OdbcLongValues).

#ifndef PQTAL_SERVER_PERSISTENCE_DB_ROW_READER_H_
#define PQTAL_SERVER_PERSISTENCE_DB_ROW_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "common/string/bwstring.h"
#include "server/persistence/db/pqtal_db.h"

OdbcResult readRows(PQTalDB& db, const char16_t* label, const BvkStd::BWString& statement,
                    size_t minColumns,
                    const std::function<void(std::vector<BvkStd::BWString>& row)>& onRow,
                    OdbcLongValues longValues = OdbcLongValues::kFail);

// Whether a row-by-row read logs something per row: readRows its columns
// (level 6), PQTalDB::query each fetch (levels 1 and 2), the ODBC layer
// its steps (levels 51 and 52). A read whose rows are logged goes row by
// row, so that the log shows every one.
bool rowsAreLogged();

// The block read of `statement` (PQVoIPODBC::readBlocks) under the
// database lock, logged as readRows logs it ("query=(%s)", level 50), for
// a caller that has checked rowsAreLogged(). False when the statement must
// be read row by row after all (`result` is then meaningless): the caller
// discards what `onRow` was given and uses readRows. Otherwise true, with
// the code readRows would have ended with in `result`.
bool readRowBlocks(PQTalDB& db, const char16_t* label, const BvkStd::BWString& statement,
                   const std::vector<OdbcColumnKind>& kinds,
                   const std::function<void(const OdbcBlockRow& row)>& onRow, OdbcResult& result);

// The 32-bit value of a number column's decimal text: an optional minus
// sign and digits, between -2^31 and 2^32 - 1 (what the number columns
// hold), taken modulo 2^32, so that the unsigned and the signed reading of
// a column both come out right. Anything else, the empty text of a NULL
// included, is 0. The same for the UTF-16 text of the row protocol and
// the narrow text of a block read.
template <typename Char>
uint32_t columnNumber(std::basic_string_view<Char> text) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == Char('-');
  if (negative) i = 1;
  if (i == text.size()) return 0;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const Char c = text[i];
    if (c < Char('0') || c > Char('9')) return 0;
    value = value * 10 + static_cast<uint64_t>(c - Char('0'));
    if (value > 0xFFFFFFFFu) return 0;
  }
  if (!negative) return static_cast<uint32_t>(value);
  if (value > 0x80000000u) return 0;
  return static_cast<uint32_t>(0u - static_cast<uint32_t>(value));
}
inline uint32_t columnNumber(const BvkStd::BWString& text) {
  return columnNumber(std::u16string_view(text));
}
inline int32_t signedColumnNumber(const BvkStd::BWString& text) {
  return static_cast<int32_t>(columnNumber(text));
}

// Codes 29 (no result set) and 36 (no more rows): outcomes, not faults.
inline bool isOdbcOutcome(OdbcResult code) {
  return code == kOdbcNoColumns || code == kOdbcNoMoreRecords;
}

#endif  // PQTAL_SERVER_PERSISTENCE_DB_ROW_READER_H_
