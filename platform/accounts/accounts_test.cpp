// Shadow's tools against a scratch root: the machine's own account files
// never change.

#include "platform/accounts/accounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/accounts/scratch_root.h"

namespace pqtal::platform::accounts {
namespace {

class AccountsTest : public ::testing::Test {
 protected:
  void SetUp() override { before_ = MachineAccountFiles(); }
  void TearDown() override { EXPECT_TRUE(MachineAccountFiles() == before_); }

  ScratchRoot root_;
  std::map<std::string, std::string> before_;
};

TEST_F(AccountsTest, AddSetPasswordGroupAndDelete) {
  ToolResult r = AddUser(root_.path(), "svc1", "users");
  ASSERT_TRUE(r.ok()) << r.Message();
  EXPECT_NE(root_.Read("etc/passwd").find("svc1:x:"), std::string::npos);
  int error = 0;
  EXPECT_TRUE(UserExists(root_.path(), "svc1", &error));

  r = SetPassword(root_.path(), "svc1", "pa ss:w;rd");
  ASSERT_TRUE(r.ok()) << r.Message();
  const std::string shadow = root_.Read("etc/shadow");
  EXPECT_NE(shadow.find("svc1:$y$"), std::string::npos);
  EXPECT_EQ(shadow.find("pa ss"), std::string::npos);

  r = AddToGroup(root_.path(), "svc1", "sudo");
  ASSERT_TRUE(r.ok()) << r.Message();
  std::vector<GroupEntry> groups;
  ASSERT_TRUE(ReadGroups(root_.path(), &groups, &error));
  auto sudo = std::find_if(groups.begin(), groups.end(), [](const GroupEntry& g) { return g.name == "sudo"; });
  ASSERT_NE(sudo, groups.end());
  EXPECT_EQ(sudo->members, std::vector<std::string>{"svc1"});

  r = AddUser(root_.path(), "svc1", "users");
  EXPECT_EQ(r.run.exit_code, kToolUserExists);
  r = AddToGroup(root_.path(), "svc1", "nosuchgroup");
  EXPECT_EQ(r.run.exit_code, kToolNoSuchUserOrGroup);
  EXPECT_FALSE(r.Message().empty());

  // A line break cannot smuggle a second "name:password" line in.
  const std::string shadow_before = root_.Read("etc/shadow");
  r = SetPassword(root_.path(), "svc1", "x\nroot:owned");
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.Message(), "chpasswd: a name or password cannot contain a line break");
  EXPECT_EQ(root_.Read("etc/shadow"), shadow_before);

  r = DeleteUser(root_.path(), "svc1");
  ASSERT_TRUE(r.ok()) << r.Message();
  EXPECT_FALSE(UserExists(root_.path(), "svc1", &error));
  EXPECT_EQ(root_.Read("etc/group").find("svc1"), std::string::npos);
}

TEST_F(AccountsTest, GroupsAndMissingFiles) {
  ToolResult r = AddGroup(root_.path(), "pqtal");
  ASSERT_TRUE(r.ok()) << r.Message();
  std::vector<GroupEntry> groups;
  int error = 0;
  ASSERT_TRUE(ReadGroups(root_.path(), &groups, &error));
  std::vector<std::string> names;
  for (const GroupEntry& g : groups) names.push_back(g.name);
  EXPECT_EQ(names, (std::vector<std::string>{"root", "sudo", "users", "admins2", "pqtal"}));
  EXPECT_EQ(groups[3].members, std::vector<std::string>{"alice"});

  groups.clear();
  EXPECT_FALSE(ReadGroups(root_.path() + "/missing", &groups, &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(UserExists(root_.path() + "/missing", "root", &error));
  EXPECT_EQ(error, ENOENT);
}

TEST_F(AccountsTest, NamesOfTheMachine) {
  EXPECT_FALSE(ShortHostName().empty());
  EXPECT_EQ(ShortHostName().find('.'), std::string::npos);
  root_.Write("smb.conf", "[global]\n   workgroup = PELLOQ\n   server string = x\n[homes]\nworkgroup = NO\n");
  EXPECT_EQ(SambaWorkgroup(root_.path() + "/smb.conf"), "PELLOQ");
  root_.Write("smb2.conf", "[global]\nserver string = x\n");
  EXPECT_EQ(SambaWorkgroup(root_.path() + "/smb2.conf"), "WORKGROUP");
  EXPECT_EQ(SambaWorkgroup(root_.path() + "/none.conf"), "");
  const std::string domain = DnsDomainName();
  EXPECT_EQ(domain.find(' '), std::string::npos);
}

}  // namespace
}  // namespace pqtal::platform::accounts
