// The registry's text form: the store files and the operator tool's export
// files. Meant to be read (and, with care, edited) by a person:
//
//   PQTal Registry 1
//   ; comment lines start with ';' or '#'
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Brenvik]
//   "Name"=sz:"Pelloq"
//   "Port"=dword:0000e6bb
//   "Blob"=hex:01,ff
//   "List"=multi_sz:"one\0two\0"
//   ""=sz:"the key's unnamed value"
//   END
//
// One heading per key, in enumeration order, depth first, each heading
// giving the key's full path with its root; the value lines below it.
// Quoted text escapes '\' '"' and control bytes (\\ \" \n \r \t \0 \xHH);
// other bytes are UTF-8 as they are. String data is written without its
// final zero. Types: sz, expand_sz, multi_sz, dword (eight hex digits),
// hex (REG_BINARY) and hex(N) for any other type N (hexadecimal). The first
// line and the END line frame the content, so a cut-off file is noticed.

#ifndef PQTAL_PLATFORM_REGISTRY_REGISTRY_TEXT_FORMAT_H_
#define PQTAL_PLATFORM_REGISTRY_REGISTRY_TEXT_FORMAT_H_

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry_names.h"
#include "platform/registry/registry_tree.h"

namespace pqtal::registry {

inline constexpr char kTextSignature[] = "PQTal Registry 1";

struct ParseIssue {
  size_t line = 0;  // 1-based
  std::string message;
};

struct ParsedText {
  // The keys found under each root; null for a root the text does not name.
  std::array<std::unique_ptr<RegistryKey>, kRootCount> roots;
  // Every line not understood. Lines after a bad heading belong to no key
  // and are reported with it.
  std::vector<ParseIssue> issues;
  // False when the first line is not the signature: the text is not this
  // format at all (junk, or emptied).
  bool has_signature = false;
};

// Parses leniently: everything understood is kept, the rest reported.
ParsedText ParseRegistryText(std::string_view text);

// Appends the headings and values of `key` and its subtree; `path` is the
// key's path below `root`.
void AppendKeyText(Root root, const std::vector<std::string>& path, const RegistryKey& key,
                   std::string* out);

// A complete text: signature, one subtree, END.
std::string RegistryTextOf(Root root, const std::vector<std::string>& path,
                           const RegistryKey& key);

// The value's data rendered as in a value line after '=' ("sz:\"x\"").
std::string ValueDataText(DWORD type, std::string_view data);

}  // namespace pqtal::registry

#endif  // PQTAL_PLATFORM_REGISTRY_REGISTRY_TEXT_FORMAT_H_
