#include "common/log/level_range.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace BvkStd {
namespace {

struct RangeCase {
  const char16_t* text;
  std::vector<BLevelRange::Pair> pairs;
};

class LevelRangeParseTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(LevelRangeParseTest, ReadsPairs) {
  const RangeCase& c = GetParam();
  BLevelRange range(c.text);
  EXPECT_EQ(range.Pairs(), c.pairs);
  EXPECT_EQ(range.Text(), BWString(c.text));
  EXPECT_EQ(range.empty(), c.pairs.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LevelRangeParseTest,
    ::testing::Values(
        RangeCase{u"", {}},
        RangeCase{u"5", {{5, 5}}},
        RangeCase{u"1-5", {{1, 5}}},
        RangeCase{u"1-3,50-52", {{1, 3}, {50, 52}}},
        RangeCase{u"1-3, 50-52", {{1, 3}, {50, 52}}},  // blank dropped
        RangeCase{u"1 - 5", {{1, 5}}},
        RangeCase{u"7-", {}},                           // open end adds nothing
        RangeCase{u"7-,9", {{9, 9}}},
        RangeCase{u"-4", {{4, 4}}},                     // hyphen before a number is ignored
        RangeCase{u"1-2-3", {{1, 3}}},                  // the last number is the high end
        RangeCase{u"5-1", {{5, 1}}},                    // kept, enables nothing
        RangeCase{u"2,,3", {{2, 2}, {3, 3}}},
        RangeCase{u"level 2", {{2, 2}}},
        RangeCase{u"99999999999", {{2147483647, 2147483647}}}),
    [](const ::testing::TestParamInfo<RangeCase>& info) {
      return "Case" + std::to_string(info.index);
    });

TEST(LevelRangeTest, EnabledLevelsAndLowLevelMaskAgree) {
  // The mask is what BLog tests without its lock; it must say exactly what
  // the pairs say for 0..63, and the flag must cover the rest.
  for (const char16_t* text : {u"1-3,50-52", u"5-1", u"0", u"63-64", u"60-200", u"7-"}) {
    BLevelRange range(text);
    const uint64_t mask = range.LowLevelMask();
    for (int level = 0; level < 64; ++level) {
      EXPECT_EQ(((mask >> level) & 1) != 0, range.IsEnabled(level)) << "level " << level;
    }
    bool any_above = false;
    for (int level = 64; level < 300; ++level) any_above |= range.IsEnabled(level);
    EXPECT_EQ(range.EnablesLevelsAbove63(), any_above);
  }
  BLevelRange range(u"1-3,50-52");
  EXPECT_FALSE(range.IsEnabled(0));
  EXPECT_TRUE(range.IsEnabled(3));
  EXPECT_FALSE(range.IsEnabled(4));
  EXPECT_TRUE(range.IsEnabled(51));
  EXPECT_FALSE(range.IsEnabled(-1));
  EXPECT_FALSE(BLevelRange(u"5-1").IsEnabled(3));
}

}  // namespace
}  // namespace BvkStd
