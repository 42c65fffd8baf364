#include "server/persistence/odbc/connection_string.h"

#include <gtest/gtest.h>

#include <vector>

using BvkStd::BWString;

namespace {

struct StringsCase {
  std::vector<DSNAttribute> attributes;
  const char16_t* first;
  const char16_t* second;
  const char16_t* first_for_log;
  const char16_t* second_for_log;
};

TEST(OdbcConnectionString, BothStrings) {
  const StringsCase cases[] = {
      {{}, u"DSN=Db", u"DSN=Db;Net=dbmssocn", u"DSN=Db", u"DSN=Db;Net=dbmssocn"},
      {{{u"BVKUID", u"UID", u"sa"}, {u"BVKPWD", u"PWD", u"geheim"}},
       u"DSN=Db;UID=sa;PWD=geheim",
       u"DSN=Db;UID=sa;PWD=geheim;Net=dbmssocn",
       u"DSN=Db;UID=sa;PWD=********",
       u"DSN=Db;UID=sa;PWD=********;Net=dbmssocn"},
      // A network library of its own is replaced in string 2, and no
      // second Net keyword follows.
      {{{u"Lib", u"Network Library", u"dbnmpntw"}},
       u"DSN=Db;Network Library=dbnmpntw",
       u"DSN=Db;Network Library=dbmssocn",
       u"DSN=Db;Network Library=dbnmpntw",
       u"DSN=Db;Network Library=dbmssocn"},
      {{{u"N", u"NET", u"x"}}, u"DSN=Db;NET=x", u"DSN=Db;NET=dbmssocn", u"DSN=Db;NET=x",
       u"DSN=Db;NET=dbmssocn"},
      // A password sent under its keyword is masked whatever its registry
      // name; a value with ';' or braces cannot add keywords.
      {{{u"Other", u"Password", u"a;Driver=evil}"}},
       u"DSN=Db;Password={a;Driver=evil}}}",
       u"DSN=Db;Password={a;Driver=evil}}};Net=dbmssocn",
       u"DSN=Db;Password=********",
       u"DSN=Db;Password=********;Net=dbmssocn"},
      // Attributes without a usable keyword are not sent.
      {{{u"OnlyWritten", u"", u"v"}, {u"Bad", u"A;B", u"v"}}, u"DSN=Db", u"DSN=Db;Net=dbmssocn",
       u"DSN=Db", u"DSN=Db;Net=dbmssocn"},
  };
  for (const StringsCase& c : cases) {
    const ConnectionStrings s = buildConnectionStrings(u"Db", c.attributes);
    EXPECT_EQ(s.first, BWString(c.first));
    EXPECT_EQ(s.second, BWString(c.second));
    EXPECT_EQ(s.firstForLog, BWString(c.first_for_log));
    EXPECT_EQ(s.secondForLog, BWString(c.second_for_log));
  }
}

}  // namespace
