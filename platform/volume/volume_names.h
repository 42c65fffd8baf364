// Volumes and the names they give: the longest file-name component a file
// system allows (statvfs), and the server behind a network mount
// (/proc/self/mountinfo).

#ifndef PQTAL_PLATFORM_VOLUME_VOLUME_NAMES_H_
#define PQTAL_PLATFORM_VOLUME_VOLUME_NAMES_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pqtal::platform::volume {

// The longest file-name component the file system of `path` allows;
// nothing when it cannot be queried.
std::optional<unsigned long> MaxFileNameLength(const std::string& path);

// True when a file system with that limit takes names longer than the 8.3
// form (12 characters); false when the limit is unknown.
bool AllowsLongFileNames(std::optional<unsigned long> max_length);

struct Mount {
  std::string mount_point;
  std::string type;
  std::string source;
};

// The mounts of a mountinfo text (the format of /proc/self/mountinfo).
std::vector<Mount> ParseMountInfo(std::string_view text);

// The mounts of this process; empty when they cannot be read.
std::vector<Mount> CurrentMounts();

// The server of the network file system (CIFS, SMB or NFS) that holds
// `path` among `mounts`, or empty when the path is on a local file system.
// An existing path is resolved first (links, "..").
std::string NetworkServerOf(const std::string& path, const std::vector<Mount>& mounts);

}  // namespace pqtal::platform::volume

#endif  // PQTAL_PLATFORM_VOLUME_VOLUME_NAMES_H_
