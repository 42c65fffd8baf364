// RegistryKey: one key of the in-memory tree that a store file is loaded
// into. Subkeys and values keep their order of creation (the enumeration
// order) and are found by name without regard to ASCII letter case; a name
// keeps the case it was created with. Names and string data are in store
// form (UTF-8). Not thread-safe; its store serialises access.

#ifndef PQTAL_PLATFORM_REGISTRY_REGISTRY_TREE_H_
#define PQTAL_PLATFORM_REGISTRY_REGISTRY_TREE_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/registry_names.h"

namespace pqtal::registry {

struct RegistryValue {
  std::string name;
  DWORD type = REG_NONE;
  std::string data;  // string types: UTF-8 text ending in a zero
};

class RegistryKey {
 public:
  explicit RegistryKey(std::string name) : name_(std::move(name)) {}
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  const std::string& name() const { return name_; }

  const std::vector<std::unique_ptr<RegistryKey>>& subkeys() const { return subkeys_; }
  RegistryKey* FindSubkey(std::string_view name) const;
  // Returns the existing subkey of that name, or a new one at the end.
  RegistryKey* AddSubkey(std::string_view name, bool* created = nullptr);
  bool RemoveSubkey(std::string_view name);

  const std::vector<RegistryValue>& values() const { return values_; }
  const RegistryValue* FindValue(std::string_view name) const;
  // Replaces the data and type of an existing value (its name keeps its
  // case and place) or adds the value at the end. Returns false when the
  // value already held exactly this type and data.
  bool SetValue(std::string_view name, DWORD type, std::string data);
  bool RemoveValue(std::string_view name);

  // Removes every subkey and value.
  void Clear();

  // The key at `path` below this one, or null.
  RegistryKey* Find(const std::vector<std::string>& path, size_t first = 0);
  // Creates every missing level of `path`; *created tells whether the last
  // level was new.
  RegistryKey* CreatePath(const std::vector<std::string>& path, size_t first, bool* created);

 private:
  std::string name_;
  std::vector<std::unique_ptr<RegistryKey>> subkeys_;
  std::map<std::string, size_t, NameLess> subkey_index_;
  std::vector<RegistryValue> values_;
  std::map<std::string, size_t, NameLess> value_index_;
};

}  // namespace pqtal::registry

#endif  // PQTAL_PLATFORM_REGISTRY_REGISTRY_TREE_H_
