#include "server/persistence/db/sql_literal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LiteralCase {
  const char* what;
  std::u16string text;
  std::u16string literal;
};

TEST(SqlLiteralTest, QuotesDoublesAndReplaces) {
  const LiteralCase cases[] = {
      {"empty", u"", u"''"},
      {"plain", u"abc", u"'abc'"},
      {"apostrophes doubled", u"O'Brien''s '", u"'O''Brien''''s '''"},
      {"backslash kept", u"a\\'b\\", u"'a\\''b\\'"},
      {"zero replaced", std::u16string(u"a\0b", 3), u"'a\uFFFDb'"},
      {"pair kept", u"x\U0001F600y", u"'x\U0001F600y'"},
      {"lone high replaced", std::u16string(u"a") + char16_t(0xD83D) + u"'", u"'a\uFFFD'''"},
      {"lone low replaced", std::u16string(1, char16_t(0xDE00)) + u"b", u"'\uFFFDb'"},
      {"high at end replaced", std::u16string(1, char16_t(0xD83D)), u"'\uFFFD'"},
      {"semicolon and comment stay inside", u"; DROP TABLE t; --", u"'; DROP TABLE t; --'"},
  };
  for (const LiteralCase& c : cases) {
    EXPECT_EQ(std::u16string(sqlLiteral(c.text)), c.literal) << c.what;
  }
}

}  // namespace
