#include "common/string/bwstring.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/string/code_page.h"

namespace BvkStd {
namespace {

TEST(BWStringTest, ConstructFromNarrowByMode) {
  struct Case {
    const char* input;
    int mode;
    std::u16string text;
  };
  const Case cases[] = {
      {"QUJD", BWString::kBase64, u"ABC"},
      {"QUI=", BWString::kBase64, u"AB"},
      {"QUI", BWString::kBase64, u""},
      {"QUJ=", BWString::kBase64, u""},
      {"QU=A", BWString::kBase64, u""},
      {"QQBC", BWString::kBase64, u"A"},  // decoded bytes end at the first zero
      {"\xc3\xa9", BWString::kUtf8, u"\u00e9"},
      {"\xf0\x9f\x98\x80", BWString::kUtf8, u"\U0001F600"},
      {"\xc3", BWString::kUtf8, u""},
      {"plain", BWString::kAnsi, u"plain"},
      {"plain", 2, u"plain"},  // unknown modes mean ANSI
      {nullptr, BWString::kUtf8, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, BWString(c.input, c.mode)) << (c.input ? c.input : "null");
}

TEST(BWStringTest, FromFailsWithoutChangingTheText) {
  BWString s(u"keep");
  EXPECT_FALSE(s.FromUTF8("\x80"));
  EXPECT_FALSE(s.FromBase64("QU=A"));
  EXPECT_EQ(u"keep", s);
  EXPECT_TRUE(s.FromBase64("YWJj"));
  EXPECT_EQ(u"abc", s);
  EXPECT_TRUE(s.FromUTF8(nullptr));
  EXPECT_EQ(u"", s);
}

TEST(BWStringTest, Conversions) {
  EXPECT_STREQ("YWJj", BWString(u"abc").ToBase64());
  EXPECT_STREQ("", BWString().ToBase64());
  EXPECT_STREQ("caf\xc3\xa9", BWString(u"caf\u00e9").ToUTF8());
  EXPECT_STREQ("\xf0\x9f\x98\x80", BWString(u"\U0001F600").ToUTF8());
  EXPECT_STREQ("caf\xc3\xa9", BWString(u"caf\u00e9").Narrow());
  SetAnsiCodePage(CodePage::kWindows1252);
  const BWString euro(u"\u20ac");
  EXPECT_STREQ("gA==", euro.ToBase64());  // Base64 of the ANSI byte 0x80
  EXPECT_STREQ("\x80", euro.Narrow());
  SetAnsiCodePage(CodePage::kUtf8);
  EXPECT_EQ(u"\u20ac", BWString("4oKs", BWString::kBase64));
}

TEST(BWStringTest, NarrowBufferSizing) {
  EXPECT_EQ(6u, BWString().NarrowBufferSize());
  EXPECT_EQ(273u, BWString(std::u16string(100, u'a')).NarrowBufferSize());
  // Three UTF-8 bytes per character: the UTF-8 form and its Base64 need more
  // than the ANSI rule gives.
  const BWString cjk(std::u16string(100, u'\u4e2d'));
  EXPECT_EQ(405u, cjk.NarrowBufferSize());  // 4 * (300 / 3) + 5
  EXPECT_EQ(300u, std::strlen(cjk.ToUTF8()));
  EXPECT_EQ(300u, std::strlen(cjk.Narrow()));
  EXPECT_EQ(400u, std::strlen(cjk.ToBase64()));

  // The buffer never shrinks, and an empty text leaves it unchanged.
  BWString s(std::u16string(100, u'a'));
  EXPECT_EQ(273u, s.NarrowBufferSize());
  s = u"x";
  EXPECT_EQ(273u, s.NarrowBufferSize());
  s.clear();
  EXPECT_EQ(273u, s.NarrowBufferSize());
  // A copy sizes a fresh buffer for its own text.
  const BWString copy(s = u"xy");
  EXPECT_EQ(13u, copy.NarrowBufferSize());  // 4 * (6 / 3) + 5
}

TEST(BWStringTest, ConversionClearsTheBufferFirst) {
  BWString s(u"longer text");
  s.Narrow();
  s = u"ab";
  const char* narrow = s.Narrow();
  EXPECT_STREQ("ab", narrow);
  for (size_t i = 2; i < s.NarrowBufferSize(); ++i) EXPECT_EQ(0, narrow[i]);
}

TEST(BWStringTest, TrimRight) {
  BWString s(u"value \t\r\n\u3000\u00a0");
  s.TrimRight();
  EXPECT_EQ(u"value", s);
  BWString blank(u" \t ");
  blank.TrimRight();
  EXPECT_EQ(u"", blank);
  BWString inner(u" a b");
  inner.TrimRight();
  EXPECT_EQ(u" a b", inner);
}

}  // namespace
}  // namespace BvkStd
