#include "server/persistence/odbc/sql_dialect.h"

#include <cctype>

#include "common/string/ascii_case.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

bool isIdentifierChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || std::isalnum(u) || c == '_' || c == '$' || c == '"' || c == ']' || c == '`';
}

// Position after `word` and at least one blank at `pos`, or npos.
size_t skipKeyword(std::string_view text, size_t pos, std::string_view word) {
  if (text.size() < pos + word.size() + 1) return std::string_view::npos;
  if (!BvkStd::EqualsIgnoringAsciiCase(text.substr(pos, word.size()), word)) return std::string_view::npos;
  pos += word.size();
  if (!isBlank(text[pos])) return std::string_view::npos;
  while (pos < text.size() && isBlank(text[pos])) ++pos;
  return pos;
}

// "TRUNCATE TABLE t" -> "DELETE FROM t"; anything else unchanged.
std::string rewriteTruncate(std::string piece) {
  size_t start = 0;
  while (start < piece.size() && isBlank(piece[start])) ++start;
  size_t pos = skipKeyword(piece, start, "TRUNCATE");
  if (pos != std::string_view::npos) pos = skipKeyword(piece, pos, "TABLE");
  if (pos == std::string_view::npos) return piece;
  return piece.substr(0, start) + "DELETE FROM " + piece.substr(pos);
}

bool isAllBlank(std::string_view text) {
  for (char c : text) {
    if (!isBlank(c)) return false;
  }
  return true;
}

// Splits at top-level semicolons and drops the N of N'...' literals.
std::vector<std::string> splitSqlite(std::string_view text) {
  std::vector<std::string> pieces;
  std::string piece;
  size_t i = 0;
  // Copies a quoted token from its opening character through its closing
  // one; a doubled closing quote stays inside the token.
  auto copyQuoted = [&](char close) {
    piece += text[i++];
    while (i < text.size()) {
      const char c = text[i++];
      piece += c;
      if (c == close) {
        if (i < text.size() && text[i] == close && close != ']') {
          piece += text[i++];
          continue;
        }
        return;
      }
    }
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'' ) {
      copyQuoted('\'');
    } else if (c == '"') {
      copyQuoted('"');
    } else if (c == '`') {
      copyQuoted('`');
    } else if (c == '[') {
      copyQuoted(']');
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      while (i < text.size() && text[i] != '\n') piece += text[i++];
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      const size_t stop = end == std::string_view::npos ? text.size() : end + 2;
      piece.append(text.substr(i, stop - i));
      i = stop;
    } else if ((c == 'N' || c == 'n') && i + 1 < text.size() && text[i + 1] == '\'' &&
               (i == 0 || !isIdentifierChar(text[i - 1]))) {
      ++i;  // the literal itself follows unchanged
    } else if (c == ';') {
      pieces.push_back(std::move(piece));
      piece.clear();
      ++i;
    } else {
      piece += c;
      ++i;
    }
  }
  pieces.push_back(std::move(piece));

  std::vector<std::string> statements;
  for (auto& p : pieces) {
    if (!isAllBlank(p)) statements.push_back(rewriteTruncate(std::move(p)));
  }
  return statements;
}

// Whether splitting `text` could change it: it holds a semicolon or an N
// (either case) right before a single quote. Without either the split gives
// the whole text as its one piece, so only the TRUNCATE rewrite remains.
bool needsSplit(std::string_view text) {
  if (text.find(';') != std::string_view::npos) return true;
  for (size_t quote = text.find('\''); quote != std::string_view::npos;
       quote = text.find('\'', quote + 1)) {
    if (quote > 0 && (text[quote - 1] == 'N' || text[quote - 1] == 'n')) return true;
  }
  return false;
}

}  // namespace

SqlDialect sqlDialectForDbms(std::string_view dbms_name) {
  return BvkStd::EqualsIgnoringAsciiCase(dbms_name, "SQLite") ? SqlDialect::kSqlite : SqlDialect::kNative;
}

std::vector<std::string> bridgeStatement(SqlDialect dialect, std::string_view statement) {
  if (dialect == SqlDialect::kSqlite && !needsSplit(statement)) {
    // The common single statement: the same result as the split below,
    // without copying the text character by character.
    if (isAllBlank(statement)) return {std::string(statement)};
    return {rewriteTruncate(std::string(statement))};
  }
  if (dialect == SqlDialect::kSqlite) {
    std::vector<std::string> statements = splitSqlite(statement);
    if (!statements.empty()) return statements;
  }
  return {std::string(statement)};
}
