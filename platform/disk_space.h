// Free disk space: what the file system holding a path has left, behind a
// small interface so that callers' decisions can be tested with any
// numbers.

#ifndef PQTAL_PLATFORM_DISK_SPACE_H_
#define PQTAL_PLATFORM_DISK_SPACE_H_

#include <cstdint>
#include <string>

namespace pqtal::platform {

struct DiskSpace {
  // Free for this process (without the blocks kept for the superuser).
  uint64_t available_bytes = 0;
  // Free in total.
  uint64_t free_bytes = 0;
  // The size of the file system.
  uint64_t total_bytes = 0;
};

// Where the numbers come from.
class DiskSpaceSource {
 public:
  virtual ~DiskSpaceSource() = default;
  // The space of the file system that holds `path`. False with errno when
  // it cannot be read (a missing path gives ENOENT).
  virtual bool Query(const std::string& path, DiskSpace* space) const = 0;
};

// The file system's own numbers (statvfs). Stateless; thread-safe.
class SystemDiskSpace final : public DiskSpaceSource {
 public:
  bool Query(const std::string& path, DiskSpace* space) const override;
};

enum class SpaceCheck {
  kEnough,     // at least the required bytes are available
  kTooLittle,  // fewer are available
  kUnknown,    // the space could not be read (errno tells why)
};

// Whether the file system holding `path` has `required_bytes` available to
// this process: exactly the required amount is enough, one byte less is
// not.
SpaceCheck CheckFreeSpace(const DiskSpaceSource& source, const std::string& path,
                          uint64_t required_bytes);

}  // namespace pqtal::platform

#endif  // PQTAL_PLATFORM_DISK_SPACE_H_
