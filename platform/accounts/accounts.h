// Local accounts and groups under a root directory: shadow's tools
// (useradd, usermod, userdel, groupadd, chpasswd) run with an argument
// vector, and the root's etc/passwd and etc/group read directly, so that a
// scratch root never touches the machine's own files. A root of "/" (or
// empty) is the machine itself.
//
// Passwords reach chpasswd on its standard input only; they never appear in
// an argument vector or the environment.

#ifndef PQTAL_PLATFORM_ACCOUNTS_ACCOUNTS_H_
#define PQTAL_PLATFORM_ACCOUNTS_ACCOUNTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/process/run_program.h"

namespace pqtal::platform::accounts {

// The outcome of one tool run.
struct ToolResult {
  bool found = false;  // the tool exists
  ProgramResult run;
  bool ok() const { return found && run.started && run.exit_code == 0; }
  // The last non-empty line the tool wrote to standard error, or a
  // description of why it did not run.
  std::string Message() const;
};

// Exit codes of useradd, usermod and userdel that callers tell apart.
inline constexpr int kToolBadArgument = 3;
inline constexpr int kToolNoSuchUserOrGroup = 6;
inline constexpr int kToolUserExists = 9;
inline constexpr int kToolCannotUpdateFile = 1;

// useradd: a new account without home directory, with `primary_group` as
// its primary group (no group of its own).
ToolResult AddUser(const std::string& root, const std::string& name,
                   const std::string& primary_group);
// chpasswd: sets the password (hashed with yescrypt by chpasswd).
ToolResult SetPassword(const std::string& root, const std::string& name, std::string_view password);
// usermod -a -G: adds the account to a supplementary group.
ToolResult AddToGroup(const std::string& root, const std::string& name, const std::string& group);
// userdel: removes the account.
ToolResult DeleteUser(const std::string& root, const std::string& name);
// groupadd -r: creates a system group.
ToolResult AddGroup(const std::string& root, const std::string& group);

struct GroupEntry {
  std::string name;
  std::vector<std::string> members;
};

// The groups of the root's etc/group in file order. False with errno in
// *error when the file cannot be read.
bool ReadGroups(const std::string& root, std::vector<GroupEntry>* groups, int* error);

// True when the root's etc/passwd has the account (false also when the file
// cannot be read; *error is then its errno, else 0).
bool UserExists(const std::string& root, const std::string& name, int* error);

// The machine's host name up to its first dot.
std::string ShortHostName();

// The workgroup a Samba configuration file gives (Samba's default
// "WORKGROUP" when the file does not set it); empty when the file is
// missing or Samba's testparm is not installed.
std::string SambaWorkgroup(const std::string& smb_conf);

// The DNS domain of this host (its canonical name after the first dot);
// empty when there is none.
std::string DnsDomainName();

}  // namespace pqtal::platform::accounts

#endif  // PQTAL_PLATFORM_ACCOUNTS_ACCOUNTS_H_
