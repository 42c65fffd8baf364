// Accounts, groups and the service right: the service account and its
// administrators-group membership, the list of local group members, the
// machine's workgroup or domain, and the right to run the suite's services
// (membership in the service group).
//
// All of it goes through shadow's tools and the group and password files
// under the root setting (OMBREL_ROOT), so tests work on a scratch root.

#include <cerrno>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>

#include "common/string/bwstring.h"
#include "ombrel/ombrel.h"
#include "ombrel/support.h"
#include "platform/accounts/accounts.h"

namespace accounts = pqtal::platform::accounts;

namespace {

constexpr int kAccessDenied = 5;
constexpr int kGroupExists = 2223;
constexpr int kUserExists = 2224;
constexpr int kNotPrimary = 2226;
constexpr int kPasswordTooShort = 2245;
constexpr int kInvalidComputer = 2351;
constexpr int kUserNotFound = 2221;

const char kForbiddenNameCharacters[] = "\"/\\[]:;|=,+*?<>";

// The text that stands for a system message: what the tool said.
std::string ToolMessage(const accounts::ToolResult& r) { return r.Message() + "\n"; }

// The network-management code a useradd exit status stands for; the exit
// status itself when none applies.
int UserAddCode(const accounts::ToolResult& r) {
  if (r.run.exit_code == accounts::kToolUserExists) return kUserExists;
  if (r.run.exit_code == accounts::kToolCannotUpdateFile) return kAccessDenied;
  return r.run.exit_code;
}

std::string UserAddMessage(int code, const accounts::ToolResult& r) {
  switch (code) {
    case kAccessDenied: return "The user does not have access to the requested information.";
    case kGroupExists: return "The group already exists.";
    case kUserExists: return "The user account already exists.";
    case kNotPrimary:
      return "The operation is allowed only on the primary domain controller of the domain.";
    case kPasswordTooShort:
      return "The password is shorter than required. (The password could also be too long, be too "
             "recent in its change history, not have enough unique characters, or not meet another "
             "password policy requirement.)";
    case kInvalidComputer: return "The computer name is invalid.";
    default: return ToolMessage(r);
  }
}

int MapErrno(int error) {
  switch (error) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM: return kAccessDenied;
    default: return error;
  }
}

bool GroupExists(const std::string& root, const std::string& group, int* error) {
  std::vector<accounts::GroupEntry> groups;
  if (!accounts::ReadGroups(root, &groups, error)) return false;
  for (const accounts::GroupEntry& g : groups) {
    if (g.name == group) return true;
  }
  return false;
}

// Adds userName to groupName under the root; 1 on success, 0 with the
// message in errorText.
int AddToGroup(const std::string& root, const char* userName, const char* groupName,
               char* errorText) {
  if (userName == nullptr) {
    ombrel::Report(errorText, "User name pointer is null.\n");
    return 0;
  }
  if (groupName == nullptr) {
    ombrel::Report(errorText, "Group name pointer is null.\n");
    return 0;
  }
  const std::string user = ombrel::TrimmedAnsi(userName);
  const std::string group = ombrel::TrimmedAnsi(groupName);
  if (user.empty()) {
    ombrel::Report(errorText, "User name cannot be empty.\n");
    return 0;
  }
  if (group.empty()) {
    ombrel::Report(errorText, "Group name cannot be empty.\n");
    return 0;
  }
  int error = 0;
  const bool group_exists = GroupExists(root, group, &error);
  if (error != 0 && MapErrno(error) == kAccessDenied) {
    ombrel::Report(errorText, "The user does not have access to the requested information.\n");
    return 0;
  }
  if (!group_exists) {
    ombrel::Report(errorText, "The local group specified by the groupname parameter does not exist.\n");
    return 0;
  }
  const accounts::ToolResult r = accounts::AddToGroup(root, user, group);
  if (!r.found) {
    ombrel::Report(errorText, "Error finding NetLocalGroupAddMembers function.\n");
    return 0;
  }
  if (r.ok()) return 1;
  switch (r.run.exit_code) {
    case accounts::kToolCannotUpdateFile:
      ombrel::Report(errorText, "The user does not have access to the requested information.\n");
      break;
    case accounts::kToolNoSuchUserOrGroup:
      ombrel::Report(errorText,
                     "One or more of the members specified do not exist. Therefore, no new members "
                     "were added.\n");
      break;
    default:
      ombrel::Report(errorText, ToolMessage(r));
  }
  return 0;
}

void ReportDeleteFailure(const accounts::ToolResult& r) {
  if (!r.found) {
    ombrel::Debug("Error finding NetUserDel function.\n");
    return;
  }
  const int code = r.run.exit_code == accounts::kToolNoSuchUserOrGroup ? kUserNotFound
                   : r.run.exit_code == accounts::kToolCannotUpdateFile ? kAccessDenied
                                                                        : r.run.exit_code;
  ombrel::Debug("Error deleting user.  Error code = <" + std::to_string(code) + ">.\n");
  switch (code) {
    case kNotPrimary:
      ombrel::Debug("The operation is allowed only on the primary domain controller of the domain.\n");
      break;
    case kAccessDenied:
      ombrel::Debug("The user does not have access to the requested information.\n");
      break;
    case kUserNotFound: ombrel::Debug("The user name could not be found.\n"); break;
    case kInvalidComputer: ombrel::Debug("The computer name is invalid.\n"); break;
    default: ombrel::Debug(ToolMessage(r));
  }
}

int AddLocalUserImpl(const char* userName, const char* password, char* errorText) {
  if (userName == nullptr) {
    ombrel::Report(errorText, "User name pointer is null.\n");
    return 0;
  }
  if (password == nullptr) {
    ombrel::Report(errorText, "User password pointer is null.\n");
    return 0;
  }
  if (errorText == nullptr) {
    ombrel::Debug("Error string pointer is null.\n");
    return 0;
  }
  BvkStd::BWString name(userName, BvkStd::BWString::kAnsi);
  BvkStd::BWString secret(password, BvkStd::BWString::kAnsi);
  name.TrimRight();
  secret.TrimRight();
  if (name.empty()) {
    ombrel::Report(errorText, "User name cannot be empty.\n");
    return 0;
  }
  if (name.size() > 256) {
    ombrel::Report(errorText, "User name is too long.\n");
    return 0;
  }
  if (secret.size() > 256) {
    ombrel::Report(errorText, "User password is too long.\n");
    return 0;
  }
  if (name.find_first_not_of(u'.') == std::u16string::npos) {
    ombrel::Report(errorText, "User name cannot consist solely of periods.\n");
    return 0;
  }
  for (const char* c = kForbiddenNameCharacters; *c != '\0'; ++c) {
    if (name.find(static_cast<char16_t>(*c)) != std::u16string::npos) {
      ombrel::Report(errorText,
                     "User name cannot contain the following characters \"/\\[]:;|=,+*?<>\n");
      return 0;
    }
  }

  const std::string root = ombrel::RootSetting();
  const std::string user = name.Narrow();
  accounts::ToolResult added = accounts::AddUser(root, user, "users");
  if (!added.found) {
    ombrel::Report(errorText, "Error finding NetUserAdd function.\n");
    return 0;
  }
  if (!added.ok()) {
    const int code = UserAddCode(added);
    ombrel::Debug("Error adding user.  Error code = <" + std::to_string(code) + ">.\n");
    ombrel::SetErrorText(errorText, UserAddMessage(code, added));
    return 0;
  }

  // The password is set by a second tool; an account without it is not
  // what was asked for and is removed again.
  std::string clear = secret.Narrow();
  const accounts::ToolResult password_set = accounts::SetPassword(root, user, clear);
  volatile char* wipe = clear.data();
  for (size_t i = 0; i < clear.size(); ++i) wipe[i] = 0;
  if (!password_set.ok()) {
    const int code = password_set.found ? password_set.run.exit_code : 127;
    ombrel::Debug("Error adding user.  Error code = <" + std::to_string(code) + ">.\n");
    ombrel::SetErrorText(errorText, ToolMessage(password_set));
    const accounts::ToolResult deleted = accounts::DeleteUser(root, user);
    if (!deleted.ok()) ReportDeleteFailure(deleted);
    return 0;
  }

  const std::string admins = ombrel::AdminGroupSetting();
  if (AddToGroup(root, user.c_str(), admins.c_str(), errorText) == 1) return 1;
  // errorText keeps the group message.
  const accounts::ToolResult deleted = accounts::DeleteUser(root, user);
  if (!deleted.ok()) ReportDeleteFailure(deleted);
  return 0;
}

int GetLocalGroupsMembers(std::map<std::string, bool>* names, char* errorText) {
  std::vector<accounts::GroupEntry> groups;
  int error = 0;
  if (!accounts::ReadGroups(ombrel::RootSetting(), &groups, &error)) {
    ombrel::Report(errorText, "Error on iterating Local Group. Error code: <" +
                                  std::to_string(MapErrno(error)) + ">.\n");
    return 0;
  }
  const std::string domain = accounts::ShortHostName();
  for (const accounts::GroupEntry& g : groups) {
    ombrel::Debug("Local Group: -- " + g.name + "\n");
    for (const std::string& member : g.members) {
      const std::string qualified = domain + "\\" + member;
      (*names)[qualified] = true;
      ombrel::Debug("\tmember: -- " + qualified + "\n");
    }
  }
  return 1;
}

}  // namespace

extern "C" {

int32_t AddLocalUser(const char* userName, const char* password, char* errorText) {
  try {
    ombrel::ApplyCodePageSetting();
    return AddLocalUserImpl(userName, password, errorText);
  } catch (...) {
    ombrel::Report(errorText, "AddLocalUser() - Unknown exception.\n");
    return 0;
  }
}

int32_t GetLocalGroupsUserList(OmbrelComboBox* comboBox, char* errorText) {
  try {
    ombrel::ApplyCodePageSetting();
    std::map<std::string, bool> names;
    try {
      if (GetLocalGroupsMembers(&names, errorText) == 0) return 0;
    } catch (...) {
      ombrel::Report(errorText, "GetLocalGroupsMembers() - Unknown exception.\n");
      return 0;
    }
    for (const auto& entry : names) {
      const std::string name = entry.first.substr(0, 259);
      ombrel::Debug(name + "\n");
      if (comboBox != nullptr && comboBox->addString != nullptr) {
        comboBox->addString(comboBox->context, name.c_str());
      }
    }
    return 1;
  } catch (...) {
    ombrel::Report(errorText, "GetLocalGroupsUserList() - Unknown exception.\n");
    return 0;
  }
}

// The workgroup of the Samba configuration when Samba is configured, else
// the host's DNS domain, else "WORKGROUP".
int32_t GetLocalMachineDomainName(char* domainName, char* errorText) {
  try {
    ombrel::ApplyCodePageSetting();
    if (domainName == nullptr) {
      ombrel::Report(errorText, "GetLocalMachineDomainName() - Unknown exception.\n");
      return 0;
    }
    std::string name = accounts::SambaWorkgroup(ombrel::SmbConfSetting());
    if (name.empty()) name = accounts::DnsDomainName();
    if (name.empty()) name = "WORKGROUP";
    ombrel::CopyOut(domainName, OMBREL_DOMAIN_NAME_SIZE, name);
    ombrel::Debug(std::string(domainName) + "\n");
    return 1;
  } catch (...) {
    ombrel::Report(errorText, "GetLocalMachineDomainName() - Unknown exception.\n");
    return 0;
  }
}

// The right to run the suite's services is membership in the service group
// (OMBREL_SERVICE_GROUP), which is created when it is missing.
int32_t GrantServiceLogonRight(const char* accountName, char* errorText) {
  try {
    ombrel::ApplyCodePageSetting();
    ombrel::Debug("GrantServiceLogonRight() - Begin.\n");
    if (accountName == nullptr) throw std::invalid_argument("null account name");
    const std::string root = ombrel::RootSetting();
    const std::string group = ombrel::ServiceGroupSetting();

    // Open the policy: the service group must exist.
    ombrel::Debug("OpenPolicy() - Begin.\n");
    int error = 0;
    if (!GroupExists(root, group, &error)) {
      if (error != 0) {
        const std::string text = "Error on iterating Local Group. Error code: <" +
                                 std::to_string(MapErrno(error)) + ">.\n";
        ombrel::Report(errorText, text);
        return 0;
      }
      const accounts::ToolResult created = accounts::AddGroup(root, group);
      if (!created.found) {
        ombrel::Report(errorText, "Error finding LsaOpenPolicy function.\n");
        return 0;
      }
      if (!created.ok()) {
        ombrel::Report(errorText, ToolMessage(created));
        return 0;
      }
    }
    ombrel::Debug("OpenPolicy() - End.\n");

    std::string name = accountName;
    const size_t backslash = name.find('\\');
    if (backslash != std::string::npos) {
      name.erase(0, backslash + 1);
    } else {
      ombrel::Debug("GrantServiceLogonRight() - System Name is NULL.\n");
    }
    ombrel::Debug(name + "\n");

    ombrel::Debug("GetAccountSid() - Begin.\n");
    const bool found = accounts::UserExists(root, name, &error);
    std::string stored;
    if (!found) {
      ombrel::Debug("GetAccountSid() - !(*funcLookupAccountNamePtr)().\n");
      stored = error != 0 ? "Error on iterating Local Group. Error code: <" +
                                std::to_string(MapErrno(error)) + ">.\n"
                          : "No mapping between account names and security IDs was done.\n";
      ombrel::Debug(stored);
    }
    ombrel::Debug("GetAccountSid() - End.\n");
    if (!found) {
      ombrel::SetErrorText(errorText,
                           stored.empty() ? "Could not obtain SID of the user/group\n" : stored);
      return 0;
    }

    ombrel::Debug("SetPrivilegeOnAccount() - Begin.\n");
    const accounts::ToolResult granted = accounts::AddToGroup(root, name, group);
    if (!granted.found) {
      ombrel::Report(errorText, "Error finding LsaAddAccountRights function.\n");
      return 0;
    }
    if (!granted.ok()) {
      ombrel::Report(errorText, ToolMessage(granted));
      return 0;
    }
    ombrel::Debug("SetPrivilegeOnAccount() - End.\n");
    ombrel::Debug("GrantServiceLogonRight() - End.\n");
    return 1;
  } catch (...) {
    ombrel::Report(errorText, "GrantServiceLogonRight() - Unknown exception.\n");
    return 0;
  }
}

}  // extern "C"
