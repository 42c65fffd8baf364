#include "server/request/wide_text.h"

#include <gtest/gtest.h>

namespace pqtal {
namespace {

TEST(WideText, EveryCodeUnitSurvivesBothWays) {
  const std::u16string cases[] = {
      u"",
      u"agent 7",
      std::u16string(u"ends in zero\0", 13),
      std::u16string(u"\0middle\0", 8),
      u"\xD800 lone surrogate, \xFFFF, \x00E9",
  };
  for (const std::u16string& text : cases) {
    const WideText wire = ToWideText(text);
    ASSERT_EQ(wire.length(), text.size());
    EXPECT_EQ(FromWideText(wire).str(), text);
  }
}

TEST(WideText, ReusedSequenceTakesTheNewLength) {
  WideText wire = ToWideText(u"a longer text");
  ToWideText(u"ab", wire);
  EXPECT_EQ(FromWideText(wire).str(), u"ab");
}

}  // namespace
}  // namespace pqtal

TEST(WideText, ALengthNoRequestCanCarryIsRefusedBeforeAnyCopy) {
  // A sequence claiming more elements than its (borrowed) buffer holds: the
  // conversion must refuse it from the length alone.
  CORBA::UShort buffer[4] = {u'a', u'b', u'c', u'd'};
  for (const CORBA::ULong length : {CORBA::ULong{33554433}, CORBA::ULong{0x80000000u},
                                    CORBA::ULong{0xffffffffu}}) {
    WideText text(length, length, buffer, false);
    EXPECT_THROW(pqtal::FromWideText(text), CORBA::BAD_PARAM) << length;
  }
  WideText fits(4, 4, buffer, false);
  EXPECT_EQ(pqtal::FromWideText(fits), BvkStd::BWString(u"abcd"));
}
