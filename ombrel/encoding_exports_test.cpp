// EncryptStr and DecryptStr: the Base64 table and the round trip.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "ombrel/ombrel.h"

namespace {

std::string Encrypt(const std::string& text) {
  std::vector<char> out(4 * ((text.size() + 2) / 3) + 1, '#');
  EXPECT_EQ(EncryptStr(text.c_str(), out.data()), 1);
  EXPECT_EQ(out.back(), '\0') << "wrote more or less than the documented size";
  return out.data();
}

std::string Decrypt(const std::string& base64) {
  std::vector<char> out(base64.size() + 1, '#');
  EXPECT_EQ(DecryptStr(base64.c_str(), out.data()), 1);
  return out.data();
}

TEST(OmbrelEncodingTest, EncryptStrPadsShortGroups) {
  struct Case {
    std::string text, base64;
  } cases[] = {
      {"", ""},        {"a", "YQ=="},         {"ab", "YWI="},
      {"abc", "YWJj"}, {"abcd", "YWJjZA=="}, {"pq;Secret-7", "cHE7U2VjcmV0LTc="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encrypt(c.text), c.base64) << c.text;
    EXPECT_EQ(Decrypt(c.base64), c.text) << c.base64;
  }
}

TEST(OmbrelEncodingTest, DecryptStrTable) {
  struct Case {
    std::string base64, text;
  } cases[] = {
      {"QUJD", "ABC"},
      {"QUI=", "AB"},
      {"QQ==", "A"},
      {"QU\nJD\r\n", "ABC"},         // line breaks are skipped
      {"Q Q = \t=", "A"},            // white space between the padding too
      {"YWJj\nZGVm\nZ2hp\n", "abcdefghi"},
      {"QUI", ""},                   // ends inside a group
      {"QUJ=", ""},                  // left-over bits not zero
      {"QU=A", ""},                  // padding after two characters of a group
      {"QQ=", ""},                   // one "=" where two are needed
      {"QQ==QQ==", ""},              // data after the padding
      {"QU*D", ""},                  // a character outside the alphabet
      {"QU\xC3\xA9", ""},            // a byte of 128 or more
      {"QQBC", "A"},                 // "A", zero byte, "B": up to the zero
      {"AEFC", ""},                  // zero byte first: empty
  };
  for (const Case& c : cases) EXPECT_EQ(Decrypt(c.base64), c.text) << c.base64;
}

TEST(OmbrelEncodingTest, NonAsciiTextRoundTripsInTheCodePage) {
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e";  // "Grüße" in UTF-8
  const std::string encoded = Encrypt(text);
  EXPECT_EQ(encoded, "R3LDvMOfZQ==");
  EXPECT_EQ(Decrypt(encoded), text);
}

TEST(OmbrelEncodingTest, Windows1252CodePage) {
  // Settings carried over from Windows installations: one byte per letter.
  setenv("OMBREL_CODE_PAGE", "1252", 1);
  EXPECT_EQ(Encrypt("Gr\xFC\xDF" "e"), "R3L832U=");
  EXPECT_EQ(Decrypt("R3L832U="), "Gr\xFC\xDF" "e");
  EXPECT_EQ(Encrypt("\x80"), "gA==");  // the euro sign
  unsetenv("OMBREL_CODE_PAGE");
  EXPECT_EQ(Decrypt("R3L832U="), "Gr\xFC\xDF" "e");  // not UTF-8: kept as it is
  EXPECT_EQ(Encrypt("Gr\xC3\xBC\xC3\x9F" "e"), "R3LDvMOfZQ==");
}

TEST(OmbrelEncodingTest, MalformedInputStaysWithinTheDocumentedSize) {
  // A lone continuation byte is not UTF-8; its replacement would be longer
  // than the input, so the byte is encoded as it is.
  EXPECT_EQ(Encrypt("\x80"), "gA==");
  EXPECT_EQ(Decrypt("gA=="), "\x80");
}

TEST(OmbrelEncodingTest, NullArgumentsAreHarmless) {
  char out[8] = "x";
  EXPECT_EQ(EncryptStr(nullptr, out), 1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(DecryptStr(nullptr, out), 1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(EncryptStr("a", nullptr), 1);
  EXPECT_EQ(DecryptStr("QQ==", nullptr), 1);
}

}  // namespace
