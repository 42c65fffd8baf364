#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace pqtal::platform {
namespace {

constexpr uint64_t kMegabyte = 1024 * 1024;

// Numbers a test chooses, for decisions that must not depend on what the
// machine's disks hold at the moment.
class FixedDiskSpace final : public DiskSpaceSource {
 public:
  explicit FixedDiskSpace(uint64_t available, bool readable = true)
      : available_(available), readable_(readable) {}
  bool Query(const std::string& path, DiskSpace* space) const override {
    last_path_ = path;
    if (!readable_) {
      errno = EACCES;
      return false;
    }
    space->available_bytes = available_;
    space->free_bytes = available_ + 5 * kMegabyte;
    space->total_bytes = 100 * available_ + 5 * kMegabyte;
    return true;
  }
  mutable std::string last_path_;

 private:
  uint64_t available_;
  bool readable_;
};

TEST(PlatformDiskSpace, SystemNumbersMatchTheFileSystem) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  DiskSpace space;
  ASSERT_TRUE(SystemDiskSpace().Query(dir, &space));
  EXPECT_GT(space.total_bytes, 0u);
  EXPECT_LE(space.available_bytes, space.free_bytes);
  EXPECT_LE(space.free_bytes, space.total_bytes);
  struct statvfs fs;
  ASSERT_EQ(0, ::statvfs(dir.c_str(), &fs));
  EXPECT_EQ(static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize, space.total_bytes);

  EXPECT_FALSE(SystemDiskSpace().Query(dir + "/no/such/directory", &space));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(0u, space.total_bytes);
}

TEST(PlatformDiskSpace, ExactlyTheLimitIsEnoughOneMegabyteLessIsNot) {
  const uint64_t limit = 500 * kMegabyte;
  const struct {
    uint64_t available;
    SpaceCheck expected;
  } cases[] = {
      {limit, SpaceCheck::kEnough},
      {limit + 1, SpaceCheck::kEnough},
      {limit - kMegabyte, SpaceCheck::kTooLittle},
      {limit - 1, SpaceCheck::kTooLittle},
      {0, SpaceCheck::kTooLittle},
  };
  for (const auto& c : cases) {
    FixedDiskSpace source(c.available);
    EXPECT_EQ(c.expected, CheckFreeSpace(source, "/audio", limit)) << c.available;
    EXPECT_EQ("/audio", source.last_path_);
  }
  EXPECT_EQ(SpaceCheck::kEnough, CheckFreeSpace(FixedDiskSpace(0), "/audio", 0));
}

TEST(PlatformDiskSpace, UnreadableSpaceIsUnknown) {
  EXPECT_EQ(SpaceCheck::kUnknown, CheckFreeSpace(FixedDiskSpace(kMegabyte, false), "/a", 1));
  EXPECT_EQ(EACCES, errno);
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  EXPECT_EQ(SpaceCheck::kUnknown, CheckFreeSpace(SystemDiskSpace(), dir + "/missing/x", 1));
  EXPECT_EQ(SpaceCheck::kEnough, CheckFreeSpace(SystemDiskSpace(), dir, 0));
}

}  // namespace
}  // namespace pqtal::platform
