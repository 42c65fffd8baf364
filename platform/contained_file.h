// Opening a file for reading only when it lies inside a given directory:
// for serving files whose names come from outside (a database row, a
// request), where a name with "..", a symbolic link or an absolute path
// must not reach any other file.

#ifndef PQTAL_PLATFORM_CONTAINED_FILE_H_
#define PQTAL_PLATFORM_CONTAINED_FILE_H_

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace pqtal::platform {

enum class ContainedOpenResult {
  kOpened,
  kOutside,     // resolves (links followed) to a place outside the directory
  kNotFound,    // nothing there, or the directory itself is missing
  kNotRegular,  // a directory, device, FIFO, ...
  kFailed,      // any other error (errno tells)
};

// Resolves `path` (absolute, or relative to `directory`) with every link
// followed, checks that the result lies below the resolved `directory`,
// opens it read-only and checks that what was opened is a regular file and
// the same file that was checked. On kOpened, *fd owns the descriptor and
// *size holds the file's size.
ContainedOpenResult OpenContainedFile(const std::string& directory, const std::string& path,
                                      UniqueFd* fd, uint64_t* size);

// Reads up to `size` bytes at `offset` of `fd` without moving its position
// (pread, going on after an interruption), so several readers may share the
// descriptor: the count, 0 at the end, -1 with errno on failure.
long ReadAt(int fd, char* buffer, size_t size, uint64_t offset);

}  // namespace pqtal::platform

#endif  // PQTAL_PLATFORM_CONTAINED_FILE_H_
