// Name-length limits and the servers of network mounts.

#include "platform/volume/volume_names.h"

#include <gtest/gtest.h>

namespace pqtal::platform::volume {
namespace {

TEST(VolumeNamesTest, LongFileNameLimit) {
  const std::optional<unsigned long> here = MaxFileNameLength(".");
  ASSERT_TRUE(here.has_value());
  EXPECT_GE(*here, 255u);
  EXPECT_FALSE(MaxFileNameLength("/nonexistent/dir").has_value());
  struct Case {
    std::optional<unsigned long> limit;
    bool long_names;
  } cases[] = {{std::nullopt, false}, {8, false}, {12, false}, {13, true}, {255, true}, {1530, true}};
  for (const Case& c : cases) EXPECT_EQ(AllowsLongFileNames(c.limit), c.long_names);
}

constexpr char kMountInfo[] =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "30 22 0:40 / /mnt/share rw,relatime shared:9 - cifs //srv02/data rw,vers=3.0\n"
    "31 30 0:41 / /mnt/share/inner rw - ext4 /dev/sdb1 rw\n"
    "32 22 0:42 / /srv/nfs rw - nfs4 nfsbox:/export/home rw\n"
    "33 22 0:43 / /srv/v6 rw - nfs [fd00::1]:/x rw\n"
    "34 22 0:44 / /mnt/with\\040space rw - smb3 \\\\srv03\\pub rw\n"
    "garbage line\n";

TEST(VolumeNamesTest, ParsesMountInfo) {
  const std::vector<Mount> mounts = ParseMountInfo(kMountInfo);
  ASSERT_EQ(mounts.size(), 6u);
  EXPECT_EQ(mounts[1].mount_point, "/mnt/share");
  EXPECT_EQ(mounts[1].type, "cifs");
  EXPECT_EQ(mounts[1].source, "//srv02/data");
  EXPECT_EQ(mounts[5].mount_point, "/mnt/with space");
  EXPECT_FALSE(CurrentMounts().empty());
}

TEST(VolumeNamesTest, ServerOfAPath) {
  const std::vector<Mount> mounts = ParseMountInfo(kMountInfo);
  struct Case {
    const char* path;
    const char* server;
  } cases[] = {
      {"/mnt/share/dir/file", "srv02"}, {"/mnt/share", "srv02"},
      {"/mnt/shared/x", ""},            {"/mnt/share/inner/x", ""},
      {"/srv/nfs/a", "nfsbox"},         {"/srv/v6", "fd00::1"},
      {"/mnt/with space/f", "srv03"},   {"/etc/hostname-none", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NetworkServerOf(c.path, mounts), c.server) << c.path;
}

}  // namespace
}  // namespace pqtal::platform::volume
