#include "common/string/utf8.h"

#include <gtest/gtest.h>

namespace BvkStd {
namespace {

TEST(Utf8Test, Decode) {
  struct Case {
    std::string input;
    bool ok;
    std::u16string text;
  };
  const Case cases[] = {
      {"abc", true, u"abc"},
      {"\xc3\xa9", true, u"\u00e9"},
      {"\xe2\x82\xac", true, u"\u20ac"},
      {"\xf0\x9f\x98\x80", true, u"\U0001F600"},      // outside the BMP: a surrogate pair
      {"\xf4\x8f\xbf\xbf", true, u"\U0010FFFF"},
      {"\xc0\xaf", true, u"/"},                       // overlong forms are accepted
      {"\xed\xa0\x80", true, std::u16string(1, char16_t{0xD800})},  // an encoded lone surrogate
      {"\xf4\x90\x80\x80", false, u""},               // past U+10FFFF
      {"\xf8\x88\x80\x80\x80", false, u""},           // five-byte form
      {"\xfc\x84\x80\x80\x80\x80", false, u""},       // six-byte form
      {"\x80", false, u""},                           // continuation byte as lead
      {"\xc3", false, u""},                           // ends inside a sequence
      {"\xe2\x82", false, u""},
      {"\xc3(", false, u""},                          // lead without continuation
      {"\xff", false, u""},
  };
  for (const Case& c : cases) {
    std::u16string out = u"unchanged";
    EXPECT_EQ(c.ok, DecodeUtf8(c.input, &out)) << c.input;
    EXPECT_EQ(c.ok ? c.text : u"unchanged", out) << c.input;
  }
}

TEST(Utf8Test, EncodeWritesPairsAsFourBytesAndLoneHalvesAsThree) {
  EXPECT_EQ("\xf0\x9f\x98\x80", EncodeUtf8(u"\U0001F600"));
  EXPECT_EQ("a\xc3\xa9\xe2\x82\xac", EncodeUtf8(u"a\u00e9\u20ac"));
  const std::u16string lone_high(1, char16_t{0xD83D});
  EXPECT_EQ("\xed\xa0\xbd", EncodeUtf8(lone_high));
  const std::u16string reversed = {char16_t{0xDE00}, char16_t{0xD83D}};
  EXPECT_EQ("\xed\xb8\x80\xed\xa0\xbd", EncodeUtf8(reversed));
  for (const std::u16string& s : {std::u16string(u"x\U0001F600y"), lone_high, reversed}) {
    EXPECT_EQ(EncodeUtf8(s).size(), Utf8Length(s));
    std::u16string back;
    ASSERT_TRUE(DecodeUtf8(EncodeUtf8(s), &back));
    EXPECT_EQ(s, back);
  }
}

}  // namespace
}  // namespace BvkStd
