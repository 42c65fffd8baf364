// Facts about the running process.

#ifndef PQTAL_PLATFORM_PROCESS_H_
#define PQTAL_PLATFORM_PROCESS_H_

#include <string>
#include <vector>

namespace pqtal::platform {

// The absolute path of the running program (/proc/self/exe); empty when it
// cannot be read.
std::string ExecutablePath();

// The arguments of a process's command line as the kernel keeps them
// (zero-separated in /proc/<pid>/cmdline); `file` names the file to read.
// False when the file cannot be read.
bool ReadCommandLine(std::vector<std::string>* arguments,
                     const std::string& file = "/proc/self/cmdline");

// The process id.
int CurrentProcessId();

// The kernel's id of the calling thread (what ps -L and the logs show).
int CurrentThreadId();

// Sets the scheduling niceness of the whole process (negative: more CPU;
// needs privilege). False with errno.
bool SetProcessNiceness(int nice);

// Sets the niceness of the calling thread only. False with errno.
bool SetCurrentThreadNiceness(int nice);

}  // namespace pqtal::platform

#endif  // PQTAL_PLATFORM_PROCESS_H_
