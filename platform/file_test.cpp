#include "platform/file.h"
#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <csignal>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace pqtal::platform {
namespace {

namespace fs = std::filesystem;

// A private directory under TMPDIR, removed with its contents.
class ScratchDir {
 public:
  ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/pqtal_file_test.XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void Put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
  return st.st_mode & 07777;
}

// Nothing but the named entries in `dir`: no temporary left behind.
void ExpectOnly(const std::string& dir, std::set<std::string> names) {
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) found.insert(entry.path().filename());
  EXPECT_EQ(names, found);
}

TEST(PlatformFile, WriteAllAndReadAllMoveEverythingThroughShortTransfers) {
  // A pipe takes 64 KiB at a time: a megabyte needs many short writes.
  int ends[2];
  ASSERT_EQ(0, ::pipe2(ends, O_CLOEXEC));
  UniqueFd reader(ends[0]);
  UniqueFd writer(ends[1]);
  std::string data(1 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);

  std::string received;
  bool read_ok = false;
  std::thread drain([&] { read_ok = ReadAll(reader.get(), &received); });
  EXPECT_TRUE(WriteAll(writer.get(), data));
  EXPECT_TRUE(writer.Close());
  EXPECT_FALSE(writer.valid());
  drain.join();
  EXPECT_TRUE(read_ok);
  EXPECT_EQ(data, received);

  // A closed reader makes the write fail with the system's reason.
  int broken[2];
  ASSERT_EQ(0, ::pipe2(broken, O_CLOEXEC));
  ::close(broken[0]);
  UniqueFd lone_writer(broken[1]);
  ::signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(WriteAll(lone_writer.get(), "x"));
  EXPECT_EQ(EPIPE, errno);
}

TEST(PlatformFile, UniqueFdClosesAndMoves) {
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    UniqueFd first(fd);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(fd, second.get());
  }
  EXPECT_EQ(-1, ::fcntl(fd, F_GETFD));  // closed by the owner that went last
  EXPECT_EQ(EBADF, errno);
}

TEST(PlatformFile, DirectoryOfSplitsPaths) {
  const struct {
    const char* path;
    const char* directory;
  } cases[] = {
      {"file", "."}, {"/file", "/"}, {"/a/b/file", "/a/b"}, {"a/file", "a"}, {"/a//file", "/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.directory, DirectoryOf(c.path)) << c.path;
}

TEST(PlatformFile, MakeDirectoriesCreatesMissingParents) {
  ScratchDir dir;
  const std::string deep = dir / "a/b/c";
  EXPECT_FALSE(PathExists(deep));
  EXPECT_TRUE(MakeDirectories(deep, 0700, 0755, /*exact_parent_mode=*/true));
  EXPECT_TRUE(PathExists(deep));
  EXPECT_EQ(0700u, ModeOf(deep) & 0700u);
  EXPECT_EQ(0755u, ModeOf(dir / "a/b"));
  EXPECT_TRUE(MakeDirectories(deep));  // existing: still true
  EXPECT_TRUE(MakeDirectories("."));

  // A regular file in the way makes it fail, at the file or below it.
  Put(dir / "file", "x");
  EXPECT_FALSE(MakeDirectories(dir / "file"));
  EXPECT_EQ(ENOTDIR, errno);
  EXPECT_FALSE(MakeDirectories(dir / "file/sub"));
  EXPECT_EQ(ENOTDIR, errno);
}

TEST(PlatformFile, RemoveFileNamesTheOutcome) {
  ScratchDir dir;
  Put(dir / "file", "x");
  ASSERT_EQ(0, ::mkdir((dir / "directory").c_str(), 0755));

  EXPECT_EQ(RemoveResult::kRemoved, RemoveFile(dir / "file"));
  EXPECT_FALSE(PathExists(dir / "file"));
  EXPECT_EQ(RemoveResult::kNotFound, RemoveFile(dir / "file"));         // ENOENT
  Put(dir / "plain", "x");
  EXPECT_EQ(RemoveResult::kNotFound, RemoveFile(dir / "plain/inside"));  // ENOTDIR
  EXPECT_EQ(RemoveResult::kFailed, RemoveFile(dir / "directory"));       // EISDIR
  EXPECT_TRUE(PathExists(dir / "directory"));

  if (::geteuid() != 0) {
    // Without write permission on the directory: access denied.
    ASSERT_EQ(0, ::mkdir((dir / "locked").c_str(), 0755));
    Put(dir / "locked/file", "x");
    ASSERT_EQ(0, ::chmod((dir / "locked").c_str(), 0555));
    EXPECT_EQ(RemoveResult::kAccessDenied, RemoveFile(dir / "locked/file"));
    ::chmod((dir / "locked").c_str(), 0755);
  }
}

TEST(PlatformFile, AppendSyncTruncateReadBackAndList) {
  ScratchDir dir;
  {
    UniqueFd out = OpenForAppend(dir / "log", 0600);
    ASSERT_TRUE(out.valid());
    ASSERT_TRUE(WriteAll(out.get(), "first,"));
    ASSERT_TRUE(WriteAll(out.get(), "second"));
    EXPECT_TRUE(SyncFileData(out.get()));
    EXPECT_TRUE(TruncateFile(out.get(), 5));
    ASSERT_TRUE(WriteAll(out.get(), "!"));  // appends at the new end
  }
  UniqueFd in = OpenForReading(dir / "log");
  ASSERT_TRUE(in.valid());
  std::string read;
  ASSERT_TRUE(ReadAll(in.get(), &read));
  EXPECT_EQ(read, "first!");
  EXPECT_FALSE(OpenForReading(dir / "missing").valid());
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(SyncFileData(-1));

  Put(dir / "other", "");
  std::vector<std::string> names;
  ASSERT_TRUE(ListDirectory(dir.path(), &names));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"log", "other"}));
  EXPECT_FALSE(ListDirectory(dir / "missing", &names));
  EXPECT_EQ(errno, ENOENT);
}

TEST(PlatformFile, OpenFileForReadingRefusesDirectoriesAndMissingFiles) {
  ScratchDir dir;
  Put(dir / "file", "line\n");
  int error = 0;
  UniqueFile file = OpenFileForReading(dir / "file", &error);
  ASSERT_TRUE(file);
  char line[16] = {};
  EXPECT_NE(nullptr, std::fgets(line, sizeof line, file.get()));
  EXPECT_STREQ("line\n", line);

  EXPECT_FALSE(OpenFileForReading(dir.path(), &error));
  EXPECT_EQ(EISDIR, error);
  EXPECT_FALSE(OpenFileForReading(dir / "missing", &error));
  EXPECT_EQ(ENOENT, error);
}

TEST(PlatformFile, CopyFileContentsOverwritesAndKeepsTargetWithoutSource) {
  ScratchDir dir;
  const std::string big(200000, 'b');
  Put(dir / "source", big);
  Put(dir / "target", "a much older and different text");
  EXPECT_TRUE(CopyFileContents(dir / "source", dir / "target"));
  EXPECT_EQ(big, Contents(dir / "target"));
  EXPECT_FALSE(CopyFileContents(dir / "missing", dir / "target"));
  EXPECT_EQ(big, Contents(dir / "target"));
}

TEST(PlatformFile, OverwriteFileReplacesInPlaceAndCutsTheRest) {
  ScratchDir dir;
  Put(dir / "index", "a much longer first version\n");
  FileStatus before;
  ASSERT_TRUE(GetFileStatus(dir / "index", &before));
  EXPECT_TRUE(OverwriteFile(dir / "index", "short\n", 0600));
  EXPECT_EQ("short\n", Contents(dir / "index"));
  FileStatus after;
  ASSERT_TRUE(GetFileStatus(dir / "index", &after));
  EXPECT_EQ(before.inode, after.inode);  // the same file, not a new one
  EXPECT_TRUE(OverwriteFile(dir / "new", "x", 0600));
  EXPECT_EQ("x", Contents(dir / "new"));
  EXPECT_FALSE(OverwriteFile(dir / "missing/index", "x", 0600));
  EXPECT_EQ(ENOENT, errno);
}

TEST(PlatformFile, WritesAtOffsetsLandInPlaceInEveryWriteMode) {
  constexpr size_t kBlock = 4096;
  struct Case {
    const char* name;
    WriteMode mode;
  };
  const Case cases[] = {{"cached", WriteMode::kCached},
                        {"data sync", WriteMode::kDataSync},
                        {"direct", WriteMode::kDirect}};
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  // O_DIRECT takes block-aligned buffers only.
  std::unique_ptr<char, Free> blocks(static_cast<char*>(std::aligned_alloc(kBlock, 2 * kBlock)));
  ASSERT_TRUE(blocks);
  std::memset(blocks.get(), 'a', kBlock);
  std::memset(blocks.get() + kBlock, 'b', kBlock);
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string path = dir / "segment";
    UniqueFd fd = OpenForWriting(path, 0600, c.mode);
    if (!fd.valid() && c.mode == WriteMode::kDirect && errno == EINVAL) continue;  // e.g. tmpfs
    ASSERT_TRUE(fd.valid()) << c.name << ": " << std::strerror(errno);
    // Reserved blocks read as zeros; a file system without fallocate says so.
    if (!AllocateFile(fd.get(), 3 * kBlock)) {
      ASSERT_EQ(errno, EOPNOTSUPP) << c.name;
      ASSERT_TRUE(WriteAllAt(fd.get(), std::string(3 * kBlock, '\0'), 0)) << c.name;
    }
    EXPECT_EQ(ModeOf(path) & 0777u, 0600u) << c.name;
    // The second block first, then the first: each lands at its offset.
    ASSERT_TRUE(WriteAllAt(fd.get(), std::string_view(blocks.get(), kBlock), kBlock)) << c.name;
    ASSERT_TRUE(WriteAllAt(fd.get(), std::string_view(blocks.get() + kBlock, kBlock), 0))
        << c.name;
    ASSERT_TRUE(SyncFileData(fd.get())) << c.name;
    fd.Reset();
    // Opened again: nothing is cut, writes go where they are told.
    UniqueFd again = OpenForWriting(path, 0600);
    ASSERT_TRUE(again.valid()) << c.name;
    ASSERT_TRUE(WriteAllAt(again.get(), "xyz", 2 * kBlock + 5)) << c.name;
    std::string expected = std::string(kBlock, 'b') + std::string(kBlock, 'a') +
                           std::string(kBlock, '\0');
    expected.replace(2 * kBlock + 5, 3, "xyz");
    EXPECT_EQ(Contents(path), expected) << c.name;
  }
  ScratchDir dir;
  EXPECT_FALSE(OpenForWriting(dir / "missing/segment", 0600).valid());
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(WriteAllAt(-1, "x", 0));
  EXPECT_EQ(errno, EBADF);
}

TEST(PlatformFile, CreateNewFileRefusesAnExistingFile) {
  ScratchDir dir;
  EXPECT_TRUE(CreateNewFile(dir / "unit", "[Unit]\n", 0644));
  EXPECT_EQ("[Unit]\n", Contents(dir / "unit"));
  EXPECT_EQ(0644u, ModeOf(dir / "unit") & 0644u);
  EXPECT_FALSE(CreateNewFile(dir / "unit", "other", 0644));
  EXPECT_EQ(EEXIST, errno);
  EXPECT_EQ("[Unit]\n", Contents(dir / "unit"));
}

TEST(PlatformFile, LockFileIsExclusiveAndTakesOverAStaleOne) {
  ScratchDir dir;
  const std::string path = dir / "ring.lck";
  {
    LockFile first(path, std::chrono::seconds(120));
    ASSERT_EQ(LockFile::Result::kHeld, first.Acquire(std::chrono::milliseconds(10)));
    LockFile second(path, std::chrono::seconds(120));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(LockFile::Result::kBusy, second.Acquire(std::chrono::milliseconds(20)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    EXPECT_FALSE(second.held());
  }
  EXPECT_FALSE(PathExists(path));  // released with its holder

  // A lock file left by a holder that died long ago is taken over.
  Put(path, "");
  const struct timespec old_times[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), old_times, 0));
  {
    LockFile late(path, std::chrono::seconds(120));
    EXPECT_EQ(LockFile::Result::kHeld, late.Acquire(std::chrono::milliseconds(10)));
  }
  ExpectOnly(dir.path(), {});

  LockFile nowhere(dir / "missing/ring.lck", std::chrono::seconds(120));
  EXPECT_EQ(LockFile::Result::kUnavailable, nowhere.Acquire(std::chrono::milliseconds(10)));
}

// ---------------------------------------------------------------------------
// FileReplacement

TEST(PlatformFileReplacement, NewFileGetsItsModeWhateverTheUmask) {
  ScratchDir dir;
  const mode_t old_mask = ::umask(077);
  FileReplacement::Options options;
  options.new_file_mode = 0644;
  std::string error;
  EXPECT_TRUE(ReplaceFile(dir / "ref", "reference\n", options, &error));
  ::umask(old_mask);
  EXPECT_EQ("", error);
  EXPECT_EQ("reference\n", Contents(dir / "ref"));
  EXPECT_EQ(0644u, ModeOf(dir / "ref"));
  ExpectOnly(dir.path(), {"ref"});
}

TEST(PlatformFileReplacement, NewFileModeCanFollowTheUmask) {
  ScratchDir dir;
  const mode_t old_mask = ::umask(027);
  FileReplacement::Options options;
  options.new_file_mode = 0666;
  options.new_file_mode_follows_umask = true;
  options.unique_temporary_prefix = "cfg";
  EXPECT_TRUE(ReplaceFile(dir / "config", "a=1\n", options));
  ::umask(old_mask);
  EXPECT_EQ(0640u, ModeOf(dir / "config"));
  ExpectOnly(dir.path(), {"config"});
}

TEST(PlatformFileReplacement, ExistingModeIsKeptOrDroppedAsAsked) {
  const struct {
    bool keep;
    bool owner_only;
    mode_t expected;
  } cases[] = {
      {true, false, 0604},   // the administrator's mode survives
      {true, true, 0600},    // a secret: group and others lose every bit
      {false, false, 0640},  // a fixed mode for every version
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    Put(dir / "file", "old");
    ASSERT_EQ(0, ::chmod((dir / "file").c_str(), 0604));
    FileReplacement::Options options;
    options.new_file_mode = 0640;
    options.keep_mode_and_owner = c.keep;
    options.owner_only = c.owner_only;
    EXPECT_TRUE(ReplaceFile(dir / "file", "new", options));
    EXPECT_EQ("new", Contents(dir / "file"));
    EXPECT_EQ(c.expected, ModeOf(dir / "file")) << c.keep << c.owner_only;
  }
}

TEST(PlatformFileReplacement, SymbolicLinkIsFollowedOrReplaced) {
  for (const bool follow : {true, false}) {
    ScratchDir dir;
    Put(dir / "real", "old");
    ASSERT_EQ(0, ::symlink("real", (dir / "link").c_str()));
    FileReplacement::Options options;
    options.follow_symlink = follow;
    FileReplacement replacement(dir / "link", options);
    ASSERT_TRUE(replacement.Open());
    EXPECT_TRUE(replacement.target_existed());
    ASSERT_TRUE(replacement.Write("new"));
    ASSERT_TRUE(replacement.Commit());
    EXPECT_EQ(0, replacement.sync_error());
    FileStatus link;
    ASSERT_TRUE(GetLinkStatus(dir / "link", &link));
    EXPECT_EQ(follow, link.is_symlink);
    EXPECT_EQ(follow ? "new" : "old", Contents(dir / "real"));
    EXPECT_EQ("new", Contents(dir / "link"));
  }
}

TEST(PlatformFileReplacement, UntilCommitTheTargetIsUntouched) {
  ScratchDir dir;
  Put(dir / "file", "old");
  for (const char* prefix : {"", "tmp"}) {
    FileReplacement::Options options;
    options.unique_temporary_prefix = prefix;
    {
      FileReplacement replacement(dir / "file", options);
      ASSERT_TRUE(replacement.Open());
      ASSERT_TRUE(replacement.Write("half of the new"));
      ASSERT_TRUE(replacement.Finish());
      EXPECT_TRUE(PathExists(replacement.temporary()));
      EXPECT_EQ("old", Contents(dir / "file"));
    }  // abandoned: the temporary goes, the target stays
    EXPECT_EQ("old", Contents(dir / "file"));
    ExpectOnly(dir.path(), {"file"});
  }
}

TEST(PlatformFileReplacement, FailuresNameTheStepAndLeaveNothingBehind) {
  ScratchDir dir;
  // No directory to create the temporary in.
  std::string error;
  EXPECT_FALSE(ReplaceFile(dir / "missing/file", "x", {}, &error));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ("cannot create " + (dir / "missing/file.tmp") + ": No such file or directory", error);

  // A directory where the file should go: the rename fails, the temporary
  // is removed.
  ASSERT_EQ(0, ::mkdir((dir / "occupied").c_str(), 0755));
  Put(dir / "occupied/inside", "x");
  FileReplacement replacement(dir / "occupied", {});
  ASSERT_TRUE(replacement.Open() && replacement.Write("x"));
  EXPECT_FALSE(replacement.Commit());
  EXPECT_EQ(FileReplacement::Step::kRename, replacement.failed_step());
  EXPECT_EQ(EISDIR, replacement.error());
  EXPECT_EQ("cannot rename to " + (dir / "occupied") + ": Is a directory", replacement.ErrorText());
  EXPECT_FALSE(PathExists(replacement.temporary()));
  ExpectOnly(dir.path(), {"occupied"});

  // A full device: the write fails.
  if (PathExists("/dev/full")) {
    int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    UniqueFd full(fd);
    EXPECT_FALSE(WriteAll(full.get(), "x"));
    EXPECT_EQ(ENOSPC, errno);
  }
}

}  // namespace
}  // namespace pqtal::platform
