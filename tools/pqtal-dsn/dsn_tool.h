// pqtal-dsn: the operators' command-line tool for ODBC data sources, in the
// manner of odbcinst and isql, built on PQVoIPODBC's administration and
// listings:
//
//   pqtal-dsn list                          the system data sources
//   pqtal-dsn drivers                       the installed drivers
//   pqtal-dsn delete  DSN
//   pqtal-dsn rename  OLD NEW               merges into an existing NEW
//   pqtal-dsn save    DSN FILE              owner-only file
//   pqtal-dsn restore OLD NEW FILE          OLD as saved in FILE, as NEW
//   pqtal-dsn describe DSN TABLE
//   pqtal-dsn tables  DSN
//   pqtal-dsn records DSN TABLE     [--format text|json|csv]
//   pqtal-dsn query   DSN STATEMENT [--format text|json|csv]
//
// --config FILE names the configuration file whose "Optional DSN fields"
// section maps the data source's stored values (user, password) onto
// connection keywords; --debug writes the ODBC layer's debug lines to
// stderr. A statement without result set ran (text: "No
// result set; rows affected: N", the count left out when the driver does
// not know it; JSON: "affected", null when unknown). Exit code 0 on success, 1 on failure with an
// "ERROR: " line on stderr naming the result code and its message.

#ifndef PQTAL_TOOLS_PQTAL_DSN_DSN_TOOL_H_
#define PQTAL_TOOLS_PQTAL_DSN_DSN_TOOL_H_

#include <ostream>
#include <string>
#include <vector>

#include "server/persistence/odbc/dsn_admin.h"

namespace pqtal::dsn_tool {

// A result set as CSV (RFC 4180): a heading of the column names, then one
// line per row; fields with a comma, quote or line break are quoted with
// inner quotes doubled; an empty text is "" and NULL an empty field.
class CsvRows : public OdbcRowSink {
 public:
  explicit CsvRows(std::ostream& out) : out_(out) {}
  void columns(const std::vector<OdbcColumn>& columns) override;
  void row(const std::vector<OdbcValue>& values) override;
  void end(long rows) override;

 private:
  std::ostream& out_;
};

// A result set as one JSON document:
//   {"columns":["a","b"],"rows":[["1",null]],"count":1}
// Values are texts (as the driver gives them) or null; text is UTF-8.
// Rows are written as they come.
class JsonRows : public OdbcRowSink {
 public:
  explicit JsonRows(std::ostream& out) : out_(out) {}
  void columns(const std::vector<OdbcColumn>& columns) override;
  void row(const std::vector<OdbcValue>& values) override;
  void end(long rows) override;

 private:
  std::ostream& out_;
  bool first_row_ = true;
};

// Runs the tool's command line (argv[0] is the program).
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace pqtal::dsn_tool

#endif  // PQTAL_TOOLS_PQTAL_DSN_DSN_TOOL_H_
