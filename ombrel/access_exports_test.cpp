// SetAccessRights and SetAccessRightsSID on scratch trees, checked with
// getfacl.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ombrel/ombrel.h"
#include "ombrel/test_support.h"
#include "platform/acl/getfacl_test_util.h"

namespace {

using pqtal::platform::acl::Getfacl;

class AccessExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pqtal-ombrel-acl-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::create_directories(dir_ + "/tree/sub");
    std::ofstream(dir_ + "/tree/sub/existing.txt") << "x";
    unsetenv("OMBREL_ACL_LIBRARY");
    unsetenv("OMBREL_ADMIN_GROUP");
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    unsetenv("OMBREL_ACL_LIBRARY");
    unsetenv("OMBREL_ADMIN_GROUP");
  }
  std::string Tree() const { return dir_ + "/tree"; }
  std::string dir_;
  char error_[OMBREL_ERROR_TEXT_SIZE] = "";
};

TEST_F(AccessExportsTest, ModesAndRightsReachTheTreeAndNewFiles) {
  struct Case {
    const char* before_mode;  // a change made first, or null
    const char* before_rights;
    const char* mode;
    const char* rights;
    const char* entry;  // expected entry for nobody, or "" for none
  } cases[] = {
      {nullptr, nullptr, "Grant", "F", "user:nobody:rwx"},
      {nullptr, nullptr, "Grant", "RX", "user:nobody:r-x"},
      {nullptr, nullptr, "Grant", "RWX", "user:nobody:rwx"},
      {nullptr, nullptr, "grant", "rx", "user:nobody:r-x"},  // letter case is ignored
      {"Grant", "RX", "Grant", "RWX", "user:nobody:rwx"},
      {"Grant", "RWX", "Set", "RX", "user:nobody:r-x"},
      {nullptr, nullptr, "Set", "F", "user:nobody:rwx"},
      {"Grant", "F", "Deny", "F", "user:nobody:---"},
      {nullptr, nullptr, "Deny", "RX", "user:nobody:---"},
      {"Grant", "RX", "Revoke", "RX", ""},
      {nullptr, nullptr, "Revoke", "F", ""},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(Tree());
    std::filesystem::create_directories(Tree() + "/sub");
    std::ofstream(Tree() + "/sub/existing.txt") << "x";
    const std::string label = std::string(c.before_mode ? c.before_mode : "-") + " then " + c.mode +
                              " " + c.rights;
    if (c.before_mode != nullptr) {
      ASSERT_EQ(SetAccessRights(Tree().c_str(), "nobody", c.before_mode, c.before_rights, error_), 1)
          << error_;
    }
    ASSERT_EQ(SetAccessRights(Tree().c_str(), "nobody", c.mode, c.rights, error_), 1)
        << label << ": " << error_;
    std::ofstream(Tree() + "/sub/new.txt") << "created afterwards";
    for (const std::string& path : {Tree(), Tree() + "/sub", Tree() + "/sub/existing.txt",
                                    Tree() + "/sub/new.txt"}) {
      const std::string acl = Getfacl(path);
      if (c.entry[0] == '\0') {
        EXPECT_EQ(acl.find("nobody"), std::string::npos) << label << " " << path << "\n" << acl;
      } else {
        EXPECT_TRUE(pqtal::platform::acl::HasAclLine(acl, c.entry)) << label << " " << path << "\n" << acl;
      }
    }
    const std::string top = Getfacl(Tree());
    if (c.entry[0] != '\0') {
      EXPECT_TRUE(pqtal::platform::acl::HasAclLine(top, std::string("default:") + c.entry)) << label << "\n" << top;
      EXPECT_TRUE(top.find("\nmask::") != std::string::npos) << top;
    }
  }
}

TEST_F(AccessExportsTest, WellKnownGroups) {
  struct Case {
    const char* group;
    const char* rights;
    const char* entry;
  } cases[] = {
      {"Everyone", "RX", "other::r-x"},
      {"everyone", "F", "other::rwx"},
      {"Users", "RWX", "group:users:rwx"},
      {"Admins", "F", "group:sudo:rwx"},
  };
  const std::string file = Tree() + "/sub/existing.txt";
  for (const Case& c : cases) {
    ASSERT_EQ(SetAccessRightsSID(file.c_str(), c.group, "Set", c.rights, error_), 1)
        << c.group << ": " << error_;
    EXPECT_TRUE(pqtal::platform::acl::HasAclLine(Getfacl(file), c.entry)) << c.group << "\n" << Getfacl(file);
  }
  // Revoking "everybody else" leaves it without permissions.
  ASSERT_EQ(SetAccessRightsSID(file.c_str(), "Everyone", "Revoke", "F", error_), 1) << error_;
  EXPECT_TRUE(pqtal::platform::acl::HasAclLine(Getfacl(file), "other::---")) << Getfacl(file);
  setenv("OMBREL_ADMIN_GROUP", "nogroup", 1);
  ASSERT_EQ(SetAccessRightsSID(file.c_str(), "ADMINS", "Grant", "RX", error_), 1) << error_;
  EXPECT_TRUE(pqtal::platform::acl::HasAclLine(Getfacl(file), "group:nogroup:r-x")) << Getfacl(file);
  setenv("OMBREL_ADMIN_GROUP", "no-such-admin-group", 1);
  EXPECT_EQ(SetAccessRightsSID(file.c_str(), "Admins", "Grant", "RX", error_), 0);
  EXPECT_STREQ(error_, "err: 1332, AllocateAndInitializeSid() failed");
}

TEST_F(AccessExportsTest, RefusedArgumentsAndFailures) {
  const std::string file = Tree() + "/sub/existing.txt";
  const std::string before = Getfacl(file);
  struct Case {
    const char* path;
    const char* trustee;
    const char* mode;
    const char* rights;
    bool sid;
    const char* error;
  } cases[] = {
      {file.c_str(), "nobody", "Grant", "R", false, "invalid parameter"},
      {file.c_str(), "nobody", "Allow", "F", false, "invalid parameter"},
      {file.c_str(), "nobody", "Grant", "", false, "invalid parameter"},
      {nullptr, "nobody", "Grant", "F", false, "invalid parameter"},
      {file.c_str(), nullptr, "Grant", "F", false, "invalid parameter"},
      {file.c_str(), "nobody", nullptr, "F", false, "invalid parameter"},
      {file.c_str(), "nobody", "Grant", nullptr, false, "invalid parameter"},
      {file.c_str(), "Guests", "Grant", "F", true, "invalid parameter"},
      {file.c_str(), "no-such-trustee", "Grant", "F", false, "err: 1332, SetEntriesInAcl() failed"},
      {"/nonexistent/path", "nobody", "Grant", "F", false, "err: 2, GetNamedSecurityInfo() failed"},
  };
  for (const Case& c : cases) {
    const int32_t r = c.sid ? SetAccessRightsSID(c.path, c.trustee, c.mode, c.rights, error_)
                            : SetAccessRights(c.path, c.trustee, c.mode, c.rights, error_);
    EXPECT_EQ(r, 0);
    EXPECT_STREQ(error_, c.error);
  }
  EXPECT_EQ(Getfacl(file), before);

  setenv("OMBREL_ACL_LIBRARY", "/nonexistent/libacl.so.1", 1);
  EXPECT_EQ(SetAccessRights(file.c_str(), "nobody", "Grant", "F", error_), 0);
  EXPECT_STREQ(error_, "err: 126, LoadLibrary() for advapi32.dll failed\n");
  setenv("OMBREL_ACL_LIBRARY", "libc.so.6", 1);
  EXPECT_EQ(SetAccessRightsSID(file.c_str(), "Everyone", "Grant", "F", error_), 0);
  EXPECT_STREQ(error_,
               "err: 127, at least one of the functions does not exist, GetProcAddress failed\n");
}

TEST_F(AccessExportsTest, TheAccessListLibraryIsUnloadedOnEveryPath) {
  const std::string file = Tree() + "/sub/existing.txt";
  ASSERT_EQ(SetAccessRights(file.c_str(), "nobody", "Grant", "RX", error_), 1) << error_;
  EXPECT_FALSE(ombrel_test::IsMapped("libacl.so"));
  EXPECT_EQ(SetAccessRights(file.c_str(), "nobody", "Grant", "R", error_), 0);
  EXPECT_EQ(SetAccessRights("/nonexistent", "nobody", "Grant", "RX", error_), 0);
  EXPECT_EQ(SetAccessRightsSID(file.c_str(), "Nobody", "Grant", "RX", error_), 0);
  EXPECT_FALSE(ombrel_test::IsMapped("libacl.so"));
}

TEST_F(AccessExportsTest, SymbolicLinksBelowAreNotFollowed) {
  const std::string outside = dir_ + "/outside.txt";
  std::ofstream(outside) << "x";
  std::filesystem::create_symlink(outside, Tree() + "/sub/link");
  const std::string before = Getfacl(outside);
  ASSERT_EQ(SetAccessRights(Tree().c_str(), "nobody", "Grant", "F", error_), 1) << error_;
  EXPECT_EQ(Getfacl(outside), before);
}

}  // namespace
