#include "platform/process.h"

#include <sys/resource.h>
#include <unistd.h>

#include "platform/file.h"

namespace pqtal::platform {

std::string ExecutablePath() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return std::string();
  path.resize(static_cast<size_t>(length));
  return path;
}

bool ReadCommandLine(std::vector<std::string>* arguments, const std::string& file) {
  arguments->clear();
  int error = 0;
  UniqueFile in = OpenFileForReading(file, &error);
  if (!in) return false;
  std::string contents;
  if (!ReadAll(::fileno(in.get()), &contents)) return false;
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find('\0', start);
    if (end == std::string::npos) end = contents.size();
    arguments->push_back(contents.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

int CurrentProcessId() { return static_cast<int>(::getpid()); }

int CurrentThreadId() { return static_cast<int>(::gettid()); }

bool SetProcessNiceness(int nice) { return ::setpriority(PRIO_PROCESS, 0, nice) == 0; }

bool SetCurrentThreadNiceness(int nice) {
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice) == 0;
}

}  // namespace pqtal::platform
