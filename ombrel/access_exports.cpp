// SetAccessRights and SetAccessRightsSID: give a user or group rights on a
// file or directory tree through POSIX access lists (libacl, loaded at call
// time). Full control and read-write-execute are rwx, read-and-execute is
// r-x. Grant adds, Set replaces, Revoke removes the trustee's entry, Deny
// gives it an entry without permissions (POSIX lists have no deny entries).
// A directory passes the change on to what is below it and, through its
// default list, to what is created in it later.

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "common/string/ascii_case.h"
#include "ombrel/ombrel.h"
#include "ombrel/support.h"
#include "platform/acl/access_list.h"

namespace acl = pqtal::platform::acl;

namespace {

constexpr int kModuleNotFound = 126;
constexpr int kProcedureNotFound = 127;
constexpr int kNoneMapped = 1332;

int WindowsCode(int error) {
  switch (error) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM:
    case EROFS: return 5;
    case ENOMEM: return 8;
    case ENOTSUP: return 50;
    case EINVAL: return 87;
    default: return error;
  }
}

std::string ErrText(int code, const char* what) {
  return "err: " + std::to_string(code) + ", " + what;
}

std::string AclLibrarySetting() {
  const char* value = std::getenv("OMBREL_ACL_LIBRARY");
  return value != nullptr && value[0] != '\0' ? value : "libacl.so.1";
}

// The common steps; `trustee` is looked up after the arguments are checked.
template <typename LookupTrustee>
int32_t ChangeAccess(const char* path, const char* trusteeText, const char* mode,
                     const char* rights, char* errorText, LookupTrustee lookup,
                     const char* unresolved) {
  bool missing_function = false;
  const std::unique_ptr<acl::AccessListLibrary> library =
      acl::AccessListLibrary::Load(AclLibrarySetting(), &missing_function);
  if (library == nullptr) {
    ombrel::SetErrorText(
        errorText, missing_function
                       ? ErrText(kProcedureNotFound,
                                 "at least one of the functions does not exist, GetProcAddress failed") +
                             "\n"
                       : ErrText(kModuleNotFound, "LoadLibrary() for advapi32.dll failed") + "\n");
    return 0;
  }
  if (path == nullptr || trusteeText == nullptr || mode == nullptr || rights == nullptr) {
    ombrel::SetErrorText(errorText, "invalid parameter");
    return 0;
  }
  using BvkStd::EqualsIgnoringAsciiCase;
  acl::Change change;
  if (EqualsIgnoringAsciiCase(mode, "Grant")) {
    change = acl::Change::kGrant;
  } else if (EqualsIgnoringAsciiCase(mode, "Set")) {
    change = acl::Change::kSet;
  } else if (EqualsIgnoringAsciiCase(mode, "Deny")) {
    change = acl::Change::kDeny;
  } else if (EqualsIgnoringAsciiCase(mode, "Revoke")) {
    change = acl::Change::kRevoke;
  } else {
    ombrel::SetErrorText(errorText, "invalid parameter");
    return 0;
  }
  unsigned permissions;
  if (EqualsIgnoringAsciiCase(rights, "F") || EqualsIgnoringAsciiCase(rights, "RWX")) {
    permissions = acl::kRead | acl::kWrite | acl::kExecute;
  } else if (EqualsIgnoringAsciiCase(rights, "RX")) {
    permissions = acl::kRead | acl::kExecute;
  } else {
    ombrel::SetErrorText(errorText, "invalid parameter");
    return 0;
  }
  std::optional<acl::Trustee> trustee;
  if (!lookup(trusteeText, &trustee)) {
    ombrel::SetErrorText(errorText, "invalid parameter");
    return 0;
  }
  if (!trustee) {
    // The name does not resolve: no entry can be built for it.
    ombrel::SetErrorText(errorText, ErrText(kNoneMapped, unresolved));
    return 0;
  }
  const acl::ChangeResult r = library->Apply(path, *trustee, permissions, change);
  switch (r.failed) {
    case acl::Step::kNone: return 1;
    case acl::Step::kRead:
      ombrel::SetErrorText(errorText, ErrText(WindowsCode(r.error), "GetNamedSecurityInfo() failed"));
      break;
    case acl::Step::kModify:
      ombrel::SetErrorText(errorText, ErrText(WindowsCode(r.error), "SetEntriesInAcl() failed"));
      break;
    case acl::Step::kWrite:
      ombrel::SetErrorText(errorText, ErrText(WindowsCode(r.error), "SetNamedSecurityInfo() failed"));
      break;
  }
  ombrel::Debug(ErrText(WindowsCode(r.error), r.path.c_str()) + "\n");
  return 0;
}

}  // namespace

extern "C" {

int32_t SetAccessRights(const char* path, const char* trusteeName, const char* mode,
                        const char* rights, char* errorText) {
  try {
    ombrel::ApplyCodePageSetting();
    return ChangeAccess(path, trusteeName, mode, rights, errorText,
                        [](const char* name, std::optional<acl::Trustee>* trustee) {
                          *trustee = acl::LookupTrustee(name);
                          return true;
                        },
                        "SetEntriesInAcl() failed");
  } catch (...) {
    ombrel::SetErrorText(errorText, ErrText(WindowsCode(errno), "SetAccessRights() - Unknown exception"));
    return 0;
  }
}

// The well-known groups: "Everyone" is the "other" entry, "Users" the group
// users, "Admins" the administrators group (OMBREL_ADMIN_GROUP).
int32_t SetAccessRightsSID(const char* path, const char* group, const char* mode,
                           const char* rights, char* errorText) {
  try {
    ombrel::ApplyCodePageSetting();
    return ChangeAccess(path, group, mode, rights, errorText,
                        [](const char* keyword, std::optional<acl::Trustee>* trustee) {
                          using BvkStd::EqualsIgnoringAsciiCase;
                          if (EqualsIgnoringAsciiCase(keyword, "Everyone")) {
                            *trustee = acl::Trustee{acl::TrusteeKind::kOther, 0};
                          } else if (EqualsIgnoringAsciiCase(keyword, "Users")) {
                            *trustee = acl::LookupGroup("users");
                          } else if (EqualsIgnoringAsciiCase(keyword, "Admins")) {
                            *trustee = acl::LookupGroup(ombrel::AdminGroupSetting());
                          } else {
                            return false;
                          }
                          return true;
                        },
                        "AllocateAndInitializeSid() failed");
  } catch (...) {
    ombrel::SetErrorText(errorText, ErrText(WindowsCode(errno), "SetAccessRights() - Unknown exception"));
    return 0;
  }
}

}  // extern "C"
