// For tests: the access lists of a path as getfacl prints them (numeric
// ids off, no header), and whether one entry line is among them.

#ifndef PQTAL_PLATFORM_ACL_GETFACL_TEST_UTIL_H_
#define PQTAL_PLATFORM_ACL_GETFACL_TEST_UTIL_H_

#include <cstdio>
#include <string>

namespace pqtal::platform::acl {

inline std::string Getfacl(const std::string& path) {
  const std::string command = "getfacl -cp '" + path + "' 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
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
