#include "platform/registry/registry_store.h"

#include <unistd.h>

#include <ctime>

#include "common/string/format.h"

namespace pqtal::registry {
namespace {

class RegistryTextStoreFormat : public StoreFormat {
 public:
  explicit RegistryTextStoreFormat(Root root) : root_(root) {}

  Loaded Parse(std::string_view contents) override {
    Loaded loaded;
    ParsedText parsed = ParseRegistryText(contents);
    loaded.issues = std::move(parsed.issues);
    loaded.usable = parsed.has_signature;
    for (int i = 0; i < kRootCount; ++i) {
      if (i != static_cast<int>(root_) && parsed.roots[i]) {
        // Kept in the damaged copy; this file holds one root only.
        loaded.issues.push_back(ParseIssue{0, std::string("keys of ") +
                                                  RootName(static_cast<Root>(i)) +
                                                  " do not belong in this file"});
      }
    }
    loaded.root = std::move(parsed.roots[static_cast<int>(root_)]);
    if (!loaded.root) loaded.root = std::make_unique<RegistryKey>(RootName(root_));
    return loaded;
  }

  std::string Serialize(const RegistryKey& root) override {
    return RegistryTextOf(root_, {}, root);
  }

  LONG CheckKeyPath(const std::vector<std::string>&) const override { return ERROR_SUCCESS; }
  LONG CheckValue(const std::vector<std::string>&, std::string_view, DWORD,
                  std::string_view) const override {
    return ERROR_SUCCESS;
  }

 private:
  const Root root_;
};

std::string DamagedCopyName(const std::string& path) {
  const time_t now = ::time(nullptr);
  struct tm parts;
  ::gmtime_r(&now, &parts);
  char stamp[32];
  ::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
  return BvkStd::FormatToNarrow("%s.damaged-%s-%d", path.c_str(), stamp,
                                static_cast<int>(::getpid()));
}

}  // namespace

std::unique_ptr<StoreFormat> MakeRegistryTextStoreFormat(Root root) {
  return std::make_unique<RegistryTextStoreFormat>(root);
}

RegistryStore::RegistryStore(DurableFile::Options file_options,
                             std::unique_ptr<StoreFormat> format)
    : file_(std::move(file_options)), format_(std::move(format)) {}

void RegistryStore::ReportDamage(const std::vector<ParseIssue>& issues, bool using_backup) {
  if (version_ == reported_version_) return;
  reported_version_ = version_;
  const ParseIssue& first = issues.front();
  std::string line = BvkStd::FormatToNarrow(
      "pqtal registry: damaged store file %s, line %u: %s (%u problem(s) in all); ",
      file_.path().c_str(), static_cast<unsigned>(first.line), first.message.c_str(),
      static_cast<unsigned>(issues.size()));
  line += using_backup ? "reading its last good copy " + file_.backup_path()
                       : std::string("using the values it still holds");
  line += "; the next change keeps the damaged file as " + file_.path() + ".damaged-*\n";
  // One write, so lines of several processes do not interleave.
  if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
    // Nowhere else to report to.
  }
}

LONG RegistryStore::Load() {
  std::string contents;
  FileVersion version;
  const LONG rc = file_.Read(&contents, &version);
  if (rc != ERROR_SUCCESS) {
    root_.reset();
    return rc;
  }
  version_ = version;
  damaged_ = false;
  if (!version.exists) {
    root_ = format_->Parse(std::string_view()).root;
    // An absent file is an empty store, not damage.
    return ERROR_SUCCESS;
  }
  StoreFormat::Loaded loaded = format_->Parse(contents);
  if (loaded.issues.empty()) {
    root_ = std::move(loaded.root);
    return ERROR_SUCCESS;
  }
  damaged_ = true;
  bool using_backup = false;
  if (!loaded.usable && file_.path() != file_.backup_path()) {
    DurableFile backup({file_.backup_path(), "", false, false, 0600});
    std::string backup_contents;
    FileVersion backup_version;
    if (backup.Read(&backup_contents, &backup_version) == ERROR_SUCCESS &&
        backup_version.exists) {
      StoreFormat::Loaded from_backup = format_->Parse(backup_contents);
      if (from_backup.issues.empty()) {
        loaded.root = std::move(from_backup.root);
        using_backup = true;
      }
    }
  }
  root_ = std::move(loaded.root);
  ReportDamage(loaded.issues, using_backup);
  return ERROR_SUCCESS;
}

LONG RegistryStore::Refresh() {
  if (root_) {
    FileVersion current;
    const LONG rc = file_.CurrentVersion(&current);
    if (rc != ERROR_SUCCESS) return rc;
    if (current == version_) return ERROR_SUCCESS;
  }
  return Load();
}

LONG RegistryStore::Read(const std::function<LONG(const RegistryKey& root)>& reader) {
  pqtal::MutexLock guard(mutex_);
  const LONG rc = Refresh();
  if (rc != ERROR_SUCCESS) return rc;
  return reader(*root_);
}

LONG RegistryStore::Modify(const std::function<LONG(RegistryKey& root, bool* changed)>& change) {
  pqtal::MutexLock guard(mutex_);
  DurableFile::ExclusiveLock lock;
  LONG rc = file_.Lock(&lock);
  if (rc != ERROR_SUCCESS) return rc;
  rc = Refresh();
  if (rc != ERROR_SUCCESS) return rc;
  bool changed = false;
  rc = change(*root_, &changed);
  if (rc != ERROR_SUCCESS || !changed) {
    if (changed) root_.reset();  // a half-made change must not stay cached
    return rc;
  }
  const std::string contents = format_->Serialize(*root_);
  FileVersion written;
  rc = file_.Replace(contents, damaged_ ? DamagedCopyName(file_.path()) : std::string(),
                     &written, format_->HoldsSecret(*root_));
  if (rc != ERROR_SUCCESS) {
    root_.reset();
    return rc;
  }
  version_ = written;
  damaged_ = false;
  return ERROR_SUCCESS;
}

}  // namespace pqtal::registry
