// POSIX access lists (libacl, loaded at call time and unloaded with the
// AccessListLibrary object): give a user, a group or "everybody else"
// rights on a file or a directory tree.
//
// A change applies to the path's access list and, for a directory, to its
// default list (what new files and sub-directories inherit) and to every
// file and directory already below it; symbolic links are not followed.
// The mask entry is recomputed after each change. POSIX lists have no deny
// entries: denying gives the trustee an entry without permissions, which
// takes away what the group or "other" entries would give it.

#ifndef PQTAL_PLATFORM_ACL_ACCESS_LIST_H_
#define PQTAL_PLATFORM_ACL_ACCESS_LIST_H_

#include <memory>
#include <optional>
#include <string>

namespace pqtal::platform::acl {

enum class TrusteeKind { kUser, kGroup, kOther };

struct Trustee {
  TrusteeKind kind = TrusteeKind::kOther;
  unsigned id = 0;  // uid or gid; unused for kOther
};

// Permission bits.
inline constexpr unsigned kRead = 4, kWrite = 2, kExecute = 1;

enum class Change {
  kGrant,   // add the permissions to those the trustee has
  kSet,     // replace the trustee's permissions
  kDeny,    // an entry without permissions
  kRevoke,  // remove the trustee's entry ("other" keeps no permissions)
};

// Where a change failed, with the errno.
enum class Step { kNone, kRead, kModify, kWrite };
struct ChangeResult {
  Step failed = Step::kNone;
  int error = 0;
  std::string path;  // the object that failed
  bool ok() const { return failed == Step::kNone; }
};

// Looks a name up through the system's user and group databases, users
// first. A name "DOMAIN\name" is looked up by the part after the backslash.
std::optional<Trustee> LookupTrustee(const std::string& name);
// The group of that name.
std::optional<Trustee> LookupGroup(const std::string& name);

class AccessListLibrary {
 public:
  // Loads `library` (default libacl.so.1) and its functions. On failure
  // *missing_function tells whether the library loaded but lacks one.
  static std::unique_ptr<AccessListLibrary> Load(const std::string& library,
                                                 bool* missing_function);
  ~AccessListLibrary();

  ChangeResult Apply(const std::string& path, const Trustee& trustee, unsigned permissions,
                     Change change) const;

  struct Functions;

 private:
  AccessListLibrary();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pqtal::platform::acl

#endif  // PQTAL_PLATFORM_ACL_ACCESS_LIST_H_
