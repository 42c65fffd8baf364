// Test support for the PQTalSvr program with the directory: a private
// slapd (components/dir_access/slapd_test_env.sh, named by the build as
// PQTAL_DIR_WORLD_SCRIPT) that tests stop, start and edit with the OpenLDAP
// command-line tools, and the text of the program's log files.

#ifndef PQTAL_TESTING_SERVER_DIRECTORY_TEST_UTIL_H_
#define PQTAL_TESTING_SERVER_DIRECTORY_TEST_UTIL_H_

#include <glob.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/server_process_test_util.h"

namespace pqtal::host_testing {

inline constexpr char kDirectoryKey[] = "HKLM\\SOFTWARE\\Brenvik\\Pelloq TALVEN Server\\Directory";
inline constexpr char kServiceRdn[] = "cn=Pelloq Talven Server,ou=Services,";

// Everything the program's log files hold (the program log and the debug
// log, every file of their rings).
inline std::string logText(const ServerWorld& world) {
  std::string text;
  glob_t found{};
  if (glob((world.path("install/log") + "/*").c_str(), 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) text += ReadFile(found.gl_pathv[i]);
  }
  globfree(&found);
  return text;
}

inline int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

inline std::string firstLine(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The private slapd of this test program, made once (it takes seconds).
class Slapd {
 public:
  Slapd() {
    runScript(action("setup"));
    uri_ = firstLine(dir_.path() + "/uri");
    baseDn_ = firstLine(dir_.path() + "/base_dn");
    bindDn_ = firstLine(dir_.path() + "/bind_dn");
    adminDn_ = firstLine(dir_.path() + "/admin_dn");
  }
  ~Slapd() { runScript(action("cleanup")); }

  void stop() { EXPECT_EQ(runScript(action("stop")), 0); }
  void start() { EXPECT_EQ(runScript(action("start")), 0); }

  // Points the server of `world` at this directory.
  void configure(ServerWorld& world) const {
    world.setString(kDirectoryKey, "URI", uri_);
    world.setString(kDirectoryKey, "Base DN", baseDn_);
    world.setString(kDirectoryKey, "Bind DN", bindDn_);
    world.setString(kDirectoryKey, "Password File", dir_.path() + "/password_file");
  }

  std::string serviceDn() const { return kServiceRdn + baseDn_; }
  std::string configDn(const std::string& application, const std::string& key) const {
    return "cn=" + key + ",cn=" + application + ",ou=Applications," + baseDn_;
  }

  // The values of `attribute` of entry `dn`, one line each ("" when none).
  std::string read(const std::string& dn, const std::string& attribute) const {
    const std::string out = dir_.path() + "/search.out";
    unlink(out.c_str());
    run({"/usr/bin/ldapsearch", "-x", "-LLL", "-o", "ldif-wrap=no", "-H", uri_, "-D", adminDn_,
         "-y", adminPasswordFile(), "-b", dn, "-s", "base", attribute},
        environment(), out);
    std::string values;
    std::ifstream in(out);
    std::string line;
    const std::string prefix = attribute + ": ";
    while (std::getline(in, line)) {
      if (line.rfind(prefix, 0) == 0) values += line.substr(prefix.size()) + "\n";
    }
    return values;
  }

  // Applies `ldif` (changetype records) as the administrator.
  void modify(const std::string& ldif) const {
    const std::string file = dir_.path() + "/change.ldif";
    BvkStd::testing::WriteFile(file, ldif);
    const std::string out = dir_.path() + "/modify.out";
    EXPECT_EQ(run({"/usr/bin/ldapmodify", "-x", "-H", uri_, "-D", adminDn_, "-y",
                   adminPasswordFile(), "-f", file},
                  environment(), out),
              0)
        << ReadFile(out);
  }

 private:
  std::string adminPasswordFile() const { return dir_.path() + "/admin_password"; }
  std::vector<std::string> action(const std::string& what) const {
    return {"/bin/bash", PQTAL_DIR_WORLD_SCRIPT, what, dir_.path()};
  }
  int runScript(const std::vector<std::string>& argv) const {
    return run(argv, environment(), dir_.path() + "/script.log");
  }
  static std::vector<std::string> environment() {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) variables.push_back(*entry);
    variables.push_back("LDAPNOINIT=1");
    return variables;
  }

  ScratchDir dir_;
  std::string uri_, baseDn_, bindDn_, adminDn_;
};

}  // namespace pqtal::host_testing

#endif  // PQTAL_TESTING_SERVER_DIRECTORY_TEST_UTIL_H_
