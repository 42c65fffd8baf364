#include "platform/contained_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/random.h"

namespace pqtal::platform {
namespace {

namespace fs = std::filesystem;

// A private directory tree: base/inside (the served directory) with a
// file, and base/outside with a secret beside it.
class Tree {
 public:
  Tree() {
    std::string pattern = (fs::temp_directory_path() / "contained-XXXXXX").string();
    base_ = mkdtemp(pattern.data()) ? pattern : "";
    fs::create_directories(inside() + "/sub");
    fs::create_directories(base_ + "/outside");
    std::ofstream(inside() + "/call.wav") << "RIFF-audio";
    std::ofstream(inside() + "/sub/deep.wav") << "deep";
    std::ofstream(base_ + "/outside/secret.txt") << "secret";
    fs::create_symlink(base_ + "/outside/secret.txt", inside() + "/link.wav");
    fs::create_symlink(inside() + "/call.wav", inside() + "/inner-link.wav");
    fs::create_symlink(base_ + "/outside", inside() + "/dirlink");
    mkfifo((inside() + "/pipe.wav").c_str(), 0600);
  }
  ~Tree() {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }
  std::string inside() const { return base_ + "/inside"; }
  const std::string& base() const { return base_; }

 private:
  std::string base_;
};

TEST(ContainedFileTest, OpensOnlyRegularFilesBelowTheDirectory) {
  Tree tree;
  struct Case {
    std::string path;
    ContainedOpenResult expected;
    uint64_t size;
  };
  const Case cases[] = {
      {"call.wav", ContainedOpenResult::kOpened, 10},
      {tree.inside() + "/call.wav", ContainedOpenResult::kOpened, 10},
      {"sub/deep.wav", ContainedOpenResult::kOpened, 4},
      {"sub/../call.wav", ContainedOpenResult::kOpened, 10},
      {"inner-link.wav", ContainedOpenResult::kOpened, 10},
      {"../outside/secret.txt", ContainedOpenResult::kOutside, 0},
      {tree.base() + "/outside/secret.txt", ContainedOpenResult::kOutside, 0},
      {"/etc/passwd", ContainedOpenResult::kOutside, 0},
      {"link.wav", ContainedOpenResult::kOutside, 0},
      {"dirlink/secret.txt", ContainedOpenResult::kOutside, 0},
      {tree.inside(), ContainedOpenResult::kOutside, 0},
      {".", ContainedOpenResult::kOutside, 0},
      {"sub", ContainedOpenResult::kNotRegular, 0},
      {"pipe.wav", ContainedOpenResult::kNotRegular, 0},
      {"missing.wav", ContainedOpenResult::kNotFound, 0},
      {"call.wav/x", ContainedOpenResult::kNotFound, 0},
      {"", ContainedOpenResult::kNotFound, 0},
      {std::string("call.wav\0x", 10), ContainedOpenResult::kNotFound, 0},
  };
  for (const Case& c : cases) {
    UniqueFd fd;
    uint64_t size = 0;
    EXPECT_EQ(OpenContainedFile(tree.inside(), c.path, &fd, &size), c.expected) << c.path;
    EXPECT_EQ(fd.valid(), c.expected == ContainedOpenResult::kOpened) << c.path;
    EXPECT_EQ(size, c.size) << c.path;
  }
}

TEST(ContainedFileTest, ReadsAtAnOffsetWithoutMovingThePosition) {
  Tree tree;
  UniqueFd fd;
  uint64_t size = 0;
  ASSERT_EQ(OpenContainedFile(tree.inside(), "call.wav", &fd, &size), ContainedOpenResult::kOpened);
  char buffer[16] = {};
  EXPECT_EQ(ReadAt(fd.get(), buffer, 5, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), "audio");
  EXPECT_EQ(ReadAt(fd.get(), buffer, 4, 0), 4);
  EXPECT_EQ(std::string(buffer, 4), "RIFF");
  EXPECT_EQ(ReadAt(fd.get(), buffer, sizeof buffer, 10), 0);
  EXPECT_EQ(ReadAt(-1, buffer, 1, 0), -1);
}

TEST(ContainedFileTest, AMissingDirectoryServesNothing) {
  Tree tree;
  UniqueFd fd;
  uint64_t size = 0;
  EXPECT_EQ(OpenContainedFile(tree.base() + "/nowhere", "call.wav", &fd, &size),
            ContainedOpenResult::kNotFound);
  EXPECT_EQ(OpenContainedFile("", "call.wav", &fd, &size), ContainedOpenResult::kNotFound);
}

TEST(RandomTest, HexTokensHaveTheirLengthAndDiffer) {
  const std::string a = RandomHex(32);
  const std::string b = RandomHex(32);
  ASSERT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_EQ(RandomHex(0), "");
}

}  // namespace
}  // namespace pqtal::platform
