// DsnRegistryKey: the registry key of one ODBC data source,
// HKEY_LOCAL_MACHINE\SOFTWARE\ODBC\ODBC.INI\<data source>, where its
// optional attribute values (such as "BVKUID" and "BVKPWD") live. On this
// platform that key is the data source's section of the driver manager's
// system odbc.ini (located as the driver manager locates it, ODBCSYSINI),
// and each string value one entry of it. The only place the ODBC layer
// touches the registry.
//
// The key exists when the section has at least one entry. Results are
// Win32 codes: 0 success, 2 (not found) for a missing key or value, 5 when
// the key was not opened for writing, 1013 (cannot write) when the file
// cannot be written.

#ifndef PQTAL_SERVER_PERSISTENCE_ODBC_DSN_REGISTRY_H_
#define PQTAL_SERVER_PERSISTENCE_ODBC_DSN_REGISTRY_H_

#include <cstdint>
#include <string>

#include "common/string/bwstring.h"

class DsnRegistryKey {
 public:
  // The key path below HKEY_LOCAL_MACHINE for a data source.
  static BvkStd::BWString keyPath(const BvkStd::BWString& dsn_name);

  // Opens the data source's key, for reading or for writing.
  int32_t open(const BvkStd::BWString& dsn_name, bool for_writing);
  // Reads a string value; `value` is changed only on success.
  int32_t readString(const BvkStd::BWString& name, BvkStd::BWString& value);
  int32_t writeString(const BvkStd::BWString& name, const BvkStd::BWString& value);

 private:
  std::string section_;  // empty while no key is open
  bool writable_ = false;
};

#endif  // PQTAL_SERVER_PERSISTENCE_ODBC_DSN_REGISTRY_H_
