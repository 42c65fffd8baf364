// One attribute value of an ODBC connection string ("KEY=value;..."). A
// value holding a character that would end the attribute or start another
// (';', '=', '{', '}'), or a blank at either end that the driver manager
// would trim, goes in braces with every '}' doubled; any other value stays
// as it is. Used for every value that comes from outside (data source
// names, users, passwords), so that none can add or change an attribute.

#ifndef PQTAL_COMMON_STRING_CONNECTION_VALUE_H_
#define PQTAL_COMMON_STRING_CONNECTION_VALUE_H_

#include <string>

namespace BvkStd {

template <typename Char>
std::basic_string<Char> QuoteConnectionValue(const std::basic_string<Char>& value) {
  auto special = [](Char c) { return c == ';' || c == '=' || c == '{' || c == '}'; };
  auto blank = [](Char c) { return c == ' ' || c == '\t'; };
  bool braces = !value.empty() && (blank(value.front()) || blank(value.back()));
  for (Char c : value) braces = braces || special(c);
  if (!braces) return value;
  std::basic_string<Char> quoted(1, Char('{'));
  for (Char c : value) {
    quoted.push_back(c);
    if (c == '}') quoted.push_back(c);
  }
  quoted.push_back(Char('}'));
  return quoted;
}

}  // namespace BvkStd

#endif  // PQTAL_COMMON_STRING_CONNECTION_VALUE_H_
