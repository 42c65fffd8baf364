#include "common/string/base64.h"

#include <gtest/gtest.h>

#include <random>

namespace BvkStd {
namespace {

TEST(Base64Test, DecodeFollowsTheStrictRules) {
  struct Case {
    const char* input;
    bool ok;
    std::string bytes;
  };
  const Case cases[] = {
      {"QUJD", true, "ABC"},
      {"QUI=", true, "AB"},
      {"QQ==", true, "A"},
      {"", true, ""},
      {" Q U\tJ\nD\r\n", true, "ABC"},  // white space anywhere
      {"QQ= =", true, "A"},             // white space between the two '='
      {"QUI= \n", true, "AB"},          // white space after the padding
      {"QUI", false, ""},               // no padding and an incomplete group
      {"QUJ=", false, ""},              // non-zero left-over bits
      {"QR==", false, ""},              // non-zero left-over bits
      {"QU=A", false, ""},              // '=' after two characters needs a second '='
      {"Q===", false, ""},              // '=' after one character
      {"====", false, ""},              // '=' after none
      {"QQ==QQ==", false, ""},          // data after the padding
      {"QUI==", false, ""},             // a second '=' after three characters
      {"QU*D", false, ""},              // outside the alphabet
      {"QU\xc3\xa9", false, ""},        // a byte of 128 or more
  };
  for (const Case& c : cases) {
    std::string bytes = "unchanged";
    EXPECT_EQ(c.ok, Base64Decode(c.input, &bytes)) << c.input;
    EXPECT_EQ(c.ok ? c.bytes : "unchanged", bytes) << c.input;
  }
}

TEST(Base64Test, EncodeAndRoundTrip) {
  EXPECT_EQ("YWJj", Base64Encode("abc"));
  EXPECT_EQ("YQ==", Base64Encode("a"));
  EXPECT_EQ("YWI=", Base64Encode("ab"));
  EXPECT_EQ("", Base64Encode(""));
  std::mt19937 random(7);
  for (int length = 0; length < 70; ++length) {
    std::string bytes(length, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    std::string decoded;
    ASSERT_TRUE(Base64Decode(Base64Encode(bytes), &decoded));
    EXPECT_EQ(bytes, decoded);
  }
}

}  // namespace
}  // namespace BvkStd
