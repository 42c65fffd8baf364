#include "components/dir_access/ldap_text.h"

#include <gtest/gtest.h>

#include <string>

namespace dir_access::internal {
namespace {

TEST(LdapTextTest, FilterValuesCannotAddWildcardsOrCloseTheFilter) {
  const struct {
    std::string value;
    std::string escaped;
  } cases[] = {
      {"1001", "1001"},
      {"*", "\\2A"},
      {"a*b", "a\\2Ab"},
      {"(x)", "\\28x\\29"},
      {"back\\slash", "back\\5Cslash"},
      {"*)(employeeNumber=*", "\\2A\\29\\28employeeNumber=\\2A"},
      {std::string("nul\0byte", 8), "nul\\00byte"},
      {"comma,eq=plus+", "comma,eq=plus+"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeFilterValue(c.value), c.escaped) << c.value;
  }
  // Non-ASCII text either stays UTF-8 or becomes its escaped bytes; both
  // match the same value, and nothing special is left.
  const std::string escaped = EscapeFilterValue("J\xc3\xb6rg");
  EXPECT_EQ(escaped.find_first_of("*()"), std::string::npos);
}

TEST(LdapTextTest, RdnValuesAreEscapedAndParseBackAsOneRdn) {
  const struct {
    std::string value;
    std::string rdn;
  } cases[] = {
      {"Pelloq Talven Server", "cn=Pelloq Talven Server"},
      {"comma,name", "cn=comma\\2Cname"},
      {"eq=name", "cn=eq\\3Dname"},
      {"plus+name", "cn=plus\\2Bname"},
      {"back\\slash", "cn=back\\5Cslash"},
      {"#lead", "cn=\\23lead"},
      {"semi;colon", "cn=semi\\3Bcolon"},
  };
  for (const auto& c : cases) {
    std::string rdn;
    ASSERT_TRUE(MakeRdn("cn", c.value, &rdn)) << c.value;
    EXPECT_EQ(rdn, c.rdn) << c.value;
    EXPECT_TRUE(IsValidDn(rdn + ",dc=example,dc=com")) << rdn;
  }
  std::string rdn;
  EXPECT_FALSE(MakeRdn("cn", "", &rdn));
  EXPECT_FALSE(MakeRdn("cn", std::string("a\0b", 3), &rdn));
}

TEST(LdapTextTest, Utf8RoundTripAndMalformedInput) {
  const BvkStd::BWString text(u"J\u00f6rg \u00d6berg \U0001F600");
  const std::string utf8 = ToUtf8(text);
  EXPECT_EQ(utf8, "J\xc3\xb6rg \xc3\x96" "berg \xf0\x9f\x98\x80");
  BvkStd::BWString back;
  ASSERT_TRUE(FromUtf8(utf8, &back));
  EXPECT_EQ(back, text);
  BvkStd::BWString untouched(u"kept");
  EXPECT_FALSE(FromUtf8("\xc3", &untouched));
  EXPECT_EQ(untouched, BvkStd::BWString(u"kept"));
}

TEST(LdapTextTest, DistinguishedNamesAreValidated) {
  EXPECT_TRUE(IsValidDn("dc=example,dc=com"));
  EXPECT_FALSE(IsValidDn("not a dn"));
  EXPECT_FALSE(IsValidDn("dc=example,,dc=com"));
}

}  // namespace
}  // namespace dir_access::internal
