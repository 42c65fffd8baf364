#include "platform/registry/registry_tree.h"

namespace pqtal::registry {
namespace {

// After erasing position `erased` from the ordered vector, shifts the
// positions recorded behind it.
void ShiftIndexAfterErase(std::map<std::string, size_t, NameLess>* index, size_t erased) {
  for (auto& entry : *index) {
    if (entry.second > erased) --entry.second;
  }
}

}  // namespace

RegistryKey* RegistryKey::FindSubkey(std::string_view name) const {
  const auto it = subkey_index_.find(name);
  return it == subkey_index_.end() ? nullptr : subkeys_[it->second].get();
}

RegistryKey* RegistryKey::AddSubkey(std::string_view name, bool* created) {
  if (RegistryKey* existing = FindSubkey(name)) {
    if (created) *created = false;
    return existing;
  }
  subkeys_.push_back(std::make_unique<RegistryKey>(std::string(name)));
  subkey_index_.emplace(std::string(name), subkeys_.size() - 1);
  if (created) *created = true;
  return subkeys_.back().get();
}

bool RegistryKey::RemoveSubkey(std::string_view name) {
  const auto it = subkey_index_.find(name);
  if (it == subkey_index_.end()) return false;
  const size_t position = it->second;
  subkey_index_.erase(it);
  subkeys_.erase(subkeys_.begin() + static_cast<std::ptrdiff_t>(position));
  ShiftIndexAfterErase(&subkey_index_, position);
  return true;
}

const RegistryValue* RegistryKey::FindValue(std::string_view name) const {
  const auto it = value_index_.find(name);
  return it == value_index_.end() ? nullptr : &values_[it->second];
}

bool RegistryKey::SetValue(std::string_view name, DWORD type, std::string data) {
  const auto it = value_index_.find(name);
  if (it != value_index_.end()) {
    RegistryValue& value = values_[it->second];
    if (value.type == type && value.data == data) return false;
    value.type = type;
    value.data = std::move(data);
    return true;
  }
  values_.push_back(RegistryValue{std::string(name), type, std::move(data)});
  value_index_.emplace(std::string(name), values_.size() - 1);
  return true;
}

bool RegistryKey::RemoveValue(std::string_view name) {
  const auto it = value_index_.find(name);
  if (it == value_index_.end()) return false;
  const size_t position = it->second;
  value_index_.erase(it);
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(position));
  ShiftIndexAfterErase(&value_index_, position);
  return true;
}

void RegistryKey::Clear() {
  subkeys_.clear();
  subkey_index_.clear();
  values_.clear();
  value_index_.clear();
}

RegistryKey* RegistryKey::Find(const std::vector<std::string>& path, size_t first) {
  RegistryKey* key = this;
  for (size_t i = first; i < path.size() && key != nullptr; ++i) key = key->FindSubkey(path[i]);
  return key;
}

RegistryKey* RegistryKey::CreatePath(const std::vector<std::string>& path, size_t first,
                                     bool* created) {
  RegistryKey* key = this;
  bool last_created = false;
  for (size_t i = first; i < path.size(); ++i) key = key->AddSubkey(path[i], &last_created);
  if (created) *created = last_created;
  return key;
}

}  // namespace pqtal::registry
