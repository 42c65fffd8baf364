#include "components/dir_access/ldap_text.h"

// <ldap.h> needs struct timeval declared first.
#include <sys/time.h>

#include <ldap.h>

#include <cstdlib>

#include "common/string/utf8.h"

namespace dir_access::internal {

std::string ToUtf8(const BvkStd::BWString& text) { return BvkStd::EncodeUtf8(text.str()); }

bool FromUtf8(std::string_view utf8, BvkStd::BWString* text) {
  std::u16string decoded;
  if (!BvkStd::DecodeUtf8(utf8, &decoded)) return false;
  *text = std::move(decoded);
  return true;
}

std::string EscapeFilterValue(std::string_view utf8) {
  berval in{static_cast<ber_len_t>(utf8.size()), const_cast<char*>(utf8.data())};
  berval out{0, nullptr};
  if (ldap_bv2escaped_filter_value(&in, &out) != 0 || out.bv_val == nullptr) {
    // Only an allocation failure gets here; escape by hand then.
    std::string escaped;
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : utf8) {
      if (c == '*' || c == '(' || c == ')' || c == '\\' || c == 0 || c >= 0x80) {
        escaped += '\\';
        escaped += kHex[c >> 4];
        escaped += kHex[c & 15];
      } else {
        escaped += static_cast<char>(c);
      }
    }
    return escaped;
  }
  std::string escaped(out.bv_val, out.bv_len);
  ber_memfree(out.bv_val);
  return escaped;
}

bool MakeRdn(std::string_view attribute, std::string_view utf8_value, std::string* rdn) {
  // A zero byte cannot be part of a name: refuse it rather than let the
  // conversion cut the value short.
  if (attribute.empty() || utf8_value.empty() || utf8_value.find('\0') != std::string_view::npos) {
    return false;
  }
  LDAPAVA ava{};
  ava.la_attr.bv_val = const_cast<char*>(attribute.data());
  ava.la_attr.bv_len = attribute.size();
  ava.la_value.bv_val = const_cast<char*>(utf8_value.data());
  ava.la_value.bv_len = utf8_value.size();
  ava.la_flags = LDAP_AVA_STRING;
  LDAPAVA* avas[] = {&ava, nullptr};
  LDAPRDN rdns[] = {avas, nullptr};
  char* text = nullptr;
  if (ldap_dn2str(rdns, &text, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS || text == nullptr) {
    return false;
  }
  *rdn = text;
  ldap_memfree(text);
  return true;
}

bool IsValidDn(const std::string& dn) {
  LDAPDN parsed = nullptr;
  if (ldap_str2dn(dn.c_str(), &parsed, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS) return false;
  ldap_dnfree(parsed);
  return true;
}

}  // namespace dir_access::internal
