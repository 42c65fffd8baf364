#include "server/persistence/odbc/dsn_attribute.h"

#include "server/persistence/odbc/ascii_case.h"

using BvkStd::BWString;

bool isSecretAttribute(const DSNAttribute& attribute) {
  return attribute.regName == kPasswordRegName || equalsIgnoringAsciiCase(attribute.odbcName, u"pwd") ||
         equalsIgnoringAsciiCase(attribute.odbcName, u"password");
}

BWString attributeValueForLog(const DSNAttribute& attribute) {
  return isSecretAttribute(attribute) ? BWString(u"********") : attribute.regValue;
}
