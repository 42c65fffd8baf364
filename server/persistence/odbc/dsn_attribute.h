// DSNAttribute: one optional connection attribute of a data source. Its
// value lives as a string value under the data source's registry key; the
// configuration file names which values exist and under which
// connection-string keyword each is sent.

#ifndef PQTAL_SERVER_PERSISTENCE_ODBC_DSN_ATTRIBUTE_H_
#define PQTAL_SERVER_PERSISTENCE_ODBC_DSN_ATTRIBUTE_H_

#include "common/string/bwstring.h"

struct DSNAttribute {
  BvkStd::BWString regName;   // string value under the data source's key
  BvkStd::BWString odbcName;  // connection-string keyword; empty: only written
  BvkStd::BWString regValue;  // the value (the password decoded)
};

// The registry value that holds the password, as Base64 text.
inline constexpr const char16_t* kPasswordRegName = u"BVKPWD";

// True for the password attribute, whose value never reaches a log: the
// value named kPasswordRegName, and any attribute sent as PWD or Password.
bool isSecretAttribute(const DSNAttribute& attribute);

// The value as logs may show it: a fixed row of asterisks for a secret.
BvkStd::BWString attributeValueForLog(const DSNAttribute& attribute);

#endif  // PQTAL_SERVER_PERSISTENCE_ODBC_DSN_ATTRIBUTE_H_
