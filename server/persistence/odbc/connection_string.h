// The two connection strings of a connect attempt. Both start with
// "DSN=<name>" and append ";<keyword>=<value>" per attribute, in order;
// attributes without a keyword are not sent. The second one always asks for
// the TCP/IP network library: a "Net" or "Network Library" keyword (any
// letter case) gets "dbmssocn" instead of its own value, and without such a
// keyword ";Net=dbmssocn" is appended.
//
// A value that could change the meaning of the string (a ';', a brace, or
// blanks at its ends) is sent in braces, with '}' doubled, so that no
// registry value can add keywords of its own. An attribute whose keyword
// could do the same is left out.
//
// Each string comes with a form for the log in which every secret value
// (dsn_attribute.h) is masked.

#ifndef PQTAL_SERVER_PERSISTENCE_ODBC_CONNECTION_STRING_H_
#define PQTAL_SERVER_PERSISTENCE_ODBC_CONNECTION_STRING_H_

#include <vector>

#include "common/string/bwstring.h"
#include "server/persistence/odbc/dsn_attribute.h"

struct ConnectionStrings {
  BvkStd::BWString first;
  BvkStd::BWString second;
  BvkStd::BWString firstForLog;
  BvkStd::BWString secondForLog;
};

ConnectionStrings buildConnectionStrings(const BvkStd::BWString& dsn_name,
                                         const std::vector<DSNAttribute>& attributes);

#endif  // PQTAL_SERVER_PERSISTENCE_ODBC_CONNECTION_STRING_H_
