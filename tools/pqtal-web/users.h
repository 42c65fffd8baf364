// The sign-in users of pqtal-web: a file of its own, one user a line,
//   <name>:<hash>
// where <hash> is a yescrypt hash in crypt(3)'s "$y$..." form (libxcrypt).
// Names are 1 to 64 characters of letters, digits, '.', '_' and '-'.
// Lines that are empty or start with '#' are ignored; a malformed line
// makes the whole file unreadable (so a damaged file is noticed, not half
// used). The file is written owner-only and replaced atomically.

#ifndef PQTAL_TOOLS_PQTAL_WEB_USERS_H_
#define PQTAL_TOOLS_PQTAL_WEB_USERS_H_

#include <map>
#include <string>

namespace pqtal::web {

bool IsValidUserName(const std::string& name);

// A new yescrypt hash of `password` with a fresh random salt; empty when
// the library refuses.
std::string HashPassword(const std::string& password);

// Whether `password` matches `hash` (compared in constant time).
bool PasswordMatches(const std::string& password, const std::string& hash);

class UserFile {
 public:
  // Reads `path`; a missing file is an empty list. False with *error for an
  // unreadable or malformed file.
  static bool Load(const std::string& path, UserFile* out, std::string* error);

  // Whether `name` is a user whose password is `password`. An unknown name
  // costs the same hash computation as a known one.
  bool Verify(const std::string& name, const std::string& password) const;

  bool empty() const { return users_.empty(); }
  size_t size() const { return users_.size(); }

  // Adds `name` or replaces its password, then writes the whole file
  // (owner-only, atomically). False with *error.
  static bool SetPassword(const std::string& path, const std::string& name,
                          const std::string& password, std::string* error);

 private:
  std::map<std::string, std::string> users_;  // name -> hash
};

}  // namespace pqtal::web

#endif  // PQTAL_TOOLS_PQTAL_WEB_USERS_H_
