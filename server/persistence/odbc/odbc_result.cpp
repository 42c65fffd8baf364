#include "server/persistence/odbc/odbc_result.h"

#include <iterator>

namespace {

// Index = code; the texts are the ones operators know from the logs, typos
// included, so keep them as they are.
const char16_t* const kMessages[] = {
    u"success",
    u"failure",
    u"odbc dsn name is empty",
    u"odbc dsn name exceeds maximum length allowed",
    u"configuration file name is empty",
    u"configuration file name has not been set",
    u"configuration file does not contain any attributes",
    u"unable to open registry key",
    u"unable to write to registry",
    u"unable to read from registry",
    u"unable to restore registry",
    u"unable to save registry",
    u"unable to delete from registry",
    u"the program cannot communicate with the Enterprise host via ODBC.",
    u"program could not get the driver list",
    u"old odbc dsn name is empty",
    u"new odbc dsn name is empty",
    u"error in renaming dsn",
    u"program could not get system data sources",
    u"insufficient memory to establish an ODBC connection",
    u"failed to connect to ODBC client",
    u"odbc table not defined",
    u"could not prepare the SQL statement",
    u"could not execute the SQL statement",
    u"could not get number of columns from query",
    u"could not describe column",
    u"could not get list of tables",
    u"could not get next table name",
    u"could not get table name",
    u"sql operation did not return any column of values",
    u"could not get next record",
    u"could not get next record values",
    u"empty sql statement",
    u"could not get result",
    u"an unexpected exception occured",
    u"error in setting ODBC environment variable",
    u"no more records found",
};

static_assert(std::size(kMessages) == kOdbcNoMoreRecords + 1, "one message per code");

}  // namespace

const char16_t* odbcResultMessage(OdbcResult code) {
  if (code < std::size(kMessages)) return kMessages[code];
  return u"unknown result code";
}
