// Test support for the directory client: the private slapd made by
// slapd_test_env.sh, the component's registry key pointed at it, an
// administrator's connection for writing and reading entries behind the
// component's back, and the connections this process holds to the server.

#ifndef PQTAL_COMPONENTS_DIR_ACCESS_DIR_TEST_SUPPORT_H_
#define PQTAL_COMPONENTS_DIR_ACCESS_DIR_TEST_SUPPORT_H_

#include <map>
#include <string>
#include <vector>

typedef struct ldap LDAP;

namespace dir_access::testing {

// What the fixture script left in its directory.
struct DirWorld {
  std::string dir;
  std::string uri;
  int port = 0;
  std::string base_dn;
  std::string bind_dn;
  std::string password_file;  // Base64 of the account's password, mode 600
  std::string admin_dn;
  std::string admin_password;
};

// Reads the world at `dir`; throws when it is not ready.
DirWorld LoadWorld(const std::string& dir);

// Writes the component's key afresh (Base DN, URI, Bind DN, Password File) for
// `world` into the current registry; `overrides` replace or add text
// values, and a value given as "dword:<n>" is written as a number.
void WriteSettings(const DirWorld& world, const std::map<std::string, std::string>& overrides = {});

// Runs the fixture script with `action` ("stop" or "start") on the world.
void RunWorldScript(const std::string& script, const std::string& action, const DirWorld& world);

// A bare libldap connection bound as the directory's administrator.
class AdminConnection {
 public:
  explicit AdminConnection(const DirWorld& world);
  ~AdminConnection();
  AdminConnection(const AdminConnection&) = delete;
  AdminConnection& operator=(const AdminConnection&) = delete;

  // Adds an entry; attributes map to their values (UTF-8). Throws on failure.
  void Add(const std::string& dn, const std::multimap<std::string, std::string>& attributes);
  // Deletes an entry if it exists.
  void Remove(const std::string& dn);
  // Every value of `attribute` of entry `dn`; empty when there is none.
  std::vector<std::string> Read(const std::string& dn, const std::string& attribute);
  // The number of entries below `base` that match `filter` (UTF-8).
  int Count(const std::string& base, const std::string& filter);
  // The local port of this connection.
  int LocalPort() const;

 private:
  LDAP* ld_ = nullptr;
};

// The DN of an entry named `value` (cn) below `parent`, escaped.
std::string ChildDn(const std::string& value, const std::string& parent);

// True once process `pid` shows the stopped state (after SIGSTOP); false
// after two seconds or when it is not a running process.
bool WaitUntilStopped(int pid);

// The local ports of this process's established TCP connections to
// 127.0.0.1:`port`.
std::vector<int> ConnectionsTo(int port);

}  // namespace dir_access::testing

#endif  // PQTAL_COMPONENTS_DIR_ACCESS_DIR_TEST_SUPPORT_H_
