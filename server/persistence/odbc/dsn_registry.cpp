#include "server/persistence/odbc/dsn_registry.h"

#include <odbcinst.h>

#include <mutex>

using BvkStd::BWString;

namespace {

constexpr int32_t kErrorSuccess = 0;
constexpr int32_t kErrorFileNotFound = 2;
constexpr int32_t kErrorAccessDenied = 5;
constexpr int32_t kErrorCantWrite = 1013;

constexpr const char* kFile = "odbc.ini";
// Entries longer than this are not read (the registry's string limit).
constexpr int kValueBufferSize = 260;

// The configuration mode of the driver manager's profile functions is
// process-wide: writes switch it to the system file and back under this
// lock.
std::mutex& profileMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

BWString DsnRegistryKey::keyPath(const BWString& dsn_name) {
  return BWString(u"SOFTWARE\\ODBC\\ODBC.INI\\") + dsn_name;
}

int32_t DsnRegistryKey::open(const BWString& dsn_name, bool for_writing) {
  section_.clear();
  writable_ = false;
  const std::string section = dsn_name.ToUTF8();
  char keys[kValueBufferSize * 4] = {};
  std::lock_guard<std::mutex> lock(profileMutex());
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  // With no entry name the driver manager lists the section's entries.
  const int length = SQLGetPrivateProfileString(section.c_str(), nullptr, "", keys, sizeof keys, kFile);
  SQLSetConfigMode(ODBC_BOTH_DSN);
  if (section.empty() || length <= 0 || keys[0] == 0) return kErrorFileNotFound;
  section_ = section;
  writable_ = for_writing;
  return kErrorSuccess;
}

int32_t DsnRegistryKey::readString(const BWString& name, BWString& value) {
  if (section_.empty() || name.empty()) return kErrorFileNotFound;
  const std::string entry = name.ToUTF8();
  // A value nobody would write marks a missing entry apart from an empty one.
  const char* missing = "\x01";
  char text[kValueBufferSize] = {};
  std::lock_guard<std::mutex> lock(profileMutex());
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  SQLGetPrivateProfileString(section_.c_str(), entry.c_str(), missing, text, sizeof text, kFile);
  SQLSetConfigMode(ODBC_BOTH_DSN);
  if (std::string(text) == missing) return kErrorFileNotFound;
  value = BWString(text, BWString::kUtf8);
  return kErrorSuccess;
}

int32_t DsnRegistryKey::writeString(const BWString& name, const BWString& value) {
  if (section_.empty()) return kErrorFileNotFound;
  if (!writable_) return kErrorAccessDenied;
  const std::string entry = name.ToUTF8();
  const std::string text = value.ToUTF8();
  std::lock_guard<std::mutex> lock(profileMutex());
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  const BOOL written = SQLWritePrivateProfileString(section_.c_str(), entry.c_str(), text.c_str(), kFile);
  SQLSetConfigMode(ODBC_BOTH_DSN);
  return written ? kErrorSuccess : kErrorCantWrite;
}
