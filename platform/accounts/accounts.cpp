#include "platform/accounts/accounts.h"

#include <grp.h>
#include <netdb.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace pqtal::platform::accounts {
namespace {

bool IsMachineRoot(const std::string& root) { return root.empty() || root == "/"; }

std::string UnderRoot(const std::string& root, const char* path) {
  if (IsMachineRoot(root)) return path;
  std::string joined = root;
  while (!joined.empty() && joined.back() == '/') joined.pop_back();
  return joined + path;
}

// Runs one of shadow's tools with --prefix pointed at the root (when it is
// not the machine's own); `rest` follows the prefix.
ToolResult RunTool(const char* tool, const std::string& root, std::vector<std::string> rest,
                   std::string_view input = {}, const char* root_option = "--prefix") {
  ToolResult result;
  const std::string path = FindProgram(tool);
  if (path.empty()) return result;
  result.found = true;
  std::vector<std::string> argv{path};
  if (!IsMachineRoot(root)) {
    argv.push_back(root_option);
    argv.push_back(root);
  }
  argv.insert(argv.end(), rest.begin(), rest.end());
  result.run = RunProgram(argv, input);
  return result;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

}  // namespace

std::string ToolResult::Message() const {
  if (!found) return "program not found";
  if (!run.started) return std::string("cannot start program: ") + std::strerror(run.start_error);
  std::string text = run.err;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  const size_t line = text.rfind('\n');
  if (line != std::string::npos) text.erase(0, line + 1);
  if (text.empty()) {
    text = run.exit_code < 0 ? "ended by a signal" : "exit status " + std::to_string(run.exit_code);
  }
  return text;
}

ToolResult AddUser(const std::string& root, const std::string& name,
                   const std::string& primary_group) {
  return RunTool("useradd", root, {"-M", "-N", "-g", primary_group, "--", name});
}

ToolResult SetPassword(const std::string& root, const std::string& name, std::string_view password) {
  // chpasswd has no --prefix; -R changes its root. Choosing the method
  // (-c) keeps it away from PAM, which cannot work inside a scratch root.
  // chpasswd reads "name:password" lines: a line break in either would
  // start a line of its own, naming another account.
  for (std::string_view part : {std::string_view(name), password}) {
    if (part.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) {
      ToolResult refused;
      refused.found = true;
      refused.run.started = true;
      refused.run.exit_code = kToolBadArgument;
      refused.run.err = "chpasswd: a name or password cannot contain a line break\n";
      return refused;
    }
  }
  std::string line;
  line.reserve(name.size() + password.size() + 2);
  line.append(name).append(":").append(password).append("\n");
  ToolResult result = RunTool("chpasswd", root, {"-c", "YESCRYPT"}, line, "-R");
  volatile char* p = line.data();
  for (size_t i = 0; i < line.size(); ++i) p[i] = 0;
  return result;
}

ToolResult AddToGroup(const std::string& root, const std::string& name, const std::string& group) {
  return RunTool("usermod", root, {"-a", "-G", group, "--", name});
}

ToolResult DeleteUser(const std::string& root, const std::string& name) {
  return RunTool("userdel", root, {"--", name});
}

ToolResult AddGroup(const std::string& root, const std::string& group) {
  return RunTool("groupadd", root, {"-r", "--", group});
}

bool ReadGroups(const std::string& root, std::vector<GroupEntry>* groups, int* error) {
  *error = 0;
  File file(std::fopen(UnderRoot(root, "/etc/group").c_str(), "re"));
  if (!file) {
    *error = errno;
    return false;
  }
  std::vector<char> buffer(16384);
  for (;;) {
    group entry;
    group* found = nullptr;
    const int rc = fgetgrent_r(file.get(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;  // fgetgrent_r rewinds to the entry it could not store
    }
    if (rc != 0 || found == nullptr) break;
    GroupEntry g;
    g.name = found->gr_name;
    for (char** m = found->gr_mem; m != nullptr && *m != nullptr; ++m) g.members.emplace_back(*m);
    groups->push_back(std::move(g));
  }
  return true;
}

bool UserExists(const std::string& root, const std::string& name, int* error) {
  *error = 0;
  File file(std::fopen(UnderRoot(root, "/etc/passwd").c_str(), "re"));
  if (!file) {
    *error = errno;
    return false;
  }
  std::vector<char> buffer(16384);
  for (;;) {
    passwd entry;
    passwd* found = nullptr;
    const int rc = fgetpwent_r(file.get(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr) return false;
    if (name == found->pw_name) return true;
  }
}

std::string ShortHostName() {
  char name[256] = "";
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  name[sizeof name - 1] = '\0';
  std::string host = name;
  const size_t dot = host.find('.');
  if (dot != std::string::npos) host.erase(dot);
  return host;
}

std::string SambaWorkgroup(const std::string& smb_conf) {
  // Samba's own parser reads the file (includes, continuation lines and
  // defaults included); a missing file means Samba is not configured.
  if (::access(smb_conf.c_str(), R_OK) != 0) return {};
  const std::string testparm = FindProgram("testparm", {"/usr/bin", "/bin", "/usr/sbin"});
  if (testparm.empty()) return {};
  const ProgramResult r = RunProgram({testparm, "-s", "--parameter-name=workgroup", smb_conf});
  if (!r.started || r.exit_code != 0) return {};
  std::string workgroup = r.out;
  while (!workgroup.empty() && (workgroup.back() == '\n' || workgroup.back() == ' ')) {
    workgroup.pop_back();
  }
  return workgroup.find('\n') == std::string::npos ? workgroup : std::string();
}

std::string DnsDomainName() {
  char host[256] = "";
  if (::gethostname(host, sizeof host - 1) != 0) return {};
  host[sizeof host - 1] = '\0';
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  hints.ai_family = AF_UNSPEC;
  addrinfo* info = nullptr;
  std::string canonical = host;
  if (::getaddrinfo(host, nullptr, &hints, &info) == 0 && info != nullptr) {
    if (info->ai_canonname != nullptr) canonical = info->ai_canonname;
    ::freeaddrinfo(info);
  }
  const size_t dot = canonical.find('.');
  if (dot == std::string::npos || dot + 1 >= canonical.size()) return {};
  return canonical.substr(dot + 1);
}

}  // namespace pqtal::platform::accounts
