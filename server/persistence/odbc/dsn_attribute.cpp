#include "server/persistence/odbc/dsn_attribute.h"

#include "common/string/ascii_case.h"

using BvkStd::BWString;

bool isSecretAttribute(const DSNAttribute& attribute) {
  return attribute.regName == kPasswordRegName || BvkStd::EqualsIgnoringAsciiCase(attribute.odbcName, u"pwd") ||
         BvkStd::EqualsIgnoringAsciiCase(attribute.odbcName, u"password");
}

BWString attributeValueForLog(const DSNAttribute& attribute) {
  return isSecretAttribute(attribute) ? BWString(u"********") : attribute.regValue;
}
