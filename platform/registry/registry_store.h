// RegistryStore: one durable file seen as a key tree (a root's store file,
// or the ODBC driver manager's odbc.ini), cached in memory.
//
// Every read first checks the file's version (durable_file.h) and reloads
// it when another process has replaced it; every change takes the file
// lock, reloads when needed, applies the change and writes the file before
// the lock is released. So two processes changing different values both
// keep their change, and a read sees the last change of any process.
//
// A file that does not parse cleanly is reported once per process and
// version on stderr (its path, the first bad line and the count); what it
// still holds is used. Before the next change replaces it, the damaged file
// is kept beside it as <file>.damaged-<time>-<pid>, so nothing it held is
// lost. A file with no usable content at all (not this format) is replaced
// for reading by its backup <file>.bak when that parses cleanly.
//
// Thread-safe: one mutex per store.

#ifndef PQTAL_PLATFORM_REGISTRY_REGISTRY_STORE_H_
#define PQTAL_PLATFORM_REGISTRY_REGISTRY_STORE_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/durable_file.h"
#include "platform/registry/registry_text_format.h"
#include "platform/registry/registry_tree.h"
#include "platform/thread_annotations.h"

namespace pqtal::registry {

// How a store's file is turned into a tree and back, and which trees the
// file can hold.
class StoreFormat {
 public:
  virtual ~StoreFormat() = default;

  struct Loaded {
    std::unique_ptr<RegistryKey> root;
    std::vector<ParseIssue> issues;
    bool usable = true;  // false: nothing of the file could be read
  };
  virtual Loaded Parse(std::string_view contents) = 0;
  virtual std::string Serialize(const RegistryKey& root) = 0;

  // Whether a key at `path` (below the store's root) may exist, and whether
  // a value may be set on such a key. ERROR_SUCCESS or the refusal.
  virtual LONG CheckKeyPath(const std::vector<std::string>& path) const = 0;
  virtual LONG CheckValue(const std::vector<std::string>& key_path, std::string_view name,
                          DWORD type, std::string_view data) const = 0;

  // Whether the tree holds a secret, in which case its file is written
  // readable by its owner only.
  virtual bool HoldsSecret(const RegistryKey& /*root*/) const { return false; }
};

// The format of a root's own store file.
std::unique_ptr<StoreFormat> MakeRegistryTextStoreFormat(Root root);

class RegistryStore {
 public:
  RegistryStore(DurableFile::Options file_options, std::unique_ptr<StoreFormat> format);
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  const StoreFormat& format() const { return *format_; }
  const std::string& path() const { return file_.path(); }

  // Runs `reader` on the current tree.
  LONG Read(const std::function<LONG(const RegistryKey& root)>& reader);

  // Runs `change` on the current tree under the file lock. When it returns
  // ERROR_SUCCESS with *changed set, the tree is written before returning;
  // if that fails the cache is dropped (the file still holds the old
  // content) and the write error is returned.
  LONG Modify(const std::function<LONG(RegistryKey& root, bool* changed)>& change);

 private:
  // Brings the cache up to date.
  LONG Refresh() PQTAL_REQUIRES(mutex_);
  LONG Load() PQTAL_REQUIRES(mutex_);
  void ReportDamage(const std::vector<ParseIssue>& issues, bool using_backup)
      PQTAL_REQUIRES(mutex_);

  pqtal::Mutex mutex_;
  DurableFile file_;
  const std::unique_ptr<StoreFormat> format_;
  std::unique_ptr<RegistryKey> root_ PQTAL_GUARDED_BY(mutex_);  // null: nothing cached
  FileVersion version_ PQTAL_GUARDED_BY(mutex_);
  bool damaged_ PQTAL_GUARDED_BY(mutex_) = false;
  FileVersion reported_version_ PQTAL_GUARDED_BY(mutex_);  // the damaged version reported last
};

}  // namespace pqtal::registry

#endif  // PQTAL_PLATFORM_REGISTRY_REGISTRY_STORE_H_
