// Facts about the running process.

#ifndef PQTAL_PLATFORM_PROCESS_H_
#define PQTAL_PLATFORM_PROCESS_H_

#include <string>

namespace pqtal::platform {

// The absolute path of the running program (/proc/self/exe); empty when it
// cannot be read.
std::string ExecutablePath();

}  // namespace pqtal::platform

#endif  // PQTAL_PLATFORM_PROCESS_H_
