// For ombrel's tests: a list control that collects its entries, scratch
// directories and the SQLite ODBC driver's location.

#ifndef PQTAL_OMBREL_TEST_SUPPORT_H_
#define PQTAL_OMBREL_TEST_SUPPORT_H_

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ombrel/ombrel.h"

namespace ombrel_test {

// Starts with one entry so that a test sees whether the export emptied it.
struct CollectingList {
  std::vector<std::string> entries{"left over"};
  int selected = -1;
  OmbrelComboBox box{this,
                     [](void* c, const char* t) {
                       auto* self = static_cast<CollectingList*>(c);
                       self->entries.emplace_back(t);
                       return static_cast<int>(self->entries.size()) - 1;
                     },
                     [](void* c, int i) { static_cast<CollectingList*>(c)->selected = i; },
                     [](void* c) { static_cast<CollectingList*>(c)->entries.clear(); }};
};

// unixODBC (the driver manager and its configuration library) keeps
// process-wide state that it never frees; unloaded after each call, as the
// export does, that state is reported as leaked. A test that calls the ODBC
// export keeps both loaded for the process's life, so the export's
// unloading drops only its own reference.
inline bool KeepDriverManagerLoaded() {
  static const bool loaded = dlopen("libodbc.so.2", RTLD_NOW | RTLD_GLOBAL) != nullptr &&
                             dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_GLOBAL) != nullptr;
  return loaded;
}

// True when a file whose path contains `name` is mapped into this process
// (a library still loaded).
inline bool IsMapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

inline std::string ScratchDir(const char* name) {
  std::string pattern = std::string("/tmp/pqtal-ombrel-") + name + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The installed SQLite ODBC driver; empty when there is none.
inline std::string SqliteOdbcDriver() {
  for (const auto& lib : std::filesystem::directory_iterator("/usr/lib")) {
    const std::filesystem::path candidate = lib.path() / "odbc/libsqlite3odbc.so";
    if (std::filesystem::exists(candidate)) return candidate.string();
  }
  return {};
}

// A driver-manager configuration in `dir` with the SQLite data source
// `dsn`, used by this process and its children from now on.
inline void UseSqliteDataSource(const std::string& dir, const std::string& dsn) {
  std::ofstream(dir + "/odbcinst.ini") << "[SQLite3]\nDriver=" << SqliteOdbcDriver() << "\n";
  std::ofstream(dir + "/odbc.ini") << "[ODBC Data Sources]\n" << dsn << "=SQLite3\n\n["
                                   << dsn << "]\nDriver=SQLite3\nDatabase=" << dir << "/"
                                   << dsn << ".db\n";
  std::ofstream(dir + "/user-odbc.ini") << "";
  setenv("ODBCSYSINI", dir.c_str(), 1);
  setenv("ODBCINI", (dir + "/user-odbc.ini").c_str(), 1);
}

}  // namespace ombrel_test

#endif  // PQTAL_OMBREL_TEST_SUPPORT_H_
