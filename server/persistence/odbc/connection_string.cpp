#include "server/persistence/odbc/connection_string.h"

#include "common/string/format.h"
#include "common/string/ascii_case.h"
#include "common/string/connection_value.h"

using BvkStd::BWString;
using BvkStd::Format;

namespace {

bool isNetKeyword(const BWString& keyword) {
  return BvkStd::EqualsIgnoringAsciiCase(keyword, u"net") || BvkStd::EqualsIgnoringAsciiCase(keyword, u"network library");
}

bool isSafeKeyword(const BWString& keyword) {
  return !keyword.empty() && keyword.find_first_of(u";={}") == BWString::npos;
}

BWString quoteValue(const BWString& value) {
  return BWString(BvkStd::QuoteConnectionValue<char16_t>(value));
}

}  // namespace

ConnectionStrings buildConnectionStrings(const BWString& dsn_name,
                                         const std::vector<DSNAttribute>& attributes) {
  ConnectionStrings s;
  s.first = Format(u"DSN=%s", quoteValue(dsn_name));
  s.second = s.first;
  s.firstForLog = s.first;
  s.secondForLog = s.first;
  const BWString tcp(u"dbmssocn");
  bool has_net = false;
  for (const DSNAttribute& a : attributes) {
    if (!isSafeKeyword(a.odbcName)) continue;
    const BWString value = quoteValue(a.regValue);
    const BWString shown = isSecretAttribute(a) ? attributeValueForLog(a) : value;
    const bool net = isNetKeyword(a.odbcName);
    has_net = has_net || net;
    s.first = Format(u"%s;%s=%s", s.first, a.odbcName, value);
    s.firstForLog = Format(u"%s;%s=%s", s.firstForLog, a.odbcName, shown);
    s.second = Format(u"%s;%s=%s", s.second, a.odbcName, net ? tcp : value);
    s.secondForLog = Format(u"%s;%s=%s", s.secondForLog, a.odbcName, net ? tcp : shown);
  }
  if (!has_net) {
    s.second = Format(u"%s;Net=%s", s.second, tcp);
    s.secondForLog = Format(u"%s;Net=%s", s.secondForLog, tcp);
  }
  return s;
}
