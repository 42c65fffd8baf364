// Where the component finds the directory: a registry key of its own,
//   HKEY_LOCAL_MACHINE\SOFTWARE\Brenvik\Pelloq TALVEN Server\Directory
// with the values
//   "URI"              REG_SZ  one or more LDAP URIs, separated by blanks or
//                              commas, tried in order (default
//                              "ldap://127.0.0.1:389/")
//   "Base DN"          REG_SZ  the root of the layout (required)
//   "Bind DN"          REG_SZ  the DN to bind as; empty binds anonymously
//   "Password File"    REG_SZ  the file holding the bind password as one
//                              line of Base64 text (required with a bind DN)
//   "StartTLS"         DWORD   1 to require StartTLS before the bind
//   "Network Timeout"  DWORD   seconds to wait for a connection (default 5)
//   "Search Timeout"   DWORD   seconds to wait for one operation (default 10)
//
// The password file is refused when every user may read or write it (the
// rule of the server's default database password file): chmod 600, or 640
// with the service's group.

#ifndef PQTAL_COMPONENTS_DIR_ACCESS_DIRECTORY_SETTINGS_H_
#define PQTAL_COMPONENTS_DIR_ACCESS_DIRECTORY_SETTINGS_H_

#include <cstdint>
#include <string>

#include "common/string/bwstring.h"

namespace dir_access::internal {

inline constexpr char16_t kDirectoryKey[] =
    u"SOFTWARE\\Brenvik\\Pelloq TALVEN Server\\Directory";

struct DirectorySettings {
  std::string uris;     // as ldap_initialize takes them
  std::string base_dn;  // UTF-8
  std::string bind_dn;  // UTF-8; empty for an anonymous bind
  std::string password;  // UTF-8; never logged
  bool start_tls = false;
  int32_t network_timeout_seconds = 5;
  int32_t search_timeout_seconds = 10;
};

// Reads the key and the password file. False with a text in `error` when
// the key or a required value is missing or a value is unusable.
bool ReadDirectorySettings(DirectorySettings* settings, BvkStd::BWString* error);

// Reads the first line of `path` (ANSI code page) as Base64 text of the password's ANSI
// bytes into `password` (UTF-8). False with a text in `error` when the file
// is missing, open to every user, unreadable or not Base64.
bool ReadPasswordFile(const BvkStd::BWString& path, std::string* password,
                      BvkStd::BWString* error);

}  // namespace dir_access::internal

#endif  // PQTAL_COMPONENTS_DIR_ACCESS_DIRECTORY_SETTINGS_H_
