#include "server/persistence/db/sql_literal.h"

namespace {

constexpr char16_t kReplacement = u'\uFFFD';

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

BvkStd::BWString sqlLiteral(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + 2);
  out.push_back(u'\'');
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\'') {
      out.append(u"''");
    } else if (c == u'\0') {
      out.push_back(kReplacement);
    } else if (isHighSurrogate(c)) {
      if (i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
        out.push_back(c);
        out.push_back(text[++i]);
      } else {
        out.push_back(kReplacement);
      }
    } else if (isLowSurrogate(c)) {
      out.push_back(kReplacement);
    } else {
      out.push_back(c);
    }
  }
  out.push_back(u'\'');
  return BvkStd::BWString(std::move(out));
}
