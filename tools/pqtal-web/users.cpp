#include "tools/pqtal-web/users.h"

#include <crypt.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>

#include "platform/file.h"

namespace pqtal::web {

namespace {

// A hash of a password nobody has, checked against for unknown names so
// that the answer takes as long as for a known one.
const std::string& DecoyHash() {
  static const std::string hash = HashPassword("decoy password of no user");
  return hash;
}

bool ConstantTimeEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

}  // namespace

bool IsValidUserName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string HashPassword(const std::string& password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // No random bytes given: libxcrypt takes them from the kernel.
  if (crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt) == nullptr) return {};
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_rn(password.c_str(), salt, data.get(), sizeof *data);
  if (hash == nullptr || hash[0] == '*') return {};
  return hash;
}

bool PasswordMatches(const std::string& password, const std::string& hash) {
  if (hash.empty() || password.find('\0') != std::string::npos) return false;
  auto data = std::make_unique<crypt_data>();
  const char* computed = crypt_rn(password.c_str(), hash.c_str(), data.get(), sizeof *data);
  if (computed == nullptr || computed[0] == '*') return false;
  return ConstantTimeEqual(computed, hash);
}

bool UserFile::Load(const std::string& path, UserFile* out, std::string* error) {
  int open_error = 0;
  platform::UniqueFile file = platform::OpenFileForReading(path, &open_error);
  UserFile loaded;
  if (!file) {
    if (open_error == ENOENT) {
      *out = std::move(loaded);
      return true;
    }
    *error = "cannot read the user file " + path + ": " + std::strerror(open_error);
    return false;
  }
  std::string contents;
  if (!platform::ReadAll(fileno(file.get()), &contents)) {
    *error = "cannot read the user file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::istringstream lines(contents);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const size_t colon = line.find(':');
    const std::string name = line.substr(0, colon);
    if (colon == std::string::npos || !IsValidUserName(name) || line.size() <= colon + 4 ||
        line.compare(colon + 1, 3, "$y$") != 0) {
      *error = "the user file " + path + " has a malformed line " + std::to_string(number) +
               " (expected name:$y$hash)";
      return false;
    }
    loaded.users_[name] = line.substr(colon + 1);
  }
  *out = std::move(loaded);
  return true;
}

bool UserFile::Verify(const std::string& name, const std::string& password) const {
  const auto found = users_.find(name);
  if (found == users_.end()) {
    PasswordMatches(password, DecoyHash());
    return false;
  }
  return PasswordMatches(password, found->second);
}

bool UserFile::SetPassword(const std::string& path, const std::string& name,
                           const std::string& password, std::string* error) {
  if (!IsValidUserName(name)) {
    *error = "a user name is 1 to 64 letters, digits, '.', '_' or '-'";
    return false;
  }
  if (password.empty()) {
    *error = "the password is empty";
    return false;
  }
  UserFile file;
  if (!Load(path, &file, error)) return false;
  const std::string hash = HashPassword(password);
  if (hash.empty()) {
    *error = std::string("cannot hash the password: ") + std::strerror(errno);
    return false;
  }
  file.users_[name] = hash;
  std::string contents = "# pqtal-web users: name:yescrypt hash (pqtal-web adduser NAME)\n";
  for (const auto& [user, user_hash] : file.users_) contents += user + ":" + user_hash + "\n";
  platform::FileReplacement::Options options;
  options.new_file_mode = 0600;
  options.owner_only = true;
  return platform::ReplaceFile(path, contents, options, error);
}

}  // namespace pqtal::web
