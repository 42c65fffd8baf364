#include "components/dir_access/directory_settings.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/registry/reg_key.h"
#include "common/string/format.h"
#include "components/dir_access/ldap_text.h"

namespace dir_access::internal {
namespace {

constexpr char kDefaultUri[] = "ldap://127.0.0.1:389/";
constexpr int32_t kLongestTimeoutSeconds = 3600;

// 0 and the text, 2 when the value is absent, else the store's code.
int32_t QueryText(BvkStd::BRegKey& key, const char16_t* name, std::string* utf8) {
  BvkStd::BWString text;
  const int32_t rc = key.QueryString(name, text);
  if (rc == 0) {
    text.TrimRight();
    *utf8 = ToUtf8(text);
  }
  return rc;
}

bool QueryOptionalText(BvkStd::BRegKey& key, const char16_t* name, std::string* utf8,
                       BvkStd::BWString* error) {
  const int32_t rc = QueryText(key, name, utf8);
  if (rc == 0 || rc == 2) return true;
  *error = BvkStd::Format(u"cannot read value \"%s\" of HKEY_LOCAL_MACHINE\\%s (error %d)", name,
                          kDirectoryKey, rc);
  return false;
}

bool QuerySeconds(BvkStd::BRegKey& key, const char16_t* name, int32_t* seconds,
                  BvkStd::BWString* error) {
  uint32_t number = 0;
  const int32_t rc = key.QueryDWORD(name, number);
  if (rc == 2) return true;
  if (rc != 0 || number == 0 || number > static_cast<uint32_t>(kLongestTimeoutSeconds)) {
    *error = BvkStd::Format(
        u"value \"%s\" of HKEY_LOCAL_MACHINE\\%s must be a number of seconds from 1 to %d", name,
        kDirectoryKey, kLongestTimeoutSeconds);
    return false;
  }
  *seconds = static_cast<int32_t>(number);
  return true;
}

}  // namespace

bool ReadPasswordFile(const BvkStd::BWString& shown, std::string* password,
                      BvkStd::BWString* error) {
  const std::string path = shown.Narrow();
  std::ifstream file(path);
  if (!file) {
    *error = BvkStd::Format(u"cannot open the directory password file %s", shown);
    return false;
  }
  std::error_code code;
  const std::filesystem::perms perms = std::filesystem::status(path, code).permissions();
  if (code) {
    *error = BvkStd::Format(u"cannot inspect the directory password file %s", shown);
    return false;
  }
  using std::filesystem::perms;
  if ((perms & (perms::others_read | perms::others_write)) != perms::none) {
    *error = BvkStd::Format(
        u"the directory password file %s is open to every user (mode %o); it is not used. "
        u"Make it readable by the service's user only.",
        shown, static_cast<int>(perms & perms::mask));
    return false;
  }
  std::string line;
  std::getline(file, line);
  // Base64 text has no blanks: whatever trails it is a line end or padding
  // of the editor.
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.pop_back();
  }
  BvkStd::BWString decoded;
  if (line.empty() || !decoded.FromBase64(line.c_str())) {
    *error = BvkStd::Format(u"the directory password file %s does not hold Base64 text", shown);
    return false;
  }
  *password = ToUtf8(decoded);
  return true;
}

bool ReadDirectorySettings(DirectorySettings* settings, BvkStd::BWString* error) {
  BvkStd::BRegKey key;
  const int32_t rc = key.Open(HKEY_LOCAL_MACHINE, kDirectoryKey, KEY_READ);
  if (rc != 0) {
    *error = BvkStd::Format(u"cannot open HKEY_LOCAL_MACHINE\\%s (error %d)", kDirectoryKey, rc);
    return false;
  }
  DirectorySettings read;
  read.uris = kDefaultUri;
  BvkStd::BWString password_file;
  if (!QueryOptionalText(key, u"URI", &read.uris, error) ||
      !QueryOptionalText(key, u"Base DN", &read.base_dn, error) ||
      !QueryOptionalText(key, u"Bind DN", &read.bind_dn, error) ||
      !QuerySeconds(key, u"Network Timeout", &read.network_timeout_seconds, error) ||
      !QuerySeconds(key, u"Search Timeout", &read.search_timeout_seconds, error)) {
    return false;
  }
  const int32_t file_rc = key.QueryString(u"Password File", password_file);
  if (file_rc != 0 && file_rc != 2) {
    *error = BvkStd::Format(
        u"cannot read value \"Password File\" of HKEY_LOCAL_MACHINE\\%s (error %d)",
        kDirectoryKey, file_rc);
    return false;
  }
  password_file.TrimRight();
  if (read.uris.empty()) read.uris = kDefaultUri;
  uint32_t start_tls = 0;
  const int32_t tls_rc = key.QueryDWORD(u"StartTLS", start_tls);
  if (tls_rc != 0 && tls_rc != 2) {
    *error = BvkStd::Format(u"cannot read value \"StartTLS\" of HKEY_LOCAL_MACHINE\\%s (error %d)",
                            kDirectoryKey, tls_rc);
    return false;
  }
  read.start_tls = tls_rc == 0 && start_tls != 0;

  if (read.base_dn.empty() || !IsValidDn(read.base_dn)) {
    *error = BvkStd::Format(u"value \"Base DN\" of HKEY_LOCAL_MACHINE\\%s is %s", kDirectoryKey,
                            read.base_dn.empty() ? u"missing" : u"not a distinguished name");
    return false;
  }
  if (!read.bind_dn.empty() && !IsValidDn(read.bind_dn)) {
    *error = BvkStd::Format(u"value \"Bind DN\" of HKEY_LOCAL_MACHINE\\%s is not a distinguished name",
                            kDirectoryKey);
    return false;
  }
  if (!read.bind_dn.empty()) {
    // A simple bind with a DN and no password is an unauthenticated bind
    // that servers accept without checking anything: never send one.
    if (password_file.empty()) {
      *error = BvkStd::Format(u"value \"Bind DN\" of HKEY_LOCAL_MACHINE\\%s needs a \"Password File\"",
                              kDirectoryKey);
      return false;
    }
    if (!ReadPasswordFile(password_file, &read.password, error)) return false;
    if (read.password.empty()) {
      *error = BvkStd::Format(u"the directory password file %s holds an empty password",
                              password_file);
      return false;
    }
  }
  *settings = std::move(read);
  return true;
}

}  // namespace dir_access::internal
