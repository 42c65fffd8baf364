// For tests: a scratch root with its own etc/passwd, group, shadow, gshadow
// and login.defs, for shadow's tools run with --prefix, and a snapshot of
// the machine's own account files to show they did not change.

#ifndef PQTAL_PLATFORM_ACCOUNTS_SCRATCH_ROOT_H_
#define PQTAL_PLATFORM_ACCOUNTS_SCRATCH_ROOT_H_

#include <map>
#include <string>

namespace pqtal::platform::accounts {

class ScratchRoot {
 public:
  // Creates the root under $TMPDIR (or /tmp) with the groups root, sudo,
  // users and admins2 (admins2 has the member "alice"), and the users root
  // and alice.
  ScratchRoot();
  ScratchRoot(const ScratchRoot&) = delete;
  ScratchRoot& operator=(const ScratchRoot&) = delete;
  ~ScratchRoot();

  const std::string& path() const { return path_; }
  // The text of a file under the root ("etc/passwd").
  std::string Read(const std::string& relative) const;
  void Write(const std::string& relative, const std::string& text) const;

 private:
  std::string path_;
};

// The contents of the machine's own account files, to compare before and
// after a test.
std::map<std::string, std::string> MachineAccountFiles();

}  // namespace pqtal::platform::accounts

#endif  // PQTAL_PLATFORM_ACCOUNTS_SCRATCH_ROOT_H_
