#include "testing/registry_test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/registry/registry.h"

extern char** environ;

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

ProcessResult Spawn(const std::vector<std::string>& argv, bool wait, pid_t* pid_out,
                    const std::string& out_path, const std::string& err_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("posix_spawn " + argv[0] + ": " + std::strerror(rc));
  ProcessResult result;
  if (pid_out) *pid_out = pid;
  if (wait) result.exit_code = WaitProcess(pid);
  return result;
}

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

ProcessResult RunProcess(const std::vector<std::string>& argv) {
  TempDir capture;
  const std::string out = capture.path() + "/out", err = capture.path() + "/err";
  ProcessResult result = Spawn(argv, true, nullptr, out, err);
  result.out = ReadFileOrEmpty(out);
  result.err = ReadFileOrEmpty(err);
  return result;
}

pid_t StartProcess(const std::vector<std::string>& argv) {
  pid_t pid = -1;
  Spawn(argv, false, &pid, "/dev/null", "/dev/null");
  return pid;
}

int WaitProcess(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -2;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace pqtal::registry::testing
