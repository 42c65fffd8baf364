#include "testing/registry_test_util.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/registry/registry.h"

namespace pqtal::registry::testing {
namespace {

void RemoveTree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    for (const std::string& name : ListDirectory(path)) RemoveTree(path + "/" + name);
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/pqtal-registry-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Before main: whatever a test forgets, the registry works in a private
// directory, never in the system's.
struct ProcessWideSafety {
  ProcessWideSafety() : directory(MakeTempDir()) {
    ::setenv("PQTAL_REGISTRY_DIR", (directory + "/state").c_str(), 1);
    ::mkdir((directory + "/odbc").c_str(), 0700);
    ::setenv("ODBCSYSINI", (directory + "/odbc").c_str(), 1);
    ::setenv("ODBCINI", (directory + "/odbc/user-odbc.ini").c_str(), 1);
  }
  ~ProcessWideSafety() { RemoveTree(directory); }
  std::string directory;
};
ProcessWideSafety g_safety;

}  // namespace


ScopedRegistryDirs::ScopedRegistryDirs() {
  ::mkdir(odbc_dir().c_str(), 0700);
  ::setenv("PQTAL_REGISTRY_DIR", state_dir().c_str(), 1);
  ::setenv("ODBCSYSINI", odbc_dir().c_str(), 1);
  ::setenv("ODBCINI", (odbc_dir() + "/user-odbc.ini").c_str(), 1);
  RegResetCacheForTesting();
}

ScopedRegistryDirs::~ScopedRegistryDirs() {
  ::setenv("PQTAL_REGISTRY_DIR", (g_safety.directory + "/state").c_str(), 1);
  ::setenv("ODBCSYSINI", (g_safety.directory + "/odbc").c_str(), 1);
  ::setenv("ODBCINI", (g_safety.directory + "/odbc/user-odbc.ini").c_str(), 1);
  RegResetCacheForTesting();
}

std::string ReadFileOrEmpty(const std::string& path) { return BvkStd::testing::ReadFile(path); }

void WriteFileOrDie(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out.good()) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) { return BvkStd::testing::FileExists(path); }

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace pqtal::registry::testing
