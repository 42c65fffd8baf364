// What the data-source administration and the text listings of PQVoIPODBC
// (dsn_admin.cpp) share with their callers: the description of a result
// column, the receiver of a result set row by row, the text listing that
// the stream operations write, and the check that keeps a table name from
// being anything but a name.
//
// A listing looks like this (at most 32 columns; each padded to the larger
// of its name and its display size, at most 1999):
//
//   dnId       |dcText
//   -----------+----------
//   1          |first
//   2          |**********
//   The number of rows is 2

#ifndef PQTAL_SERVER_PERSISTENCE_ODBC_DSN_ADMIN_H_
#define PQTAL_SERVER_PERSISTENCE_ODBC_DSN_ADMIN_H_

#include <sql.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <vector>

#include "common/string/bwstring.h"

// One result column as the driver describes it.
struct OdbcColumn {
  BvkStd::BWString name;
  SQLSMALLINT type = 0;  // the ODBC SQL type
  SQLULEN size = 0;      // the column size
};

// A value of a row; no value for NULL.
using OdbcValue = std::optional<BvkStd::BWString>;

// Receives a result set: the columns once, then each row, then the count.
class OdbcRowSink {
 public:
  virtual ~OdbcRowSink() = default;
  virtual void columns(const std::vector<OdbcColumn>& columns) = 0;
  virtual void row(const std::vector<OdbcValue>& values) = 0;
  virtual void end(long rows) = 0;
};

// The text listing: the first 32 columns, names over runs of "-", values
// separated by "|", NULL as a run of "*", then "The number of rows is N".
// Wide text is written as narrow (ANSI code page) text.
class OdbcTextListing : public OdbcRowSink {
 public:
  static constexpr size_t kMaxColumns = 32;
  static constexpr size_t kMaxWidth = 1999;

  explicit OdbcTextListing(std::ostream& out) : out_(out) {}
  void columns(const std::vector<OdbcColumn>& columns) override;
  void row(const std::vector<OdbcValue>& values) override;
  void end(long rows) override;

  // The display size of a column of `type` and `size`; 0 for a type the
  // listing does not size (its values are written at their natural length).
  static size_t displaySize(SQLSMALLINT type, SQLULEN size);
  // The ten-character type text of a table description ("UNKNOWN   " for
  // types without one).
  static const char16_t* typeText(SQLSMALLINT type);

 private:
  std::ostream& out_;
  std::vector<size_t> widths_;
};

// True when `name` is a table name and nothing else: one or two parts
// joined by ".", each a plain identifier (an ASCII letter or "_", then
// letters, digits or "_") or an identifier enclosed in `quote` with any
// inner quote doubled. `quote` 0 (or a blank: the driver quotes nothing)
// admits plain identifiers only. A name that passes cannot end the
// statement it is put in or add another.
bool isTableName(const BvkStd::BWString& name, char16_t quote);

#endif  // PQTAL_SERVER_PERSISTENCE_ODBC_DSN_ADMIN_H_
