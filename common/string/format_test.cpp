#include "common/string/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "common/string/code_page.h"

namespace BvkStd {
namespace {

std::string U8(const std::u16string& s) { return WideToAnsi(s); }

TEST(FormatTest, WindowsIntegerConversions) {
  struct Case {
    std::string expected;
    BWString actual;
  };
  const Case cases[] = {
      {"42", Format(u"%d", 42)},
      {"-7", Format(u"%ld", -7L)},
      {"4294967295", Format(u"%u", -1)},
      {"4294967295", Format(u"%lu", 4294967295u)},
      {"9223372036854775807", Format(u"%I64d", INT64_MAX)},
      {"-9223372036854775808", Format(u"%I64d", INT64_MIN)},
      {"18446744073709551615", Format(u"%I64u", UINT64_MAX)},
      {"18446744073709551615", Format(u"%llu", UINT64_MAX)},
      {"05", Format(u"%.02d", 5)},
      {"0000BEEF", Format(u"%8.8lX", 0xBEEFu)},
      {"deadbeef", Format(u"%x", 0xDEADBEEFu)},
      {"0x1f", Format(u"%#x", 31)},
      {"017", Format(u"%#o", 15)},
      {"   42", Format(u"%5d", 42)},
      {"42   |", Format(u"%-5d|", 42)},
      {"-0042", Format(u"%05d", -42)},
      {"+42", Format(u"%+d", 42)},
      {" 42", Format(u"% d", 42)},
      {"", Format(u"%.0d", 0)},
      {"  -3", Format(u"%*d", 4, -3)},
      {"-3  |", Format(u"%*d|", -4, -3)},
      {"007", Format(u"%.*d", 3, 7)},
      {"-1", Format(u"%hd", 65535)},
      {"255", Format(u"%hhu", -1)},
      // A 64-bit argument to a 32-bit conversion is cut, as on Windows.
      {"1", Format(u"%d", 0x100000001LL)},
      {"100%", Format(u"%d%%", 100)},
      {"4294967295 1", Format(u"%u %d", 4294967295u, 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, U8(c.actual));
}

TEST(FormatTest, TextConversionsFollowTheFormatWidth) {
  const std::u16string wide = u"w\u00e9";
  const std::string narrow = "n\xc3\xa9";  // UTF-8, the default code page
  EXPECT_EQ(u"[w\u00e9][n\u00e9]", Format(u"[%s][%S]", wide, narrow));
  EXPECT_EQ(u"[n\u00e9][w\u00e9]", Format("[%s][%S]", narrow, wide));
  EXPECT_EQ(u"n\u00e9 w\u00e9", Format(u"%hs %ls", narrow, wide));
  EXPECT_EQ(u"n\u00e9 w\u00e9", Format("%hs %ws", narrow.c_str(), wide.c_str()));
  EXPECT_EQ(u"  ab|ab  |a", Format(u"%4s|%-4s|%.1s", u"ab", u"ab", u"ab"));
  EXPECT_EQ(u"(null)", Format(u"%s", static_cast<const char16_t*>(nullptr)));
  EXPECT_EQ(u"x\u00e9", Format(u"%c%c", u'x', u'\u00e9'));
  EXPECT_EQ(u"y", Format("%c", 'y'));
  EXPECT_EQ(u"BWString", Format(u"%s", BWString(u"BWString")));
}

TEST(FormatTest, FloatsAndPointers) {
  EXPECT_EQ(u"3.14", Format(u"%.2f", 3.14159));
  EXPECT_EQ(u"  2.5e+00", Format(u"%9.1e", 2.5));
  int x = 0;
  const BWString pointer = Format(u"%p", &x);
  EXPECT_EQ(16u, pointer.size());
  EXPECT_EQ(u"0000000000000000", Format(u"%p", nullptr));
}

TEST(FormatTest, WrongKindsThrow) {
  EXPECT_THROW(Format(u"%d", u"text"), FormatError);
  EXPECT_THROW(Format(u"%s", 5), FormatError);
  EXPECT_THROW(Format(u"%s", std::string("narrow in a wide slot")), FormatError);
  EXPECT_THROW(Format("%s", std::u16string(u"wide in a narrow slot")), FormatError);
  EXPECT_THROW(Format(u"%f", 1), FormatError);
  EXPECT_THROW(Format(u"%d", 1.5), FormatError);
  EXPECT_THROW(Format(u"%p", 1), FormatError);
  EXPECT_THROW(Format(u"%d %d", 1), FormatError);
  EXPECT_THROW(Format(u"%n", 1), FormatError);
  EXPECT_THROW(Format(u"%y", 1), FormatError);
  EXPECT_THROW(Format(u"100%", 1), FormatError);
  EXPECT_THROW(Format(u"%*d", u"w", 1), FormatError);
  // Extra arguments are ignored.
  EXPECT_EQ(u"1", Format(u"%d", 1, 2));
}

TEST(FormatTest, AppendFormatLeavesTargetOnFailure) {
  BWString s(u"keep");
  EXPECT_THROW(AppendFormat(s, u"%s", 1), FormatError);
  EXPECT_EQ(u"keep", s);
  AppendFormat(s, u" %d", 1);
  AppendFormat(s, " %s", "two");
  EXPECT_EQ(u"keep 1 two", s);
}

TEST(FormatTest, LongResultsComeBackWhole) {
  const std::u16string long_text(1000, u'x');
  const BWString result = Format(u"<%s>%d", long_text, 7);
  EXPECT_EQ(1003u, result.size());
  EXPECT_EQ(u'7', result.back());
  const std::string long_narrow(5000, 'y');
  EXPECT_EQ(5000u, Format("%s", long_narrow).size());
}

TEST(FormatTest, NarrowFormatConvertsThroughTheAnsiCodePage) {
  SetAnsiCodePage(CodePage::kWindows1252);
  const BWString result = Format("%s\x80", "\xe9");
  SetAnsiCodePage(CodePage::kUtf8);
  EXPECT_EQ(u"\u00e9\u20ac", result);
  EXPECT_EQ("caf\xc3\xa9 42", FormatToNarrow("%S %d", u"caf\u00e9", 42));
}

}  // namespace
}  // namespace BvkStd
