#include "server/persistence/odbc/dsn_registry.h"

using BvkStd::BWString;

namespace {

constexpr int32_t kErrorFileNotFound = 2;

}  // namespace

BWString DsnRegistryKey::keyPath(const BWString& dsn_name) {
  return BWString(u"SOFTWARE\\ODBC\\ODBC.INI\\") + dsn_name;
}

int32_t DsnRegistryKey::open(const BWString& dsn_name, bool for_writing) {
  key_.Close();
  // An empty name would open ODBC.INI itself, a backslash a key below a
  // data source: neither is a data source's key.
  if (dsn_name.empty() || dsn_name.find(u'\\') != BWString::npos) return kErrorFileNotFound;
  return key_.Open(HKEY_LOCAL_MACHINE, keyPath(dsn_name), for_writing ? KEY_READ | KEY_WRITE : KEY_READ);
}

int32_t DsnRegistryKey::readString(const BWString& name, BWString& value) {
  if (key_.handle() == nullptr || name.empty()) return kErrorFileNotFound;
  return key_.QueryString(name, value);
}

int32_t DsnRegistryKey::writeString(const BWString& name, const BWString& value) {
  if (key_.handle() == nullptr) return kErrorFileNotFound;
  return key_.SetString(name, value);
}

int32_t DsnRegistryKey::removeValue(const BWString& name) {
  if (key_.handle() == nullptr || name.empty()) return kErrorFileNotFound;
  const int32_t result = key_.DeleteValue(name);
  return result == kErrorFileNotFound ? 0 : result;
}
