#include "common/string/connection_value.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(QuoteConnectionValue, BracesOnlyWhatCouldEndOrAddAnAttribute) {
  struct Case {
    std::string value;
    std::string quoted;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"in side", "in side"},
      {"a;Driver=evil", "{a;Driver=evil}"},
      {"a}b", "{a}}b}"},
      {"x};UID=root", "{x}};UID=root}"},
      {"{", "{{}"},
      {"k=v", "{k=v}"},
      {" lead", "{ lead}"},
      {"trail\t", "{trail\t}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BvkStd::QuoteConnectionValue(c.value), c.quoted) << c.value;
    // The wide form quotes the same way.
    const std::u16string wide(c.value.begin(), c.value.end());
    const std::u16string expected(c.quoted.begin(), c.quoted.end());
    EXPECT_EQ(BvkStd::QuoteConnectionValue(wide), expected) << c.value;
  }
}

}  // namespace
