#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include <cerrno>

namespace pqtal::platform {

bool SystemDiskSpace::Query(const std::string& path, DiskSpace* space) const {
  *space = DiskSpace();
  struct statvfs fs;
  int rc;
  do {
    rc = ::statvfs(path.c_str(), &fs);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return false;
  const uint64_t unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
  space->available_bytes = static_cast<uint64_t>(fs.f_bavail) * unit;
  space->free_bytes = static_cast<uint64_t>(fs.f_bfree) * unit;
  space->total_bytes = static_cast<uint64_t>(fs.f_blocks) * unit;
  return true;
}

SpaceCheck CheckFreeSpace(const DiskSpaceSource& source, const std::string& path,
                          uint64_t required_bytes) {
  DiskSpace space;
  if (!source.Query(path, &space)) return SpaceCheck::kUnknown;
  return space.available_bytes >= required_bytes ? SpaceCheck::kEnough : SpaceCheck::kTooLittle;
}

}  // namespace pqtal::platform
