// A benchmark's own database world: a private PostgreSQL server and an
// SQLite file in a temporary directory, made and removed by the ODBC tests'
// fixture script (the program defines PQTAL_ODBC_WORLD_SCRIPT).

#ifndef PQTAL_BENCH_ODBC_WORLD_H_
#define PQTAL_BENCH_ODBC_WORLD_H_

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/process/child_process.h"

namespace pqtal::bench {

// The world's directory, set by the program before the first setup.
inline std::string& WorldDir() {
  static std::string dir;
  return dir;
}

// Runs the fixture script's `action` ("setup" or "cleanup") on WorldDir();
// throws when it fails.
inline void RunWorldScript(const char* action) {
  pqtal::platform::ChildProcess run(
      {"/bin/bash", PQTAL_ODBC_WORLD_SCRIPT, action, WorldDir()},
      pqtal::platform::ChildOptions().WithOutput(pqtal::platform::ChildStream::Null()));
  if (run.Wait().ExitCode() != 0) {
    throw std::runtime_error(std::string("odbc world ") + action + " failed");
  }
}

// Makes a world in a new temporary directory named after `name` (a mkdtemp
// pattern such as "/tmp/pqtal-query-bench.XXXXXX") and points the driver
// manager and the registry of this process at it; throws when it fails.
inline void SetUpWorld(std::string name) {
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("no temporary directory");
  WorldDir() = name;
  RunWorldScript("setup");
  setenv("ODBCSYSINI", WorldDir().c_str(), 1);
  setenv("ODBCINI", (WorldDir() + "/user-odbc.ini").c_str(), 1);
  setenv("PQTAL_REGISTRY_DIR", (WorldDir() + "/registry").c_str(), 1);
}

}  // namespace pqtal::bench

#endif  // PQTAL_BENCH_ODBC_WORLD_H_
