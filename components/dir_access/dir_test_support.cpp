#include "components/dir_access/dir_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <ldap.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "common/registry/reg_key.h"
#include "components/dir_access/directory_settings.h"
#include "platform/process/child_process.h"
#include "components/dir_access/ldap_text.h"

namespace dir_access::testing {
namespace {

// Before main: the client libraries must not read ldaprc files of the
// machine or the user running the tests.
struct NoClientConfig {
  NoClientConfig() { ::setenv("LDAPNOINIT", "1", 1); }
} g_no_client_config;

std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) throw std::runtime_error("cannot read " + path);
  return line;
}

void Check(int rc, const std::string& what) {
  if (rc != LDAP_SUCCESS) throw std::runtime_error(what + ": " + ldap_err2string(rc));
}

}  // namespace

DirWorld LoadWorld(const std::string& dir) {
  DirWorld world;
  world.dir = dir;
  ReadLine(dir + "/ready");
  world.uri = ReadLine(dir + "/uri");
  world.port = std::stoi(ReadLine(dir + "/port"));
  world.base_dn = ReadLine(dir + "/base_dn");
  world.bind_dn = ReadLine(dir + "/bind_dn");
  world.password_file = dir + "/password_file";
  world.admin_dn = ReadLine(dir + "/admin_dn");
  world.admin_password = ReadLine(dir + "/admin_password");
  return world;
}

void WriteSettings(const DirWorld& world, const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> values = {{"URI", world.uri},
                                               {"Base DN", world.base_dn},
                                               {"Bind DN", world.bind_dn},
                                               {"Password File", world.password_file}};
  for (const auto& [name, value] : overrides) values[name] = value;
  BvkStd::BRegKey key;
  key.DeleteKey(HKEY_LOCAL_MACHINE, internal::kDirectoryKey);
  if (key.Create(HKEY_LOCAL_MACHINE, internal::kDirectoryKey, KEY_ALL_ACCESS,
                 REG_OPTION_NON_VOLATILE) != 0) {
    throw std::runtime_error("cannot create the directory key");
  }
  for (const auto& [name, value] : values) {
    BvkStd::BWString wide_name(name);
    int32_t rc;
    if (value.rfind("dword:", 0) == 0) {
      rc = key.SetDWORD(wide_name, static_cast<uint32_t>(std::stoul(value.substr(6))));
    } else if (value.empty()) {
      rc = key.DeleteValue(wide_name);
      if (rc == 2) rc = 0;
    } else {
      rc = key.SetString(wide_name, BvkStd::BWString(value));
    }
    if (rc != 0) throw std::runtime_error("cannot write registry value " + name);
  }
}

void RunWorldScript(const std::string& script, const std::string& action, const DirWorld& world) {
  pqtal::platform::ChildProcess run({"/bin/bash", script, action, world.dir});
  if (run.Wait().ExitCode() != 0) {
    throw std::runtime_error("failed: bash " + script + " " + action + " " + world.dir);
  }
}

AdminConnection::AdminConnection(const DirWorld& world) {
  Check(ldap_initialize(&ld_, world.uri.c_str()), "ldap_initialize");
  const int version = LDAP_VERSION3;
  ldap_set_option(ld_, LDAP_OPT_PROTOCOL_VERSION, &version);
  berval password{static_cast<ber_len_t>(world.admin_password.size()),
                  const_cast<char*>(world.admin_password.data())};
  Check(ldap_sasl_bind_s(ld_, world.admin_dn.c_str(), LDAP_SASL_SIMPLE, &password, nullptr,
                         nullptr, nullptr),
        "admin bind");
}

AdminConnection::~AdminConnection() {
  if (ld_ != nullptr) ldap_unbind_ext_s(ld_, nullptr, nullptr);
}

void AdminConnection::Add(const std::string& dn,
                          const std::multimap<std::string, std::string>& attributes) {
  std::map<std::string, std::vector<berval>> grouped;
  for (const auto& [name, value] : attributes) {
    grouped[name].push_back(
        berval{static_cast<ber_len_t>(value.size()), const_cast<char*>(value.data())});
  }
  std::vector<std::vector<berval*>> pointers;
  std::vector<LDAPMod> mods;
  pointers.reserve(grouped.size());
  mods.reserve(grouped.size());
  for (auto& [name, values] : grouped) {
    pointers.emplace_back();
    for (berval& value : values) pointers.back().push_back(&value);
    pointers.back().push_back(nullptr);
    LDAPMod mod{};
    mod.mod_op = LDAP_MOD_ADD | LDAP_MOD_BVALUES;
    mod.mod_type = const_cast<char*>(name.c_str());
    mod.mod_bvalues = pointers.back().data();
    mods.push_back(mod);
  }
  std::vector<LDAPMod*> list;
  for (LDAPMod& mod : mods) list.push_back(&mod);
  list.push_back(nullptr);
  Check(ldap_add_ext_s(ld_, dn.c_str(), list.data(), nullptr, nullptr), "add " + dn);
}

void AdminConnection::Remove(const std::string& dn) {
  const int rc = ldap_delete_ext_s(ld_, dn.c_str(), nullptr, nullptr);
  if (rc != LDAP_SUCCESS && rc != LDAP_NO_SUCH_OBJECT) Check(rc, "delete " + dn);
}

std::vector<std::string> AdminConnection::Read(const std::string& dn, const std::string& attribute) {
  char* attributes[] = {const_cast<char*>(attribute.c_str()), nullptr};
  LDAPMessage* result = nullptr;
  const int rc = ldap_search_ext_s(ld_, dn.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", attributes,
                                   0, nullptr, nullptr, nullptr, 0, &result);
  std::unique_ptr<LDAPMessage, int (*)(LDAPMessage*)> owned(result, ldap_msgfree);
  std::vector<std::string> values;
  if (rc == LDAP_NO_SUCH_OBJECT) return values;
  Check(rc, "read " + dn);
  LDAPMessage* entry = ldap_first_entry(ld_, result);
  if (entry == nullptr) return values;
  berval** found = ldap_get_values_len(ld_, entry, attribute.c_str());
  if (found == nullptr) return values;
  for (berval** value = found; *value != nullptr; ++value) {
    values.emplace_back((*value)->bv_val, (*value)->bv_len);
  }
  ldap_value_free_len(found);
  return values;
}

int AdminConnection::Count(const std::string& base, const std::string& filter) {
  char* attributes[] = {const_cast<char*>(LDAP_NO_ATTRS), nullptr};
  LDAPMessage* result = nullptr;
  const int rc = ldap_search_ext_s(ld_, base.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(),
                                   attributes, 0, nullptr, nullptr, nullptr, 0, &result);
  std::unique_ptr<LDAPMessage, int (*)(LDAPMessage*)> owned(result, ldap_msgfree);
  Check(rc, "count below " + base);
  return ldap_count_entries(ld_, result);
}

int AdminConnection::LocalPort() const {
  int fd = -1;
  if (ldap_get_option(ld_, LDAP_OPT_DESC, &fd) != LDAP_OPT_SUCCESS || fd < 0) return -1;
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return -1;
  return ntohs(address.sin_port);
}

std::string ChildDn(const std::string& value, const std::string& parent) {
  std::string rdn;
  if (!internal::MakeRdn("cn", value, &rdn)) throw std::runtime_error("no RDN for " + value);
  return rdn + "," + parent;
}

bool WaitUntilStopped(int pid) {
  for (int i = 0; i < 200; ++i) {
    // /proc/<pid>/stat: "pid (name) state ..."; the name may hold blanks.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    const size_t end = text.rfind(')');
    if (end == std::string::npos || end + 2 >= text.size()) return false;
    const char state = text[end + 2];
    if (state == 'T') return true;
    if (state == 'Z' || state == 'X') return false;
    ::usleep(10000);
  }
  return false;
}

std::vector<int> ConnectionsTo(int port) {
  // Socket inodes of this process's descriptors.
  std::vector<std::string> inodes;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    const std::string target = std::filesystem::read_symlink(fd.path(), ignored).string();
    if (target.rfind("socket:[", 0) == 0) inodes.push_back(target.substr(8, target.size() - 9));
  }
  // /proc/net/tcp: "sl local_address rem_address st ... inode"; addresses
  // are hex "IP:PORT", 127.0.0.1 being 0100007F; state 01 is ESTABLISHED.
  std::vector<int> local_ports;
  std::ifstream table("/proc/self/net/tcp");
  std::string line;
  std::getline(table, line);
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    if (remote != wanted || state != "01") continue;
    for (const std::string& own : inodes) {
      if (own == inode) {
        local_ports.push_back(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
      }
    }
  }
  return local_ports;
}

}  // namespace dir_access::testing
