// Test support for the PQTalSvr program as a child process: a scratch
// installation (registry, installation directory, data source, event file)
// and the running program, reached over IIOP through the object reference
// file it writes. Programs are named by the build (PQTAL_SERVER_PROGRAM,
// PQTAL_REG_TOOL, PQTAL_SCHEMA_TOOL).

#ifndef PQTAL_TESTING_SERVER_PROCESS_TEST_UTIL_H_
#define PQTAL_TESTING_SERVER_PROCESS_TEST_UTIL_H_

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/process/child_process.h"
#include "testing/log_test_util.h"
#include "dorurInterface.hh"
#include "testing/loopback_orb_server.h"
#include "testing/odbc_test_support.h"
#include "testing/raw_giop.h"
#include "server/request/wide_text.h"

extern char** environ;


namespace pqtal::host_testing {

using BvkStd::testing::FileExists;
using BvkStd::testing::ReadFile;
using BvkStd::testing::ScratchDir;
using BvkStd::testing::WriteFile;
using namespace std::chrono_literals;

inline constexpr char kConfigKey[] = "HKLM\\SOFTWARE\\Brenvik\\Pelloq TALVEN Server\\Config";
inline constexpr char kSetupKey[] = "HKLM\\SOFTWARE\\Brenvik\\Pelloq TALVEN Server\\Setup";
inline constexpr auto kPatience = 60s;

// Runs `argv` with `env`, its output and errors appended to `output`; its
// exit code, or -1.
inline int run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& output = "/dev/null") {
  pqtal::platform::ChildProcess child(
      argv, pqtal::platform::ChildOptions()
                .WithEnvironment(env)
                .WithOutput(pqtal::platform::ChildStream::File(output, true))
                .WithErrors(pqtal::platform::ChildStream::SameAsOut()));
  if (!child.started()) return -1;
  return child.Wait().ExitCode();
}

inline std::string findDriver(const std::string& name) {
  glob_t found{};
  std::string path;
  if (glob(("/usr/lib/*/odbc/" + name).c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
    path = found.gl_pathv[0];
  }
  globfree(&found);
  return path;
}

// A client ORB for the whole test program.
inline CORBA::ORB_ptr clientOrb() {
  static CORBA::ORB_ptr orb = [] {
    std::vector<std::string> arguments = {"server_process_test", "-ORBclientCallTimeOutPeriod",
                                          "30000"};
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    int argc = static_cast<int>(argv.size());
    return CORBA::ORB_init(argc, argv.data(), "omniORB4");
  }();
  return orb;
}

// The PostgreSQL server of a fixture world (odbc_test_env.sh): its port,
// the password of its user "pqtal", SQL through psql and pg_ctl, both as
// the server's owner.
class PgWorld {
 public:
  explicit PgWorld(const std::string& dir) : dir_(dir) {
    std::ifstream(dir + "/ready") >> port_;
    std::ifstream(dir + "/pgdata") >> data_;
    std::ifstream passwordFile(dir + "/password");
    std::getline(passwordFile, password_);
  }
  const std::string& port() const { return port_; }
  const std::string& password() const { return password_; }

  // psql on the database "pqtaldb" as the server's owner, with `options`.
  std::vector<std::string> psql(const std::vector<std::string>& options) const {
    std::vector<std::string> argv = {"/usr/bin/psql", "-h", data_, "-p", port_, "-d", "pqtaldb"};
    argv.insert(argv.end(), options.begin(), options.end());
    return asOwner(argv);
  }
  // The rows of `statement` on the database "pqtaldb", one line each.
  std::string sql(const std::string& statement) const {
    const std::string out = dir_ + "/host-sql.out";
    unlink(out.c_str());
    EXPECT_EQ(run(psql({"-At", "-v", "ON_ERROR_STOP=1", "-c", statement}),
                  {"PATH=/usr/bin:/bin"}, out),
              0)
        << ReadFile(out);
    return FileExists(out) ? ReadFile(out) : std::string();
  }
  // Ends every connection of the server's own user.
  void killBackends() const {
    sql("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
        "WHERE datname = 'pqtaldb' AND usename = 'pqtal'");
  }
  void ctl(const std::string& action) const {
    ASSERT_EQ(run(odbc_test::pgCtlCommand(data_, port_, action), {"PATH=/usr/bin:/bin"}), 0)
        << action;
  }

 private:
  static std::vector<std::string> asOwner(std::vector<std::string> argv) {
    if (geteuid() == 0) argv.insert(argv.begin(), {"/usr/sbin/runuser", "-u", "postgres", "--"});
    return argv;
  }

  std::string dir_;
  std::string port_;
  std::string data_;
  std::string password_;
};

// One installation of the server: registry, data source, configuration.
class ServerWorld {
 public:
  // `debugRange` goes into the configuration file; with 5 in it the
  // program runs in the foreground.
  // The installation comes from the same script as the run command's demo
  // (scripts/make-installation.sh); the database of "PQTalSvrDB" is
  // `databaseDir`/pqtal.db, a directory the test creates when it wants.
  explicit ServerWorld(const std::string& debugRange, const std::string& databaseDir = "db") {
    port_ = pqtal::testing::FreeLoopbackPort();
    const std::string log = path("make-installation.log");
    EXPECT_EQ(run({"/bin/bash", PQTAL_MAKE_INSTALLATION, "create", dir_.path(), "--reg-tool",
                   PQTAL_REG_TOOL, "--debug-range", debugRange, "--database",
                   path(databaseDir + "/pqtal.db"), "--port", std::to_string(port_)},
                  env(), log),
              0)
        << ReadFile(log);
    config_ = ReadFile(path("install/config/PQTalSvr.cfg"));
    odbcIni_ = ReadFile(path("odbc/odbc.ini"));
  }

  std::string path(const std::string& name) const { return dir_ / name; }
  int port() const { return port_; }
  std::string referenceFile() const { return path("install/run/PQTalSvr.ior"); }
  std::string spoolFile() const { return path("install/data/PQTalSvr.spool"); }

  // Makes "PQTalSvrDB" the PostgreSQL database of `pg`, with the user and
  // the Base64 password in the registry's Setup values as an installation
  // gives them, and in the data source as the server writes them.
  void usePostgres(const PgWorld& pg) {
    WriteFile(path("odbc/odbcinst.ini"),
              "[PostgreSQL Unicode]\nDriver=" + findDriver("psqlodbcw.so") + "\n");
    const std::string password = BvkStd::BWString(pg.password()).ToBase64();
    odbcIni_ = "[ODBC Data Sources]\n\n[PQTalSvrDB]\nDriver=PostgreSQL Unicode\n"
               "Servername=127.0.0.1\nPort=" + pg.port() + "\nDatabase=pqtaldb\n"
               "BVKUID=pqtal\nBVKPWD=" + password + "\n\n";
    WriteFile(path("odbc/odbc.ini"), odbcIni_);
    config_ += "\n[Optional DSN fields]\nBVKUID=UID\nBVKPWD=PWD\n";
    WriteFile(path("install/config/PQTalSvr.cfg"), config_);
    setString(kSetupKey, "Database User", "pqtal");
    setString(kSetupKey, "Database Password", password);
  }

  void addDataSource(const std::string& name, const std::string& database) {
    odbcIni_ += "[" + name + "]\nDriver=SQLite3\nDatabase=" + path(database) +
                "\nTimeout=100000\nJournalMode=WAL\n\n";
    WriteFile(path("odbc/odbc.ini"), odbcIni_);
  }

  std::vector<std::string> env(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      if (text.rfind("NOTIFY_SOCKET=", 0) == 0 || text.rfind("INVOCATION_ID=", 0) == 0 ||
          text.rfind("PQTAL_", 0) == 0 || text.rfind("ODBC", 0) == 0) {
        continue;
      }
      variables.push_back(text);
    }
    variables.push_back("PQTAL_REGISTRY_DIR=" + path("registry"));
    variables.push_back("ODBCSYSINI=" + path("odbc"));
    variables.push_back("ODBCINI=" + path("odbc/user-odbc.ini"));
    variables.push_back("PQTAL_EVENT_SINK=file:" + path("events"));
    variables.push_back("PQTAL_STARTUP_RETRY_MS=300");
    variables.insert(variables.end(), extra.begin(), extra.end());
    return variables;
  }

  void setString(const std::string& key, const std::string& name, const std::string& value) {
    ASSERT_EQ(run({PQTAL_REG_TOOL, "add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f"},
                  env()),
              0);
  }
  void setDword(const std::string& key, const std::string& name, int value) {
    ASSERT_EQ(run({PQTAL_REG_TOOL, "add", key, "/v", name, "/t", "REG_DWORD", "/d",
                   std::to_string(value), "/f"},
                  env()),
              0);
  }
  void deleteValue(const std::string& key, const std::string& name) {
    ASSERT_EQ(run({PQTAL_REG_TOOL, "delete", key, "/v", name, "/f"}, env()), 0);
  }
  void createSchema(const std::string& dsn = "PQTalSvrDB") {
    ASSERT_EQ(run({PQTAL_SCHEMA_TOOL, "--dsn", dsn, "--config",
                   path("install/config/PQTalSvr.cfg"), "--replace"},
                  env(), path("schema.log")),
              0)
        << ReadFile(path("schema.log"));
  }

  // The output of the sqlite3 shell for `statement` on the database file.
  std::string sql(const std::string& statement, const std::string& database = "db/pqtal.db") {
    const std::string out = path("sql.out");
    unlink(out.c_str());
    // The server may be writing: wait for its lock rather than fail.
    EXPECT_EQ(run({"/usr/bin/sqlite3", "-cmd", ".timeout 10000", path(database), statement}, env(),
                  out),
              0)
        << ReadFile(out);
    return FileExists(out) ? ReadFile(out) : std::string();
  }

  // The texts of the events written so far.
  std::vector<std::string> events() const {
    std::vector<std::string> texts;
    if (!FileExists(path("events"))) return texts;
    std::istringstream lines(ReadFile(path("events")));
    std::string line;
    while (std::getline(lines, line)) {
      const size_t text = line.find('\t', line.find('\t', line.find('\t', line.find('\t') + 1) + 1) + 1);
      texts.push_back(unescape(text == std::string::npos ? line : line.substr(text + 1)));
    }
    return texts;
  }
  // The event file writes '\\', line feeds, returns and tabs escaped.
  static std::string unescape(const std::string& escaped) {
    std::string plain;
    for (size_t i = 0; i < escaped.size(); ++i) {
      if (escaped[i] != '\\' || i + 1 == escaped.size()) {
        plain += escaped[i];
        continue;
      }
      const char next = escaped[++i];
      plain += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
    }
    return plain;
  }
  int countEvents(const std::string& part) const {
    int count = 0;
    for (const std::string& text : events()) count += text.find(part) != std::string::npos;
    return count;
  }
  // Index of the first event containing `part`, or -1.
  int eventIndex(const std::string& part) const {
    const std::vector<std::string> all = events();
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i].find(part) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }

 private:
  ScratchDir dir_;
  std::string odbcIni_ = "[ODBC Data Sources]\n\n";
  std::string config_;
  int port_ = 0;
};

inline bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

// The PQTalSvr program running as a child, its standard input a pipe and
// its standard output a file.
class ServerProcess {
 public:
  ServerProcess(ServerWorld& world, const std::vector<std::string>& extraEnv = {})
      : world_(world) {
    unlink(world.referenceFile().c_str());
    child_ = pqtal::platform::ChildProcess(
        {PQTAL_SERVER_PROGRAM},
        pqtal::platform::ChildOptions()
            .WithEnvironment(world.env(extraEnv))
            .WithInput(pqtal::platform::ChildStream::Pipe())
            .WithOutput(pqtal::platform::ChildStream::File(world.path("stdout")))
            .WithErrors(pqtal::platform::ChildStream::SameAsOut()));
    EXPECT_TRUE(child_.started()) << child_.start_error();
  }

  void type(const std::string& text) { ASSERT_TRUE(child_.WriteInput(text)); }
  void signal(int number) { child_.Signal(number); }
  pid_t pid() const { return child_.pid(); }
  // True while the program has not ended.
  bool running() {
    return child_.running() && !child_.WaitFor(std::chrono::milliseconds(0)).has_value();
  }
  // The number of descriptors the program holds open.
  int openDescriptors() const {
    int count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(
             "/proc/" + std::to_string(child_.pid()) + "/fd", error), end;
         !error && entry != end; entry.increment(error)) {
      ++count;
    }
    return count;
  }
  std::string output() const { return ReadFile(world_.path("stdout")); }

  // The exit code (128 + the signal when one ended it), or -1 when the
  // program has not ended within `limit`.
  int waitForExit(std::chrono::seconds limit = kPatience) {
    const std::optional<pqtal::platform::ChildStatus> status = child_.WaitFor(limit);
    return status ? status->ShellCode() : -1;
  }

  // The server's object, once its reference file exists.
  dorurInterface_var client() {
    EXPECT_TRUE(waitUntil([&] { return FileExists(world_.referenceFile()); }))
        << "no object reference; output:\n" << output();
    std::string reference = ReadFile(world_.referenceFile());
    while (!reference.empty() && reference.back() == '\n') reference.pop_back();
    CORBA::Object_var object = clientOrb()->string_to_object(reference.c_str());
    return dorurInterface::_narrow(object);
  }

 private:
  ServerWorld& world_;
  pqtal::platform::ChildProcess child_;  // killed and reaped when the test is done
};

// A size line of /proc/<pid>/status ("VmRSS", "VmHWM") in MiB, or 0.
inline double ProcessStatusMiB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) {
      return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
    }
  }
  return 0;
}

// Another program holding the database's write lock until release, so
// that the server's writer waits: an sqlite3 shell inside BEGIN IMMEDIATE,
// or a psql session that has locked the writer's mark table against
// updates (reads go on).
class WriteLockHolder {
 public:
  // SQLite: `database`, a path in the world.
  WriteLockHolder(ServerWorld& world, const std::string& database)
      : WriteLockHolder({"/usr/bin/sqlite3", world.path(database)},
                        "BEGIN IMMEDIATE;\nINSERT INTO PQTalDBVersion VALUES (1, 1);\n") {}
  // PostgreSQL: the world's server.
  explicit WriteLockHolder(const PgWorld& pg)
      : WriteLockHolder(pg.psql({"-q"}), "BEGIN;\nLOCK TABLE PQTalWriterMark IN EXCLUSIVE MODE;\n") {}
  ~WriteLockHolder() { release(); }
  WriteLockHolder(const WriteLockHolder&) = delete;
  WriteLockHolder& operator=(const WriteLockHolder&) = delete;
  void release() {
    if (!shell_.running()) return;
    send("ROLLBACK;\n");
    shell_.CloseInput();
    shell_.Wait();
  }

 private:
  WriteLockHolder(const std::vector<std::string>& shell, const std::string& hold)
      : shell_(shell, pqtal::platform::ChildOptions().WithInput(pqtal::platform::ChildStream::Pipe())) {
    EXPECT_TRUE(shell_.started()) << shell_.start_error();
    send(hold);
    // The lock is held once the shell has run those statements; give it a
    // moment to get there.
    std::this_thread::sleep_for(500ms);
  }
  void send(const std::string& text) { ASSERT_TRUE(shell_.WriteInput(text)); }
  pqtal::platform::ChildProcess shell_;
};

inline WideText text(const char16_t* value) { return pqtal::ToWideText(value); }

inline short writeCall(dorurInterface_ptr server, CORBA::ULong globalID, const char16_t* user) {
  return server->writeCall(globalID, 30, 20, text(user), 1, text(u"4711"), text(u"team1"),
                           text(u"wf"), 1000 + static_cast<CORBA::Long>(globalID), 1, 1, 7,
                           text(u"wrap"), text(u"called"), text(u"123"), text(u"calling"),
                           text(u"456"), text(u"ecd"), text(u"ech"), text(u"gcd"));
}

// A call of an hour ago that the server did not write, with global ID
// `id` (recent enough that no cleanup expires it).
// getGlobalID, once more when the call meets this client's connection to
// an earlier run of the server, which only the call finds closed.
inline CORBA::ULong nextGlobalID(dorurInterface_ptr server) {
  CORBA::ULong id = 0;
  try {
    EXPECT_EQ(server->getGlobalID(id), 0);
  } catch (const CORBA::COMM_FAILURE&) {
    EXPECT_EQ(server->getGlobalID(id), 0);
  }
  return id;
}

inline std::string storedCall(int id) {
  const std::string v = std::to_string(id);
  const std::string t = std::to_string(time(nullptr) - 3600);
  return "INSERT INTO PQTalCallLogWeek (dnGlobalID, dnCallStartTime, dnCallEstabTime, "
         "dnCallStopTime, dnCallWDay, dnUserType, dnCallID, dfCallAnswered, dnCallDirection, "
         "dnCallQueueID) VALUES (" + v + ", " + t + ", " + t + ", " + t + ", 4, 1, 1, 1, 1, 1);";
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) result.push_back(line);
  return result;
}

struct UserStats {
  short result = 0;
  CORBA::ULong lastLogin = 0, totalCalls = 0, presented = 0, handled = 0;
  bool operator==(const UserStats& o) const {
    return result == o.result && lastLogin == o.lastLogin && totalCalls == o.totalCalls &&
           presented == o.presented && handled == o.handled;
  }
};

inline UserStats userStats(dorurInterface_ptr server, const char16_t* user) {
  UserStats stats;
  StateStatisticsList_var states;
  stats.result = server->getUserStats(text(user), 1, stats.lastLogin, stats.totalCalls,
                                      stats.presented, stats.handled, states.out());
  return stats;
}

// A notification socket standing in for the service manager, which reads
// (and forgets) every notification, as the service manager would: a full
// socket would make the program's status reports wait.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    reader_ = std::thread([this] {
      while (!done_) {
        pollfd readable = {fd_, POLLIN, 0};
        if (poll(&readable, 1, 100) <= 0) continue;
        char buffer[512];
        ssize_t ignored = recv(fd_, buffer, sizeof buffer, 0);
        (void)ignored;
      }
    });
  }
  ~NotifySocket() {
    done_ = true;
    reader_.join();
    close(fd_);
  }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;
  std::string variable() const { return "NOTIFY_SOCKET=" + path_; }

 private:
  std::string path_;
  int fd_ = -1;
  std::atomic<bool> done_{false};
  std::thread reader_;
};

}  // namespace pqtal::host_testing

#endif  // PQTAL_TESTING_SERVER_PROCESS_TEST_UTIL_H_
