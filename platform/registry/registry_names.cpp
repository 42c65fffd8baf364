#include "platform/registry/registry_names.h"

#include <cstring>

#include "common/string/code_page.h"
#include "common/string/utf8.h"
#include "common/string/ascii_case.h"

namespace pqtal::registry {

const char* RootName(Root root) {
  return root == Root::kLocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

bool ParseRootName(std::string_view name, Root* root) {
  if (NamesEqual(name, "HKEY_LOCAL_MACHINE") || NamesEqual(name, "HKLM")) {
    *root = Root::kLocalMachine;
    return true;
  }
  if (NamesEqual(name, "HKEY_CURRENT_USER") || NamesEqual(name, "HKCU")) {
    *root = Root::kCurrentUser;
    return true;
  }
  return false;
}

std::string AnsiToStore(std::string_view ansi) {
  return BvkStd::EncodeUtf8(BvkStd::AnsiToWide(ansi));
}

std::string StoreToAnsi(std::string_view stored) {
  std::u16string wide;
  if (!BvkStd::DecodeUtf8(stored, &wide)) {
    // The store writes only UTF-8; a hand edit may not have. Hand the bytes
    // over as they are rather than losing them.
    return std::string(stored);
  }
  return BvkStd::WideToAnsi(wide);
}

bool IsStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

int CompareNames(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char ca = BvkStd::ToLowerAscii(static_cast<unsigned char>(a[i]));
    const unsigned char cb = BvkStd::ToLowerAscii(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool IsValidKeyName(std::string_view name) {
  if (name.empty() || name.size() > kMaxKeyNameLength) return false;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\' || u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

LONG SplitKeyPath(std::string_view path, std::vector<std::string>* parts) {
  parts->clear();
  if (path.empty()) return ERROR_SUCCESS;
  if (path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  size_t start = 0;
  while (true) {
    const size_t end = path.find('\\', start);
    const std::string_view part =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!IsValidKeyName(part)) return ERROR_INVALID_PARAMETER;
    parts->emplace_back(part);
    if (parts->size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

std::string JoinKeyPath(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += '\\';
    out += part;
  }
  return out;
}

}  // namespace pqtal::registry
