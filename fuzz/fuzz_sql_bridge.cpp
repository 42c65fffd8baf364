// Feeds arbitrary statement texts to the SQLite bridge, which splits a batch
// at semicolons outside literals, identifiers and comments and rewrites
// each piece. Checks: the native dialect passes the text through; no piece
// is blank unless the text had no statement at all; and bridging is done
// once and for all: every piece bridged again is itself, alone.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "server/persistence/odbc/sql_dialect.h"

namespace {

bool blank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view statement(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> native = bridgeStatement(SqlDialect::kNative, statement);
  if (native.size() != 1 || native[0] != statement) abort();

  const std::vector<std::string> pieces = bridgeStatement(SqlDialect::kSqlite, statement);
  if (pieces.empty()) abort();
  if (pieces.size() > 1) {
    for (const std::string& piece : pieces) {
      if (blank(piece)) abort();
      const std::vector<std::string> again = bridgeStatement(SqlDialect::kSqlite, piece);
      if (again.size() != 1 || again[0] != piece) abort();
    }
  }
  return 0;
}
