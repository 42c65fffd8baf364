#include "platform/acl/access_list.h"

#include <acl/libacl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/dynamic_library.h"

namespace pqtal::platform::acl {

struct AccessListLibrary::Functions {
  decltype(&::acl_get_file) get_file = nullptr;
  decltype(&::acl_set_file) set_file = nullptr;
  decltype(&::acl_free) free = nullptr;
  decltype(&::acl_dup) dup = nullptr;
  decltype(&::acl_calc_mask) calc_mask = nullptr;
  decltype(&::acl_valid) valid = nullptr;
  decltype(&::acl_get_entry) get_entry = nullptr;
  decltype(&::acl_get_tag_type) get_tag_type = nullptr;
  decltype(&::acl_get_qualifier) get_qualifier = nullptr;
  decltype(&::acl_create_entry) create_entry = nullptr;
  decltype(&::acl_delete_entry) delete_entry = nullptr;
  decltype(&::acl_set_tag_type) set_tag_type = nullptr;
  decltype(&::acl_set_qualifier) set_qualifier = nullptr;
  decltype(&::acl_get_permset) get_permset = nullptr;
  decltype(&::acl_set_permset) set_permset = nullptr;
  decltype(&::acl_clear_perms) clear_perms = nullptr;
  decltype(&::acl_add_perm) add_perm = nullptr;
  decltype(&::acl_get_perm) get_perm = nullptr;
};

struct AccessListLibrary::Impl {
  std::optional<DynamicLibrary> library;
  Functions f;
};

namespace {

using Functions = AccessListLibrary::Functions;

// An acl_t freed with the library's acl_free.
class Acl {
 public:
  Acl(const Functions& f, acl_t acl) : f_(f), acl_(acl) {}
  Acl(const Acl&) = delete;
  Acl& operator=(const Acl&) = delete;
  ~Acl() {
    if (acl_ != nullptr) f_.free(acl_);
  }
  acl_t get() const { return acl_; }
  acl_t* address() { return &acl_; }
  void Reset(acl_t acl) {
    if (acl_ != nullptr) f_.free(acl_);
    acl_ = acl;
  }

 private:
  const Functions& f_;
  acl_t acl_;
};

bool Matches(const Functions& f, acl_entry_t entry, const Trustee& t) {
  acl_tag_t tag;
  if (f.get_tag_type(entry, &tag) != 0) return false;
  if (t.kind == TrusteeKind::kOther) return tag == ACL_OTHER;
  const acl_tag_t wanted = t.kind == TrusteeKind::kUser ? ACL_USER : ACL_GROUP;
  if (tag != wanted) return false;
  void* qualifier = f.get_qualifier(entry);
  if (qualifier == nullptr) return false;
  const unsigned id = t.kind == TrusteeKind::kUser ? *static_cast<uid_t*>(qualifier)
                                                  : *static_cast<gid_t*>(qualifier);
  f.free(qualifier);
  return id == t.id;
}

// True when the list has no entries (a directory without default list).
bool IsEmpty(const Functions& f, acl_t acl) {
  acl_entry_t entry;
  return f.get_entry(acl, ACL_FIRST_ENTRY, &entry) != 1;
}

// Applies the change to one list in place; errno on failure.
int Modify(const Functions& f, acl_t* acl, const Trustee& t, unsigned permissions, Change change) {
  acl_entry_t found = nullptr;
  acl_entry_t entry;
  for (int id = ACL_FIRST_ENTRY; f.get_entry(*acl, id, &entry) == 1; id = ACL_NEXT_ENTRY) {
    if (Matches(f, entry, t)) {
      found = entry;
      break;
    }
  }
  if (change == Change::kRevoke && t.kind != TrusteeKind::kOther) {
    if (found != nullptr && f.delete_entry(*acl, found) != 0) return errno;
  } else {
    if (found == nullptr) {
      if (f.create_entry(acl, &found) != 0) return errno;
      const acl_tag_t tag = t.kind == TrusteeKind::kUser ? ACL_USER : ACL_GROUP;
      if (f.set_tag_type(found, tag) != 0) return errno;
      if (t.kind == TrusteeKind::kUser) {
        uid_t uid = t.id;
        if (f.set_qualifier(found, &uid) != 0) return errno;
      } else {
        gid_t gid = t.id;
        if (f.set_qualifier(found, &gid) != 0) return errno;
      }
    }
    acl_permset_t permset;
    if (f.get_permset(found, &permset) != 0) return errno;
    unsigned wanted = 0;
    if (change == Change::kGrant) {
      if (f.get_perm(permset, ACL_READ) == 1) wanted |= kRead;
      if (f.get_perm(permset, ACL_WRITE) == 1) wanted |= kWrite;
      if (f.get_perm(permset, ACL_EXECUTE) == 1) wanted |= kExecute;
    }
    if (change == Change::kGrant || change == Change::kSet) wanted |= permissions;
    if (f.clear_perms(permset) != 0) return errno;
    if ((wanted & kRead) != 0) f.add_perm(permset, ACL_READ);
    if ((wanted & kWrite) != 0) f.add_perm(permset, ACL_WRITE);
    if ((wanted & kExecute) != 0) f.add_perm(permset, ACL_EXECUTE);
    if (f.set_permset(found, permset) != 0) return errno;
  }
  if (f.calc_mask(acl) != 0) return errno;
  if (f.valid(*acl) != 0) return errno == 0 ? EINVAL : errno;
  return 0;
}

ChangeResult Fail(Step step, int error, const std::string& path) {
  ChangeResult r;
  r.failed = step;
  r.error = error;
  r.path = path;
  return r;
}

// One object: its access list and, for a directory, its default list.
ChangeResult ApplyOne(const Functions& f, const std::string& path, bool directory, const Trustee& t,
                      unsigned permissions, Change change) {
  Acl access(f, f.get_file(path.c_str(), ACL_TYPE_ACCESS));
  if (access.get() == nullptr) return Fail(Step::kRead, errno, path);
  Acl inherited(f, nullptr);
  if (directory) {
    inherited.Reset(f.get_file(path.c_str(), ACL_TYPE_DEFAULT));
    if (inherited.get() == nullptr) return Fail(Step::kRead, errno, path);
    // Without a default list, new objects would start from the access
    // list's base entries; the default list starts from the same.
    if (IsEmpty(f, inherited.get())) inherited.Reset(f.dup(access.get()));
    if (inherited.get() == nullptr) return Fail(Step::kModify, errno, path);
  }
  if (int e = Modify(f, access.address(), t, permissions, change); e != 0) {
    return Fail(Step::kModify, e, path);
  }
  if (directory) {
    if (int e = Modify(f, inherited.address(), t, permissions, change); e != 0) {
      return Fail(Step::kModify, e, path);
    }
  }
  if (f.set_file(path.c_str(), ACL_TYPE_ACCESS, access.get()) != 0) {
    return Fail(Step::kWrite, errno, path);
  }
  if (directory && f.set_file(path.c_str(), ACL_TYPE_DEFAULT, inherited.get()) != 0) {
    return Fail(Step::kWrite, errno, path);
  }
  return {};
}

std::string UserPart(const std::string& name) {
  const size_t backslash = name.find('\\');
  return backslash == std::string::npos ? name : name.substr(backslash + 1);
}

}  // namespace

std::optional<Trustee> LookupGroup(const std::string& name) {
  std::vector<char> buffer(16384);
  group entry;
  group* found = nullptr;
  while (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr) return std::nullopt;
  return Trustee{TrusteeKind::kGroup, found->gr_gid};
}

std::optional<Trustee> LookupTrustee(const std::string& full_name) {
  const std::string name = UserPart(full_name);
  if (name.empty()) return std::nullopt;
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  while (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found != nullptr) return Trustee{TrusteeKind::kUser, found->pw_uid};
  return LookupGroup(name);
}

AccessListLibrary::AccessListLibrary() : impl_(std::make_unique<Impl>()) {}
AccessListLibrary::~AccessListLibrary() = default;

std::unique_ptr<AccessListLibrary> AccessListLibrary::Load(const std::string& library,
                                                           bool* missing_function) {
  *missing_function = false;
  std::unique_ptr<AccessListLibrary> self(new AccessListLibrary());
  self->impl_->library = DynamicLibrary::Open(library);
  if (!self->impl_->library) return nullptr;
  const DynamicLibrary& lib = *self->impl_->library;
  Functions& f = self->impl_->f;
  bool all = true;
  auto bind = [&](auto* slot, const char* name) {
    *slot = reinterpret_cast<std::remove_pointer_t<decltype(slot)>>(lib.Symbol(name));
    if (*slot == nullptr) all = false;
  };
  bind(&f.get_file, "acl_get_file");
  bind(&f.set_file, "acl_set_file");
  bind(&f.free, "acl_free");
  bind(&f.dup, "acl_dup");
  bind(&f.calc_mask, "acl_calc_mask");
  bind(&f.valid, "acl_valid");
  bind(&f.get_entry, "acl_get_entry");
  bind(&f.get_tag_type, "acl_get_tag_type");
  bind(&f.get_qualifier, "acl_get_qualifier");
  bind(&f.create_entry, "acl_create_entry");
  bind(&f.delete_entry, "acl_delete_entry");
  bind(&f.set_tag_type, "acl_set_tag_type");
  bind(&f.set_qualifier, "acl_set_qualifier");
  bind(&f.get_permset, "acl_get_permset");
  bind(&f.set_permset, "acl_set_permset");
  bind(&f.clear_perms, "acl_clear_perms");
  bind(&f.add_perm, "acl_add_perm");
  bind(&f.get_perm, "acl_get_perm");
  if (!all) {
    *missing_function = true;
    return nullptr;
  }
  return self;
}

ChangeResult AccessListLibrary::Apply(const std::string& path, const Trustee& trustee,
                                      unsigned permissions, Change change) const {
  const Functions& f = impl_->f;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Fail(Step::kRead, errno, path);
  if (S_ISLNK(st.st_mode)) {
    // The path itself may be a link (such as an installation directory
    // reached through one); what lies below is walked without following.
    if (::stat(path.c_str(), &st) != 0) return Fail(Step::kRead, errno, path);
  }
  const bool directory = S_ISDIR(st.st_mode);
  ChangeResult top = ApplyOne(f, path, directory, trustee, permissions, change);
  if (!top.ok() || !directory) return top;

  namespace fs = std::filesystem;
  std::error_code ec;
  fs::recursive_directory_iterator it(path, fs::directory_options::none, ec);
  if (ec) return Fail(Step::kRead, ec.value(), path);
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return Fail(Step::kRead, ec.value(), path);
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return Fail(Step::kRead, ec.value(), it->path().string());
    if (fs::is_symlink(status)) continue;
    if (!fs::is_directory(status) && !fs::is_regular_file(status)) continue;
    ChangeResult r =
        ApplyOne(f, it->path().string(), fs::is_directory(status), trustee, permissions, change);
    if (!r.ok()) return r;
  }
  if (ec) return Fail(Step::kRead, ec.value(), path);
  return {};
}

}  // namespace pqtal::platform::acl
