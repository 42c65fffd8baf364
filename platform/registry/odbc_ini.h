// The ODBC driver manager's system data-source file (odbc.ini) seen as the
// registry key HKEY_LOCAL_MACHINE\SOFTWARE\ODBC\ODBC.INI: each section is a
// subkey (a data source, or "ODBC Data Sources", which is just the section
// of that name), each "key = value" entry a REG_SZ value of it.
//
// The file is found as unixODBC finds it: $ODBCSYSINI/odbc.ini, else
// odbc.ini in the driver manager's configuration directory (known at build
// time, normally /etc).
//
// Rewriting keeps what the registry does not model: comments, blank lines,
// lines that are not entries, the text before the first section and the
// spelling of entries that did not change. Sections and entries compare
// without regard to ASCII letter case, as the driver manager compares them.
//
// The file can hold only what the driver manager reads back unchanged:
// one level of keys, REG_SZ values with a non-empty name, and names and
// texts without line breaks or surrounding blanks (which the driver
// manager would strip). Anything else is refused with
// ERROR_INVALID_PARAMETER.

#ifndef PQTAL_PLATFORM_REGISTRY_ODBC_INI_H_
#define PQTAL_PLATFORM_REGISTRY_ODBC_INI_H_

#include <memory>
#include <string>

#include "platform/registry/registry_store.h"

namespace pqtal::registry {

// The key path below HKEY_LOCAL_MACHINE that the file stands for.
inline constexpr const char* kOdbcIniKeyPath[] = {"SOFTWARE", "ODBC", "ODBC.INI"};
inline constexpr size_t kOdbcIniKeyDepth = 3;

// The system odbc.ini the driver manager reads, as located now.
std::string SystemOdbcIniPath();

std::unique_ptr<StoreFormat> MakeOdbcIniStoreFormat();

}  // namespace pqtal::registry

#endif  // PQTAL_PLATFORM_REGISTRY_ODBC_INI_H_
