// Comparison of keywords without regard to ASCII letter case, as ODBC
// drivers compare connection-string keywords and DBMS names.

#ifndef PQTAL_SERVER_PERSISTENCE_ODBC_ASCII_CASE_H_
#define PQTAL_SERVER_PERSISTENCE_ODBC_ASCII_CASE_H_

#include <string_view>

template <typename Char>
bool equalsIgnoringAsciiCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  auto lower = [](Char c) { return c >= 'A' && c <= 'Z' ? static_cast<Char>(c + ('a' - 'A')) : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

inline bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  return equalsIgnoringAsciiCase<char16_t>(a, b);
}
inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return equalsIgnoringAsciiCase<char>(a, b);
}

#endif  // PQTAL_SERVER_PERSISTENCE_ODBC_ASCII_CASE_H_
