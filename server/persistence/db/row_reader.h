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

#ifndef PQTAL_SERVER_PERSISTENCE_DB_ROW_READER_H_
#define PQTAL_SERVER_PERSISTENCE_DB_ROW_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/string/bwstring.h"
#include "server/persistence/db/pqtal_db.h"

OdbcResult readRows(PQTalDB& db, const char16_t* label, const BvkStd::BWString& statement,
                    size_t minColumns,
                    const std::function<void(std::vector<BvkStd::BWString>& row)>& onRow);

// The 32-bit value of a number column's decimal text: an optional minus
// sign and digits, between -2^31 and 2^32 - 1 (what the number columns
// hold), taken modulo 2^32, so that the unsigned and the signed reading of
// a column both come out right. Anything else, the empty text of a NULL
// included, is 0.
uint32_t columnNumber(const BvkStd::BWString& text);
inline int32_t signedColumnNumber(const BvkStd::BWString& text) {
  return static_cast<int32_t>(columnNumber(text));
}

// Codes 29 (no result set) and 36 (no more rows): outcomes, not faults.
inline bool isOdbcOutcome(OdbcResult code) {
  return code == kOdbcNoColumns || code == kOdbcNoMoreRecords;
}

#endif  // PQTAL_SERVER_PERSISTENCE_DB_ROW_READER_H_
