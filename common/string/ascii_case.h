// ASCII letter case: folding one character and comparing texts without
// regard to it. Registry names, ODBC keywords, command-line options and code
// page names all compare this way; letters outside ASCII are compared as
// they are.

#ifndef PQTAL_COMMON_STRING_ASCII_CASE_H_
#define PQTAL_COMMON_STRING_ASCII_CASE_H_

#include <cstddef>
#include <string_view>

namespace BvkStd {

template <typename Char>
constexpr Char ToLowerAscii(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c + ('a' - 'A')) : c;
}

template <typename Char>
bool EqualsIgnoringAsciiCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
  }
  return true;
}

inline bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  return EqualsIgnoringAsciiCase<char16_t>(a, b);
}
inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return EqualsIgnoringAsciiCase<char>(a, b);
}

}  // namespace BvkStd

#endif  // PQTAL_COMMON_STRING_ASCII_CASE_H_
