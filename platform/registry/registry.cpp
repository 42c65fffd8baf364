// The registry API over the stores: handles, access checks and the routing
// of HKEY_LOCAL_MACHINE\SOFTWARE\ODBC\ODBC.INI to the driver manager's file.

#include "platform/registry/registry.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/registry/odbc_ini.h"
#include "platform/registry/registry_names.h"
#include "platform/registry/registry_store.h"
#include "platform/thread_annotations.h"

using pqtal::registry::Root;

// An open key: which key (by path, so it survives reloads of the store)
// and what it may do.
struct RegistryKeyHandle {
  Root root;
  std::vector<std::string> path;  // store form
  REGSAM access;
};

namespace pqtal::registry {
namespace {

constexpr char kDefaultStateDirectory[] = "/var/lib/pqtal/registry";
constexpr REGSAM kWriteBits = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE_ACCESS;

struct Stores {
  std::unique_ptr<RegistryStore> roots[kRootCount];
  std::unique_ptr<RegistryStore> odbc;
};

std::string StateDirectory() {
  const char* directory = std::getenv("PQTAL_REGISTRY_DIR");
  return directory != nullptr && *directory != '\0' ? directory : kDefaultStateDirectory;
}

std::shared_ptr<Stores> MakeStores() {
  auto stores = std::make_shared<Stores>();
  const std::string directory = StateDirectory();
  for (int i = 0; i < kRootCount; ++i) {
    const Root root = static_cast<Root>(i);
    const std::string base = directory + "/" + RootName(root);
    stores->roots[i] = std::make_unique<RegistryStore>(
        DurableFile::Options{base + ".txt", base + ".lock", /*keep_backup=*/true,
                             /*follow_symlink=*/false, /*new_file_mode=*/0600},
        MakeRegistryTextStoreFormat(root));
  }
  stores->odbc = std::make_unique<RegistryStore>(
      DurableFile::Options{SystemOdbcIniPath(), directory + "/odbc.ini.lock",
                           /*keep_backup=*/false, /*follow_symlink=*/true,
                           // Every program using ODBC reads it, as the driver
                           // manager's own tools create it.
                           /*new_file_mode=*/0644},
      MakeOdbcIniStoreFormat());
  return stores;
}

// Process-wide state. Never destroyed, so handles closed from static
// destructors elsewhere still find it.
class Registry {
 public:
  static Registry& Get() {
    static Registry* registry = new Registry();  // NOLINT: intentionally immortal
    return *registry;
  }

  std::shared_ptr<Stores> stores() {
    pqtal::MutexLock guard(mutex_);
    if (!stores_) stores_ = MakeStores();
    return stores_;
  }

  void ResetStores() {
    pqtal::MutexLock guard(mutex_);
    stores_.reset();
  }

  std::shared_ptr<const RegistryKeyHandle> Lookup(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE) return machine_root_;
    if (key == HKEY_CURRENT_USER) return user_root_;
    pqtal::MutexLock guard(mutex_);
    const auto it = handles_.find(key);
    return it == handles_.end() ? nullptr : it->second;
  }

  HKEY Register(Root root, std::vector<std::string> path, REGSAM access) {
    auto handle = std::make_shared<RegistryKeyHandle>(
        RegistryKeyHandle{root, std::move(path), access});
    HKEY key = handle.get();
    pqtal::MutexLock guard(mutex_);
    handles_.emplace(key, std::move(handle));
    return key;
  }

  bool Unregister(HKEY key) {
    pqtal::MutexLock guard(mutex_);
    return handles_.erase(key) == 1;
  }

 private:
  Registry()
      : machine_root_(std::make_shared<RegistryKeyHandle>(
            RegistryKeyHandle{Root::kLocalMachine, {}, KEY_ALL_ACCESS})),
        user_root_(std::make_shared<RegistryKeyHandle>(
            RegistryKeyHandle{Root::kCurrentUser, {}, KEY_ALL_ACCESS})) {}

  pqtal::Mutex mutex_;
  std::shared_ptr<Stores> stores_ PQTAL_GUARDED_BY(mutex_);
  std::unordered_map<HKEY, std::shared_ptr<RegistryKeyHandle>> handles_ PQTAL_GUARDED_BY(mutex_);
  const std::shared_ptr<RegistryKeyHandle> machine_root_;
  const std::shared_ptr<RegistryKeyHandle> user_root_;
};

// A key path resolved to the store that holds it.
struct Target {
  std::shared_ptr<Stores> stores;  // keeps `store` alive
  RegistryStore* store = nullptr;
  std::vector<std::string> path;  // below the store's root
  bool odbc = false;
  // The key is SOFTWARE, SOFTWARE\ODBC or the root of HKEY_LOCAL_MACHINE:
  // it exists for the ODBC.INI key below it, whether or not the root's
  // store holds it, and its subkey on the way there cannot be removed.
  bool odbc_ancestor = false;
};

bool MatchesOdbcPrefix(const std::vector<std::string>& full, size_t levels) {
  for (size_t i = 0; i < levels; ++i) {
    if (!NamesEqual(full[i], kOdbcIniKeyPath[i])) return false;
  }
  return true;
}

Target Route(Root root, const std::vector<std::string>& full) {
  Target target;
  target.stores = Registry::Get().stores();
  if (root == Root::kLocalMachine && full.size() >= kOdbcIniKeyDepth &&
      MatchesOdbcPrefix(full, kOdbcIniKeyDepth)) {
    target.store = target.stores->odbc.get();
    target.path.assign(full.begin() + kOdbcIniKeyDepth, full.end());
    target.odbc = true;
    return target;
  }
  target.store = target.stores->roots[static_cast<int>(root)].get();
  target.path = full;
  target.odbc_ancestor = root == Root::kLocalMachine && full.size() < kOdbcIniKeyDepth &&
                         MatchesOdbcPrefix(full, full.size());
  return target;
}

// Looks a handle up and appends `sub_key` to its path.
LONG Resolve(HKEY key, const char* sub_key, std::shared_ptr<const RegistryKeyHandle>* handle,
             std::vector<std::string>* full) {
  *handle = Registry::Get().Lookup(key);
  if (!*handle) return ERROR_INVALID_HANDLE;
  std::vector<std::string> parts;
  if (sub_key != nullptr && *sub_key != '\0') {
    const LONG rc = SplitKeyPath(AnsiToStore(sub_key), &parts);
    if (rc != ERROR_SUCCESS) return rc;
  }
  *full = (*handle)->path;
  full->insert(full->end(), parts.begin(), parts.end());
  if (full->size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

// The key in a loaded tree, or an empty stand-in for an ODBC ancestor the
// store does not hold; null when it does not exist.
const RegistryKey* FindKey(const Target& target, const RegistryKey& root) {
  static const RegistryKey kEmpty("");
  const RegistryKey* key = const_cast<RegistryKey&>(root).Find(target.path);
  if (key == nullptr && target.odbc_ancestor) return &kEmpty;
  return key;
}

RegistryKey* FindOrMaterialize(const Target& target, RegistryKey& root) {
  RegistryKey* key = root.Find(target.path);
  if (key == nullptr && target.odbc_ancestor) key = root.CreatePath(target.path, 0, nullptr);
  return key;
}

LONG KeyExists(Root root, const std::vector<std::string>& full) {
  const Target target = Route(root, full);
  return target.store->Read([&](const RegistryKey& tree) {
    return FindKey(target, tree) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

// The code for a key that was not found: the handle's own key is gone
// (ERROR_KEY_DELETED) or only the subkey asked for is missing.
LONG MissingKeyCode(const RegistryKeyHandle& handle, const std::vector<std::string>& full) {
  if (full.size() == handle.path.size()) return ERROR_KEY_DELETED;
  return KeyExists(handle.root, handle.path) == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND
                                                              : ERROR_KEY_DELETED;
}

bool CopyName(const std::string& stored, char* name, DWORD* name_size) {
  const std::string ansi = StoreToAnsi(stored);
  if (ansi.size() + 1 > *name_size) return false;
  std::memcpy(name, ansi.data(), ansi.size());
  name[ansi.size()] = '\0';
  *name_size = static_cast<DWORD>(ansi.size());
  return true;
}

// Copies value data to the caller's buffer in the API's terms.
LONG CopyData(DWORD stored_type, const std::string& stored, DWORD* type, BYTE* data,
              DWORD* data_size) {
  const std::string converted = IsStringType(stored_type) ? StoreToAnsi(stored) : stored;
  if (type != nullptr) *type = stored_type;
  if (data_size == nullptr) return ERROR_SUCCESS;
  const DWORD needed = static_cast<DWORD>(converted.size());
  if (data != nullptr && *data_size < needed) {
    *data_size = needed;
    return ERROR_MORE_DATA;
  }
  if (data != nullptr) std::memcpy(data, converted.data(), converted.size());
  *data_size = needed;
  return ERROR_SUCCESS;
}

}  // namespace
}  // namespace pqtal::registry

using namespace pqtal::registry;  // NOLINT: the API is global, its parts are not

LONG RegOpenKeyEx(HKEY key, const char* sub_key, DWORD /*options*/, REGSAM access,
                  HKEY* result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::shared_ptr<const RegistryKeyHandle> handle;
  std::vector<std::string> full;
  LONG rc = Resolve(key, sub_key, &handle, &full);
  if (rc != ERROR_SUCCESS) return rc;
  rc = KeyExists(handle->root, full);
  if (rc == ERROR_FILE_NOT_FOUND) return MissingKeyCode(*handle, full);
  if (rc != ERROR_SUCCESS) return rc;
  *result = Registry::Get().Register(handle->root, std::move(full), access);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY key, const char* sub_key, DWORD /*reserved*/, const char* /*class_name*/,
                    DWORD options, REGSAM access, const void* /*security*/, HKEY* result,
                    DWORD* disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  // Volatile, link and backup keys have no meaning in a file store.
  if (options != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<const RegistryKeyHandle> handle;
  std::vector<std::string> full;
  LONG rc = Resolve(key, sub_key, &handle, &full);
  if (rc != ERROR_SUCCESS) return rc;

  rc = KeyExists(handle->root, full);
  bool created = false;
  if (rc == ERROR_FILE_NOT_FOUND) {
    if ((handle->access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
    const Target target = Route(handle->root, full);
    rc = target.store->format().CheckKeyPath(target.path);
    if (rc != ERROR_SUCCESS) return rc;
    // The handle's own key must still be there to create below it (the
    // keys above ODBC.INI always are).
    const Target parent = Route(handle->root, handle->path);
    const bool check_parent = parent.store == target.store && !parent.odbc_ancestor;
    rc = target.store->Modify([&](RegistryKey& tree, bool* changed) {
      if (check_parent && tree.Find(parent.path) == nullptr) return ERROR_KEY_DELETED;
      tree.CreatePath(target.path, 0, &created);
      *changed = created;
      return ERROR_SUCCESS;
    });
  }
  if (rc != ERROR_SUCCESS) return rc;
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = Registry::Get().Register(handle->root, std::move(full), access);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  return Registry::Get().Unregister(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueEx(HKEY key, const char* value_name, DWORD* reserved, DWORD* type, BYTE* data,
                     DWORD* data_size) {
  if (reserved != nullptr || (data != nullptr && data_size == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  std::shared_ptr<const RegistryKeyHandle> handle = Registry::Get().Lookup(key);
  if (!handle) return ERROR_INVALID_HANDLE;
  if ((handle->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  const std::string name = value_name != nullptr ? AnsiToStore(value_name) : std::string();
  const Target target = Route(handle->root, handle->path);
  DWORD stored_type = REG_NONE;
  std::string stored;
  const LONG rc = target.store->Read([&](const RegistryKey& tree) {
    const RegistryKey* found = FindKey(target, tree);
    if (found == nullptr) return ERROR_KEY_DELETED;
    const RegistryValue* value = found->FindValue(name);
    if (value == nullptr) return ERROR_FILE_NOT_FOUND;
    stored_type = value->type;
    stored = value->data;
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  return CopyData(stored_type, stored, type, data, data_size);
}

LONG RegSetValueEx(HKEY key, const char* value_name, DWORD /*reserved*/, DWORD type,
                   const BYTE* data, DWORD data_size) {
  if (data == nullptr && data_size != 0) return ERROR_INVALID_PARAMETER;
  if (data_size > kMaxValueSize) return ERROR_INVALID_PARAMETER;
  if (type == REG_DWORD && data_size != 4) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<const RegistryKeyHandle> handle = Registry::Get().Lookup(key);
  if (!handle) return ERROR_INVALID_HANDLE;
  if ((handle->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  const std::string name = value_name != nullptr ? AnsiToStore(value_name) : std::string();
  if (name.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;

  std::string bytes(reinterpret_cast<const char*>(data), data_size);
  if (IsStringType(type)) {
    bytes = AnsiToStore(bytes);
    // Readers may rely on the zero; data handed over without one gets it.
    if (bytes.empty() || bytes.back() != '\0') bytes.push_back('\0');
  }
  const Target target = Route(handle->root, handle->path);
  LONG rc = target.store->format().CheckValue(target.path, name, type, bytes);
  if (rc != ERROR_SUCCESS) return rc;
  return target.store->Modify([&](RegistryKey& tree, bool* changed) {
    RegistryKey* found = FindOrMaterialize(target, tree);
    if (found == nullptr) return ERROR_KEY_DELETED;
    *changed = found->SetValue(name, type, std::move(bytes));
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValue(HKEY key, const char* value_name) {
  std::shared_ptr<const RegistryKeyHandle> handle = Registry::Get().Lookup(key);
  if (!handle) return ERROR_INVALID_HANDLE;
  if ((handle->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  const std::string name = value_name != nullptr ? AnsiToStore(value_name) : std::string();
  const Target target = Route(handle->root, handle->path);
  return target.store->Modify([&](RegistryKey& tree, bool* changed) {
    RegistryKey* found = tree.Find(target.path);
    if (found == nullptr) return target.odbc_ancestor ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    if (!found->RemoveValue(name)) return ERROR_FILE_NOT_FOUND;
    *changed = true;
    return ERROR_SUCCESS;
  });
}

namespace {

// Shared by RegDeleteKey and RegDeleteTree. `whole_tree`: remove subkeys
// too; `contents_only`: empty the key instead of removing it.
LONG DeleteKey(HKEY key, const char* sub_key, bool whole_tree) {
  std::shared_ptr<const RegistryKeyHandle> handle;
  std::vector<std::string> full;
  LONG rc = Resolve(key, sub_key, &handle, &full);
  if (rc != ERROR_SUCCESS) return rc;
  if ((handle->access & kWriteBits) == 0) return ERROR_ACCESS_DENIED;
  const bool contents_only = whole_tree && (sub_key == nullptr || *sub_key == '\0');
  const Target target = Route(handle->root, full);
  // The ODBC.INI key and the keys above it stay: removing them would wipe
  // the system's data sources (or, for a root, everything).
  if (target.odbc_ancestor || (target.odbc && target.path.empty())) return ERROR_ACCESS_DENIED;
  if (full.empty() && !contents_only) return ERROR_ACCESS_DENIED;
  rc = target.store->Modify([&](RegistryKey& tree, bool* changed) {
    RegistryKey* found = tree.Find(target.path);
    if (found == nullptr) return ERROR_FILE_NOT_FOUND;
    if (contents_only) {
      *changed = !found->subkeys().empty() || !found->values().empty();
      found->Clear();
      return ERROR_SUCCESS;
    }
    if (!whole_tree && !found->subkeys().empty()) return ERROR_ACCESS_DENIED;
    std::vector<std::string> parent_path(target.path.begin(), target.path.end() - 1);
    tree.Find(parent_path)->RemoveSubkey(target.path.back());
    *changed = true;
    return ERROR_SUCCESS;
  });
  if (rc == ERROR_FILE_NOT_FOUND) return MissingKeyCode(*handle, full);
  return rc;
}

}  // namespace

LONG RegDeleteTree(HKEY key, const char* sub_key) { return DeleteKey(key, sub_key, true); }

LONG RegDeleteKey(HKEY key, const char* sub_key) {
  if (sub_key == nullptr) return ERROR_INVALID_PARAMETER;
  return DeleteKey(key, sub_key, false);
}

LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* name_size, DWORD* reserved,
                  char* class_name, DWORD* class_size, void* last_write_time) {
  if (name == nullptr || name_size == nullptr || reserved != nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  std::shared_ptr<const RegistryKeyHandle> handle = Registry::Get().Lookup(key);
  if (!handle) return ERROR_INVALID_HANDLE;
  if ((handle->access & KEY_ENUMERATE_SUB_KEYS) == 0) return ERROR_ACCESS_DENIED;
  const Target target = Route(handle->root, handle->path);
  std::string found_name;
  const LONG rc = target.store->Read([&](const RegistryKey& tree) {
    const RegistryKey* found = FindKey(target, tree);
    if (found == nullptr) return ERROR_KEY_DELETED;
    const auto& subkeys = found->subkeys();
    if (index < subkeys.size()) {
      found_name = subkeys[index]->name();
      return ERROR_SUCCESS;
    }
    // The next level on the way to ODBC.INI, when the store lacks it.
    if (target.odbc_ancestor && index == subkeys.size()) {
      const char* next = kOdbcIniKeyPath[target.path.size()];
      if (found->FindSubkey(next) == nullptr) {
        found_name = next;
        return ERROR_SUCCESS;
      }
    }
    return ERROR_NO_MORE_ITEMS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  if (!CopyName(found_name, name, name_size)) return ERROR_MORE_DATA;
  if (class_name != nullptr && class_size != nullptr && *class_size > 0) class_name[0] = '\0';
  if (class_size != nullptr) *class_size = 0;
  // No write times are kept; a FILETIME of zero says so.
  if (last_write_time != nullptr) std::memset(last_write_time, 0, 8);
  return ERROR_SUCCESS;
}

LONG RegEnumValue(HKEY key, DWORD index, char* value_name, DWORD* value_name_size,
                  DWORD* reserved, DWORD* type, BYTE* data, DWORD* data_size) {
  if (value_name == nullptr || value_name_size == nullptr || reserved != nullptr ||
      (data != nullptr && data_size == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  std::shared_ptr<const RegistryKeyHandle> handle = Registry::Get().Lookup(key);
  if (!handle) return ERROR_INVALID_HANDLE;
  if ((handle->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  const Target target = Route(handle->root, handle->path);
  RegistryValue value;
  const LONG rc = target.store->Read([&](const RegistryKey& tree) {
    const RegistryKey* found = FindKey(target, tree);
    if (found == nullptr) return ERROR_KEY_DELETED;
    if (index >= found->values().size()) return ERROR_NO_MORE_ITEMS;
    value = found->values()[index];
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  if (!CopyName(value.name, value_name, value_name_size)) return ERROR_MORE_DATA;
  return CopyData(value.type, value.data, type, data, data_size);
}

void RegResetCacheForTesting() { Registry::Get().ResetStores(); }
