// For tests: the access lists of a path as getfacl prints them (numeric
// ids off, no header), and whether one entry line is among them.

#ifndef PQTAL_PLATFORM_ACL_GETFACL_TEST_UTIL_H_
#define PQTAL_PLATFORM_ACL_GETFACL_TEST_UTIL_H_

#include <string>

#include "platform/process/child_process.h"
#include "platform/process/run_program.h"

namespace pqtal::platform::acl {

// What getfacl writes, its errors included.
inline std::string Getfacl(const std::string& path) {
  ChildProcess getfacl({FindProgram("getfacl"), "-cp", path},
                       ChildOptions()
                           .WithInput(ChildStream::Null())
                           .WithOutput(ChildStream::Capture())
                           .WithErrors(ChildStream::SameAsOut()));
  getfacl.Wait();
  return getfacl.Output();
}

// True when `acl` has the entry `line` (an effective-rights comment may
// follow it).
inline bool HasAclLine(const std::string& acl, const std::string& line) {
  const std::string text = "\n" + acl;
  return text.find("\n" + line + "\n") != std::string::npos ||
         text.find("\n" + line + "\t") != std::string::npos;
}

}  // namespace pqtal::platform::acl

#endif  // PQTAL_PLATFORM_ACL_GETFACL_TEST_UTIL_H_
