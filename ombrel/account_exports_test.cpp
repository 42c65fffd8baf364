// The account exports against a scratch root: the machine's own account
// files never change.

#include <crypt.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ombrel/ombrel.h"
#include "ombrel/test_support.h"
#include "platform/accounts/accounts.h"
#include "platform/accounts/scratch_root.h"

namespace {

using pqtal::platform::accounts::MachineAccountFiles;
using pqtal::platform::accounts::ScratchRoot;

// An error buffer of the documented size followed by guard bytes.
struct ErrorBuffer {
  char bytes[OMBREL_ERROR_TEXT_SIZE + 32];
  ErrorBuffer() { std::memset(bytes, '#', sizeof bytes); bytes[0] = '\0'; }
  char* get() { return bytes; }
  std::string text() const { return bytes; }
  bool GuardIntact() const {
    for (size_t i = OMBREL_ERROR_TEXT_SIZE; i < sizeof bytes; ++i) {
      if (bytes[i] != '#') return false;
    }
    return true;
  }
};

using ombrel_test::CollectingList;

class AccountExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_before_ = MachineAccountFiles();
    setenv("OMBREL_ROOT", root_.path().c_str(), 1);
    unsetenv("OMBREL_ADMIN_GROUP");
    unsetenv("OMBREL_SERVICE_GROUP");
  }
  void TearDown() override {
    unsetenv("OMBREL_ROOT");
    unsetenv("OMBREL_ADMIN_GROUP");
    EXPECT_TRUE(MachineAccountFiles() == machine_before_) << "the machine's account files changed";
  }
  std::string Files() const {
    return root_.Read("etc/passwd") + root_.Read("etc/shadow") + root_.Read("etc/group") +
           root_.Read("etc/gshadow");
  }

  ScratchRoot root_;
  std::map<std::string, std::string> machine_before_;
};

TEST_F(AccountExportsTest, AddLocalUserRefusesBadNamesAndChangesNothing) {
  struct Case {
    std::string name;
    std::string password;
    const char* error;  // exact text
  } cases[] = {
      {"", "pw", "User name cannot be empty.\n"},
      {"   \t", "pw", "User name cannot be empty.\n"},
      {std::string(257, 'a'), "pw", "User name is too long.\n"},
      {std::string(256, 'a') + "   ", std::string(257, 'p'), "User password is too long.\n"},
      {".", "pw", "User name cannot consist solely of periods.\n"},
      {"...", "pw", "User name cannot consist solely of periods.\n"},
      {"[svc", "pw", "User name cannot contain the following characters \"/\\[]:;|=,+*?<>\n"},
      {"sv=c", "pw", "User name cannot contain the following characters \"/\\[]:;|=,+*?<>\n"},
      {"a\"b", "pw", "User name cannot contain the following characters \"/\\[]:;|=,+*?<>\n"},
      {"alice", "pw", "The user account already exists."},
  };
  const std::string before = Files();
  for (const Case& c : cases) {
    ErrorBuffer error;
    EXPECT_EQ(AddLocalUser(c.name.c_str(), c.password.c_str(), error.get()), 0) << c.name;
    EXPECT_EQ(error.text(), c.error) << c.name;
    EXPECT_TRUE(error.GuardIntact());
    EXPECT_EQ(Files(), before) << c.name;
  }
}

TEST_F(AccountExportsTest, AddLocalUserNullPointers) {
  ErrorBuffer error;
  EXPECT_EQ(AddLocalUser(nullptr, "pw", error.get()), 0);
  EXPECT_EQ(error.text(), "User name pointer is null.\n");
  EXPECT_EQ(AddLocalUser("svc", nullptr, error.get()), 0);
  EXPECT_EQ(error.text(), "User password pointer is null.\n");
  EXPECT_EQ(AddLocalUser("svc", "pw", nullptr), 0);
  EXPECT_EQ(root_.Read("etc/passwd").find("svc"), std::string::npos);
}

TEST_F(AccountExportsTest, AddLocalUserDropsTrailingBlanksAndJoinsAdministrators) {
  ErrorBuffer error;
  ASSERT_EQ(AddLocalUser("svcpq  ", "S3cret pw \t", error.get()), 1) << error.text();
  const std::string passwd = root_.Read("etc/passwd");
  EXPECT_NE(passwd.find("\nsvcpq:x:"), std::string::npos);
  EXPECT_EQ(passwd.find("svcpq "), std::string::npos);
  EXPECT_NE(root_.Read("etc/group").find("sudo:x:27:svcpq\n"), std::string::npos);
  // The stored hash is of the password without its trailing blanks.
  const std::string shadow = root_.Read("etc/shadow");
  const size_t at = shadow.find("svcpq:");
  ASSERT_NE(at, std::string::npos);
  const std::string hash = shadow.substr(at + 6, shadow.find(':', at + 6) - at - 6);
  ASSERT_EQ(hash.rfind("$y$", 0), 0u) << hash;
  crypt_data data{};
  EXPECT_STREQ(crypt_r("S3cret pw", hash.c_str(), &data), hash.c_str());
  EXPECT_EQ(shadow.find("S3cret"), std::string::npos);
}

TEST_F(AccountExportsTest, LongAndDottedNamesPassTheChecks) {
  // 256 characters and ".a" pass this library's checks; whatever the
  // system's tools then say, it is not one of those messages.
  for (const std::string& name : {std::string(256, 'b'), std::string(".a")}) {
    ErrorBuffer error;
    AddLocalUser(name.c_str(), "pw", error.get());
    EXPECT_NE(error.text(), "User name is too long.\n");
    EXPECT_NE(error.text(), "User name cannot consist solely of periods.\n");
    EXPECT_LE(error.text().size(), 198u);  // a long tool message is cut
    EXPECT_TRUE(error.GuardIntact());
  }
}

TEST_F(AccountExportsTest, PasswordWithALineBreakLeavesNothingBehind) {
  const std::string before = Files();
  ErrorBuffer error;
  EXPECT_EQ(AddLocalUser("svcnl", "pw\nroot:owned", error.get()), 0);
  EXPECT_EQ(error.text(), "chpasswd: a name or password cannot contain a line break\n");
  EXPECT_EQ(Files(), before);
}

TEST_F(AccountExportsTest, FailingGroupAddRemovesTheNewAccount) {
  setenv("OMBREL_ADMIN_GROUP", "nosuchadmins", 1);
  const std::string before = Files();
  ErrorBuffer error;
  EXPECT_EQ(AddLocalUser("svcgone", "pw", error.get()), 0);
  EXPECT_EQ(error.text(), "The local group specified by the groupname parameter does not exist.\n");
  EXPECT_EQ(Files(), before) << "the account was left behind";
}

TEST_F(AccountExportsTest, GroupMembersOnceInAscendingOrder) {
  root_.Write("etc/group",
              "root:x:0:\nsudo:x:27:zed,alice\nusers:x:100:bob\nadmins2:x:1600:alice\n");
  CollectingList list;
  list.entries.clear();  // the export appends; it does not empty the list
  ErrorBuffer error;
  ASSERT_EQ(GetLocalGroupsUserList(&list.box, error.get()), 1) << error.text();
  const std::string host = pqtal::platform::accounts::ShortHostName();
  EXPECT_EQ(list.entries,
            (std::vector<std::string>{host + "\\alice", host + "\\bob", host + "\\zed"}));
  // Without a group file: the enumeration error.
  setenv("OMBREL_ROOT", (root_.path() + "/none").c_str(), 1);
  EXPECT_EQ(GetLocalGroupsUserList(&list.box, error.get()), 0);
  EXPECT_EQ(error.text(), "Error on iterating Local Group. Error code: <2>.\n");
}

TEST_F(AccountExportsTest, DomainNameFromSambaElseDnsElseWorkgroup) {
  root_.Write("smb.conf", "[global]\n\tworkgroup = PELLOQ\n");
  setenv("OMBREL_SMB_CONF", (root_.path() + "/smb.conf").c_str(), 1);
  char name[OMBREL_DOMAIN_NAME_SIZE];
  ErrorBuffer error;
  ASSERT_EQ(GetLocalMachineDomainName(name, error.get()), 1);
  EXPECT_STREQ(name, "PELLOQ");
  setenv("OMBREL_SMB_CONF", (root_.path() + "/none.conf").c_str(), 1);
  ASSERT_EQ(GetLocalMachineDomainName(name, error.get()), 1);
  EXPECT_GT(std::strlen(name), 0u);
  EXPECT_EQ(GetLocalMachineDomainName(nullptr, error.get()), 0);
  unsetenv("OMBREL_SMB_CONF");
}

TEST_F(AccountExportsTest, GrantServiceLogonRightMakesTheServiceGroupMember) {
  struct Case {
    const char* account;
    int result;
    const char* error;
  } cases[] = {
      {"alice", 1, ""},
      {"MACHINE\\alice", 1, ""},  // looked up by the user part
      {"alice", 1, ""},           // granting twice is fine
      {"nobodyhere", 0, "No mapping between account names and security IDs was done.\n"},
      {"MACHINE\\", 0, "No mapping between account names and security IDs was done.\n"},
  };
  for (const Case& c : cases) {
    ErrorBuffer error;
    EXPECT_EQ(GrantServiceLogonRight(c.account, error.get()), c.result) << c.account;
    EXPECT_EQ(error.text(), c.error) << c.account;
  }
  const std::string group = root_.Read("etc/group");
  EXPECT_NE(group.find("\npqtal:x:"), std::string::npos) << group;
  EXPECT_NE(group.find(":alice\n", group.find("\npqtal:x:")), std::string::npos) << group;

  setenv("OMBREL_SERVICE_GROUP", "svcrun", 1);
  ErrorBuffer error;
  EXPECT_EQ(GrantServiceLogonRight("alice", error.get()), 1) << error.text();
  EXPECT_NE(root_.Read("etc/group").find("\nsvcrun:x:"), std::string::npos);
  EXPECT_EQ(GrantServiceLogonRight(nullptr, error.get()), 0);
  EXPECT_EQ(error.text(), "GrantServiceLogonRight() - Unknown exception.\n");
}

}  // namespace
