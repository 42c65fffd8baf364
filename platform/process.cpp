#include "platform/process.h"

#include <sys/resource.h>
#include <unistd.h>

namespace pqtal::platform {

std::string ExecutablePath() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return std::string();
  path.resize(static_cast<size_t>(length));
  return path;
}

int CurrentProcessId() { return static_cast<int>(::getpid()); }

int CurrentThreadId() { return static_cast<int>(::gettid()); }

bool SetProcessNiceness(int nice) { return ::setpriority(PRIO_PROCESS, 0, nice) == 0; }

bool SetCurrentThreadNiceness(int nice) {
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice) == 0;
}

}  // namespace pqtal::platform
