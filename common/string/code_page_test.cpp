#include "common/string/code_page.h"

#include <gtest/gtest.h>

namespace BvkStd {
namespace {

class CodePageTest : public ::testing::Test {
 protected:
  ~CodePageTest() override { SetAnsiCodePage(CodePage::kUtf8); }
};

TEST_F(CodePageTest, Utf8IsTheDefault) {
  EXPECT_EQ(CodePage::kUtf8, GetAnsiCodePage());
  EXPECT_EQ(u"caf\u00e9 \U0001F600", AnsiToWide("caf\xc3\xa9 \xf0\x9f\x98\x80"));
  EXPECT_EQ("caf\xc3\xa9 \xf0\x9f\x98\x80", WideToAnsi(u"caf\u00e9 \U0001F600"));
}

TEST_F(CodePageTest, Windows1252) {
  SetAnsiCodePage(CodePage::kWindows1252);
  EXPECT_EQ(u"\u00e9\u20ac", AnsiToWide("\xe9\x80"));
  EXPECT_EQ("\xe9\x80", WideToAnsi(u"\u00e9\u20ac"));
  // Characters the code page lacks become its default character.
  EXPECT_EQ("a?b?c", WideToAnsi(u"a\u4e2db\U0001F600c"));
}

TEST_F(CodePageTest, InvalidInputIsReplacedNotRefused) {
  EXPECT_EQ(u"a\uFFFDb", AnsiToWide("a\xff" "b"));
  EXPECT_EQ(u"a\uFFFD", AnsiToWide("a\xc3"));
  const std::u16string lone = {u'a', char16_t{0xD800}, u'b'};
  EXPECT_EQ("a?b", WideToAnsi(lone));
  const std::u16string trailing_high = {u'a', char16_t{0xD800}};
  EXPECT_EQ("a?", WideToAnsi(trailing_high));
}

TEST_F(CodePageTest, ParseNames) {
  CodePage page = CodePage::kUtf8;
  EXPECT_TRUE(ParseCodePageName("Windows-1252", &page));
  EXPECT_EQ(CodePage::kWindows1252, page);
  EXPECT_TRUE(ParseCodePageName("utf8", &page));
  EXPECT_EQ(CodePage::kUtf8, page);
  EXPECT_FALSE(ParseCodePageName("latin9", &page));
}

}  // namespace
}  // namespace BvkStd
