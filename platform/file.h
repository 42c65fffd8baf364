// Files: the one owner of a file descriptor, the one write-all loop and the
// one atomic file replacement of the project, with the few file-system
// queries the layers above need.
//
// Functions that can fail return false (or an error value) and leave the
// system's error number in errno, so callers can name the cause.

#ifndef PQTAL_PLATFORM_FILE_H_
#define PQTAL_PLATFORM_FILE_H_

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pqtal::platform {

inline constexpr int kStandardInput = 0;

// Owns a file descriptor and closes it when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership without closing.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the held descriptor (if any) and takes `fd`.
  void Reset(int fd = -1);
  // Closes now and reports the result: a late write error shows here.
  bool Close();

 private:
  int fd_ = -1;
};

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// Writes all of `data`, going on after short writes and interruptions.
bool WriteAll(int fd, std::string_view data);

// Appends everything `fd` still has to `contents`.
bool ReadAll(int fd, std::string* contents);

// Reads what `fd` has now, up to `size` bytes, going on after an
// interruption: the count, 0 at the end, -1 with errno on failure.
long ReadSome(int fd, char* buffer, size_t size);

// Waits until one of two descriptors is readable (or at its end or
// failed); a descriptor below 0 is not watched. Returns a bit set: 1 for
// `first`, 2 for `second`; 0 with errno when the wait failed (EINTR when a
// signal interrupted it).
int WaitReadable(int first, int second);

// The directory part of a path: "." when it has none, "/" for a file in the
// root.
std::string DirectoryOf(const std::string& path);

// Makes the entries of `directory` (a rename, a new file) survive a crash.
// A file system that cannot sync directories (EINVAL) counts as success.
bool SyncDirectory(const std::string& directory);

// Renames `from` over `to` and syncs the directory of `to`. False, with
// nothing changed, when the rename fails. On success *sync_error (when
// given) receives the error number of the directory sync, 0 when it worked.
bool RenameAndSync(const std::string& from, const std::string& to, int* sync_error = nullptr);

// Creates `directory` and its missing parents. A directory created here
// gets `mode`, its parents `parent_mode` (both before the umask, unless
// `exact_parent_mode` applies parent_mode past it). True when the directory
// exists afterwards; false with errno (ENOTDIR when a non-directory is in
// the way).
bool MakeDirectories(const std::string& directory, mode_t mode = 0777, mode_t parent_mode = 0777,
                     bool exact_parent_mode = false);

// True when something exists at `path`.
bool PathExists(const std::string& path);

// What a status query tells about a path.
struct FileStatus {
  bool exists = false;
  bool is_directory = false;
  bool is_regular = false;
  bool is_symlink = false;  // only from LinkStatus
  mode_t mode = 0;          // permission bits (07777)
  uid_t owner = 0;
  gid_t group = 0;
  uint64_t size = 0;
  uint64_t inode = 0;
  uint64_t device = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
};

// The status of what `path` names (following links). False with errno when
// it cannot be read; a missing path gives false with ENOENT or ENOTDIR.
bool GetFileStatus(const std::string& path, FileStatus* status);
// The same for the link itself.
bool GetLinkStatus(const std::string& path, FileStatus* status);
// The same for an open descriptor.
bool GetFileStatus(int fd, FileStatus* status);

// The canonical path of an existing file (links resolved); `path` itself
// when it cannot be resolved.
std::string ResolvedPath(const std::string& path);

// The directory for temporary files: $TMPDIR when set, else /tmp.
std::string TemporaryDirectory();

// Creates a new, empty, owner-only file in `directory` whose name starts
// with `prefix`, and stores its path in *path. False with errno.
bool CreateTemporaryFile(const std::string& directory, const std::string& prefix,
                         std::string* path);

// The process's file mode creation mask, read without changing it (umask()
// can only be read by setting it, which races with threads creating files).
mode_t CurrentUmask();

// Opens an existing file for reading as a stream. A directory counts as a
// file that cannot be opened (EISDIR); a FIFO in place of the file does not
// block. Null with *error set on failure.
UniqueFile OpenFileForReading(const std::string& path, int* error);

// Copies the contents of `source` over `target` (created when missing) and
// syncs the target; for where a rename cannot replace the target (a
// bind-mounted file). The target is only opened once the source opened.
bool CopyFileContents(const std::string& source, const std::string& target);

// Writes `contents` over the start of `path` (created with `mode` when
// missing) and cuts the file to that length. Unlike truncating first, this
// leaves no moment at which the file is empty, and it spares the flush to
// disk that ext4 forces when a file truncated to zero is closed. Not atomic
// against a crash; for small files that are rewritten often.
bool OverwriteFile(const std::string& path, std::string_view contents, mode_t mode);

// Creates `path` with `contents` and syncs it; fails (EEXIST) when the
// file exists. A partly written file is removed again.
bool CreateNewFile(const std::string& path, std::string_view contents, mode_t mode);

// Opens `path` for appending, creating it with `mode` when missing. Each
// write lands at the end of the file, also with other writers.
UniqueFd OpenForAppend(const std::string& path, mode_t mode);

// How writes through a descriptor from OpenForWriting reach the disk:
// through the page cache and made durable by SyncFileData (kCached), durable
// when each write returns (kDataSync, O_DSYNC), or durable and past the page
// cache (kDirect, O_DIRECT | O_DSYNC: buffers, offsets and lengths must then
// be multiples of the device's block size, 4096 serves).
enum class WriteMode { kCached, kDataSync, kDirect };

// Opens `path` for writing at given offsets (WriteAllAt), creating it with
// `mode` when missing. Invalid, with errno, on failure.
UniqueFd OpenForWriting(const std::string& path, mode_t mode,
                        WriteMode write_mode = WriteMode::kCached);

// Writes all of `data` at `offset` of the file, going on after short writes
// and interruptions; the file position is not used.
bool WriteAllAt(int fd, std::string_view data, uint64_t offset);

// Reserves the disk blocks of the first `size` bytes (fallocate): they read
// as zeros and later writes there cannot fail for want of space. False with
// errno (EOPNOTSUPP on a file system without it).
bool AllocateFile(int fd, uint64_t size);

// Opens an existing file read-only. Invalid, with errno, on failure.
UniqueFd OpenForReading(const std::string& path);

// Makes the data written to `fd` so far durable (fdatasync): after a crash
// it is there. False with errno.
bool SyncFileData(int fd);

// Cuts the file of `fd` to `size` bytes. False with errno.
bool TruncateFile(int fd, uint64_t size);

// The names of the entries of `directory` ("." and ".." left out), in no
// particular order. False with errno when it cannot be read.
bool ListDirectory(const std::string& directory, std::vector<std::string>* names);

// The outcome of removing a file.
enum class RemoveResult {
  kRemoved,
  kAccessDenied,  // no permission, or the file is busy
  kNotFound,      // nothing there (or a path component is not a directory)
  kFailed,        // any other error
};

// Removes the file `path` (unlink); errno tells the cause of a failure.
RemoveResult RemoveFile(const std::string& path);

// A complete new version of a file, written to a temporary file beside the
// target and put in its place atomically: readers see the old or the new
// file, and a crash leaves one of them, never a mix. Steps: Open, Write (any
// number of times), Commit (fsync, close, rename over the target, sync the
// directory). An uncommitted temporary is removed when the object goes.
class FileReplacement {
 public:
  struct Options {
    // Mode of a target created anew, applied past the umask.
    mode_t new_file_mode = 0600;
    // Use the mode of `new_file_mode` minus the umask, as any other new
    // file would get (instead of applying new_file_mode exactly).
    bool new_file_mode_follows_umask = false;
    // An existing target passes its mode and, where permitted, its owner
    // and group on to the new version.
    bool keep_mode_and_owner = true;
    // The new version loses every group and other permission bit.
    bool owner_only = false;
    // When the target is a symbolic link, replace the file it names.
    bool follow_symlink = false;
    // The temporary is the target's name plus ".tmp" when empty; otherwise a
    // unique name beside the target that starts with this prefix.
    std::string unique_temporary_prefix;
  };

  // The failing step, for messages ("cannot create", "cannot write",
  // "cannot rename to").
  enum class Step { kNone, kCreate, kWrite, kRename };

  FileReplacement(std::string target, Options options);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Creates the temporary file.
  bool Open();
  // Appends to the temporary file.
  bool Write(std::string_view data);
  // Syncs and closes the temporary file, so that it is complete on disk.
  // Callers that must act between that and the rename (keep the old
  // version aside) call it before Commit.
  bool Finish();
  // Finishes when not yet done, then renames the temporary over the target
  // and syncs the directory. False when the file is not in place.
  bool Commit();

  // After Finish: hands the complete temporary over to the caller, who
  // puts it in place by other means; it is no longer removed here.
  std::string ReleaseTemporary();

  // The file the replacement ends up at (the link's target when following
  // symbolic links).
  const std::string& target() const { return target_; }
  const std::string& temporary() const { return temporary_; }
  // Whether a target existed at Open, and its status then.
  bool target_existed() const { return target_status_.exists; }
  const FileStatus& target_status() const { return target_status_; }
  // The step that failed and its error number.
  Step failed_step() const { return failed_step_; }
  int error() const { return error_; }
  // The failure as text: "cannot create <temporary>: <reason>", "cannot
  // write <temporary>: ...", "cannot rename to <target>: ...".
  std::string ErrorText() const;
  // After a successful Commit: the error number of the directory sync (0
  // when it worked; the rename is in place either way).
  int sync_error() const { return sync_error_; }

 private:
  bool Fail(Step step);

  std::string target_;
  Options options_;
  std::string temporary_;
  std::string failed_temporary_;  // the temporary's name, for ErrorText
  UniqueFd fd_;
  FileStatus target_status_;
  bool finished_ = false;
  bool committed_ = false;
  Step failed_step_ = Step::kNone;
  int error_ = 0;
  int sync_error_ = 0;
};

// Replaces `target` with `contents` in one go (see FileReplacement). On
// failure errno holds the error number and *error (when given) the
// failure as text (FileReplacement::ErrorText).
bool ReplaceFile(const std::string& target, std::string_view contents,
                 const FileReplacement::Options& options, std::string* error = nullptr);

}  // namespace pqtal::platform

#endif  // PQTAL_PLATFORM_FILE_H_
