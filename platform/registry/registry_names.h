// Names and paths of the registry: roots, the narrow text the API speaks
// (ANSI code page) against the UTF-8 the store keeps, case-insensitive
// comparison, and the checks a key path must pass.
//
// Names compare without regard to ASCII letter case only, as the API
// promises; other letters compare by their bytes.

#ifndef PQTAL_PLATFORM_REGISTRY_REGISTRY_NAMES_H_
#define PQTAL_PLATFORM_REGISTRY_REGISTRY_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace pqtal::registry {

enum class Root { kLocalMachine = 0, kCurrentUser = 1 };
inline constexpr int kRootCount = 2;

// "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER".
const char* RootName(Root root);

// Accepts the long names and HKLM / HKCU, in any letter case.
bool ParseRootName(std::string_view name, Root* root);

// Narrow API text (ANSI code page) to the store's UTF-8 and back. Used for
// names and for the data of string values; embedded zeros pass through.
std::string AnsiToStore(std::string_view ansi);
std::string StoreToAnsi(std::string_view stored);

// True for the value types whose data is text.
bool IsStringType(DWORD type);

// ASCII-case-insensitive ordering and equality of names.
int CompareNames(std::string_view a, std::string_view b);
inline bool NamesEqual(std::string_view a, std::string_view b) { return CompareNames(a, b) == 0; }
struct NameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return CompareNames(a, b) < 0; }
};

// Longest key name and deepest path accepted (the Win32 limits).
inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxValueNameLength = 16383;
inline constexpr size_t kMaxKeyDepth = 512;
// Largest value accepted; the store is a text file read whole.
inline constexpr size_t kMaxValueSize = 1 << 20;

// A key name holds no '\' (the level separator) and no control characters,
// so it is always one heading component in the store file.
bool IsValidKeyName(std::string_view name);

// Splits a key path (store form) at '\' into *parts. A null or empty path
// gives no parts; one trailing '\' is tolerated. Empty levels, a leading '\'
// or an invalid name give ERROR_INVALID_PARAMETER.
LONG SplitKeyPath(std::string_view path, std::vector<std::string>* parts);

// Joins levels with '\'.
std::string JoinKeyPath(const std::vector<std::string>& parts);

}  // namespace pqtal::registry

#endif  // PQTAL_PLATFORM_REGISTRY_REGISTRY_NAMES_H_
