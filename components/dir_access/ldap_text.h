// Texts on their way to and from the directory: UTF-8 conversion and the
// escaping that keeps a caller's text a plain value inside a search filter
// (RFC 4515) or a distinguished name (RFC 4514).

#ifndef PQTAL_COMPONENTS_DIR_ACCESS_LDAP_TEXT_H_
#define PQTAL_COMPONENTS_DIR_ACCESS_LDAP_TEXT_H_

#include <string>
#include <string_view>

#include "common/string/bwstring.h"

namespace dir_access::internal {

// The text in UTF-8, the directory's wire encoding (whole text, embedded
// zero characters included).
std::string ToUtf8(const BvkStd::BWString& text);
// Decodes UTF-8 from the directory; false for malformed input.
bool FromUtf8(std::string_view utf8, BvkStd::BWString* text);

// The value escaped for an equality assertion of a filter: '*', '(', ')',
// '\' and NUL become "\2a", "\28", "\29", "\5c" and "\00", so the value can
// neither add a wildcard nor close the filter.
std::string EscapeFilterValue(std::string_view utf8);

// One RDN "<attribute>=<value>" with the value escaped as a DN needs it
// (',', '+', '=', '"', '\', '<', '>', ';', a leading '#' or blank, a
// trailing blank). False for an empty value, which no RDN may have, and
// for a value holding a zero byte.
bool MakeRdn(std::string_view attribute, std::string_view utf8_value, std::string* rdn);

// True when `dn` parses as an LDAPv3 distinguished name.
bool IsValidDn(const std::string& dn);

}  // namespace dir_access::internal

#endif  // PQTAL_COMPONENTS_DIR_ACCESS_LDAP_TEXT_H_
