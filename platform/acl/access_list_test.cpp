// Access lists through the loaded libacl, checked with getfacl.

#include "platform/acl/access_list.h"

#include "platform/acl/getfacl_test_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace pqtal::platform::acl {
namespace {

class AccessListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pqtal-acl-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(AccessListTest, LoadFailures) {
  bool missing = true;
  EXPECT_EQ(AccessListLibrary::Load("/nonexistent/libacl.so.1", &missing), nullptr);
  EXPECT_FALSE(missing);
  EXPECT_EQ(AccessListLibrary::Load("libc.so.6", &missing), nullptr);
  EXPECT_TRUE(missing);
  EXPECT_NE(AccessListLibrary::Load("libacl.so.1", &missing), nullptr);
}

TEST_F(AccessListTest, Lookups) {
  EXPECT_EQ(LookupTrustee("root")->kind, TrusteeKind::kUser);
  EXPECT_EQ(LookupTrustee("MACHINE\\root")->id, 0u);
  EXPECT_EQ(LookupTrustee("nogroup")->kind, TrusteeKind::kGroup);
  EXPECT_FALSE(LookupTrustee("no-such-user-or-group").has_value());
  EXPECT_FALSE(LookupTrustee("").has_value());
  EXPECT_FALSE(LookupGroup("no-such-group").has_value());
}

TEST_F(AccessListTest, ChangesOnAFileAndATree) {
  bool missing = false;
  auto library = AccessListLibrary::Load("libacl.so.1", &missing);
  ASSERT_NE(library, nullptr);
  const std::string file = dir_ + "/f";
  std::ofstream(file) << "x";
  const Trustee nobody = *LookupTrustee("nobody");
  ASSERT_TRUE(library->Apply(file, nobody, kRead, Change::kGrant).ok());
  ASSERT_TRUE(library->Apply(file, nobody, kExecute, Change::kGrant).ok());
  EXPECT_NE(Getfacl(file).find("user:nobody:r-x"), std::string::npos) << Getfacl(file);
  ASSERT_TRUE(library->Apply(file, nobody, kRead, Change::kSet).ok());
  EXPECT_NE(Getfacl(file).find("user:nobody:r--"), std::string::npos) << Getfacl(file);
  ASSERT_TRUE(library->Apply(file, nobody, 0, Change::kRevoke).ok());
  EXPECT_EQ(Getfacl(file).find("nobody"), std::string::npos) << Getfacl(file);

  const ChangeResult r = library->Apply(dir_ + "/missing", nobody, kRead, Change::kGrant);
  EXPECT_EQ(r.failed, Step::kRead);
  EXPECT_EQ(r.error, ENOENT);
}

}  // namespace
}  // namespace pqtal::platform::acl
