// Test helpers: private state directories and files. Child processes:
// platform/process/child_process.h and run_program.h.
//
// Linking this file also points PQTAL_REGISTRY_DIR, ODBCSYSINI and ODBCINI
// at a private temporary directory before main runs, so no test of the
// registry can reach /var/lib/pqtal or the system's ODBC files.

#ifndef PQTAL_TESTING_REGISTRY_TEST_UTIL_H_
#define PQTAL_TESTING_REGISTRY_TEST_UTIL_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "testing/log_test_util.h"

namespace pqtal::registry::testing {

// A fresh directory, removed with everything in it at the end.
using TempDir = BvkStd::testing::ScratchDir;

// Points the registry at fresh directories for one test: the state
// directory (state_dir()) and the ODBC system directory (odbc_dir()), and
// drops the registry's cache.
class ScopedRegistryDirs {
 public:
  ScopedRegistryDirs();
  ~ScopedRegistryDirs();
  std::string state_dir() const { return root_.path() + "/state"; }
  std::string odbc_dir() const { return root_.path() + "/odbc"; }
  std::string machine_file() const { return state_dir() + "/HKEY_LOCAL_MACHINE.txt"; }

 private:
  TempDir root_;
};

std::string ReadFileOrEmpty(const std::string& path);
void WriteFileOrDie(const std::string& path, const std::string& contents);
bool FileExists(const std::string& path);
std::vector<std::string> ListDirectory(const std::string& path);

}  // namespace pqtal::registry::testing

#endif  // PQTAL_TESTING_REGISTRY_TEST_UTIL_H_
