#include "platform/accounts/scratch_root.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pqtal::platform::accounts {

ScratchRoot::ScratchRoot() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") +
                        "/pqtal-accounts-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::create_directories(path_ + "/etc");
  Write("etc/passwd",
        "root:x:0:0:root:/root:/bin/bash\n"
        "alice:x:1500:100:Alice:/home/alice:/bin/sh\n");
  Write("etc/shadow", "root:*:19000:0:99999:7:::\nalice:*:19000:0:99999:7:::\n");
  Write("etc/group",
        "root:x:0:\nsudo:x:27:\nusers:x:100:\nadmins2:x:1600:alice\n");
  Write("etc/gshadow", "root:*::\nsudo:*::\nusers:*::\nadmins2:*::alice\n");
  Write("etc/login.defs",
        "UID_MIN 1000\nUID_MAX 60000\nSYS_UID_MIN 100\nSYS_UID_MAX 999\n"
        "GID_MIN 1000\nGID_MAX 60000\nSYS_GID_MIN 100\nSYS_GID_MAX 999\n"
        "ENCRYPT_METHOD YESCRYPT\n");
  std::filesystem::permissions(path_ + "/etc/shadow", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_write);
}

ScratchRoot::~ScratchRoot() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchRoot::Read(const std::string& relative) const {
  std::ifstream in(path_ + "/" + relative);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void ScratchRoot::Write(const std::string& relative, const std::string& text) const {
  std::ofstream out(path_ + "/" + relative, std::ios::trunc);
  out << text;
}

std::map<std::string, std::string> MachineAccountFiles() {
  std::map<std::string, std::string> files;
  for (const char* name : {"/etc/passwd", "/etc/group", "/etc/shadow", "/etc/gshadow",
                           "/etc/subuid", "/etc/subgid"}) {
    std::ifstream in(name);
    std::ostringstream text;
    text << in.rdbuf();
    files[name] = text.str();
  }
  return files;
}

}  // namespace pqtal::platform::accounts
