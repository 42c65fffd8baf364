// DsnRegistryKey: the registry key of one ODBC data source,
// HKEY_LOCAL_MACHINE\SOFTWARE\ODBC\ODBC.INI\<data source>, where its
// optional attribute values (such as "BVKUID" and "BVKPWD") live. Read and
// written through the registry helper BRegKey; the registry maps that
// subtree onto the driver manager's system odbc.ini (platform/registry), so
// the key is the data source's section and each string value one entry.
// The only place the ODBC layer touches the registry.
//
// Results are the registry's Win32 codes: 0 success, 2 (not found) for a
// missing key or value, an empty data source name or one that would name a
// deeper key (a backslash), 5 (access denied) when the key was not opened
// for writing; other codes as the registry helper reports them (234 for a
// value longer than its 260-byte buffer, -1 for an empty value to write).

#ifndef PQTAL_SERVER_PERSISTENCE_ODBC_DSN_REGISTRY_H_
#define PQTAL_SERVER_PERSISTENCE_ODBC_DSN_REGISTRY_H_

#include <cstdint>

#include "common/registry/reg_key.h"
#include "common/string/bwstring.h"

class DsnRegistryKey {
 public:
  // The key path below HKEY_LOCAL_MACHINE for a data source.
  static BvkStd::BWString keyPath(const BvkStd::BWString& dsn_name);

  // Opens the data source's key, for reading or for writing; a key held
  // before is closed.
  int32_t open(const BvkStd::BWString& dsn_name, bool for_writing);
  // Reads a string value; `value` is changed only on success.
  int32_t readString(const BvkStd::BWString& name, BvkStd::BWString& value);
  int32_t writeString(const BvkStd::BWString& name, const BvkStd::BWString& value);
  // Removes a value; 0 also when there was none.
  int32_t removeValue(const BvkStd::BWString& name);

 private:
  BvkStd::BRegKey key_;
};

#endif  // PQTAL_SERVER_PERSISTENCE_ODBC_DSN_REGISTRY_H_
