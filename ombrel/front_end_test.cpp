// The ombrel program: each export once, as a separate process, the way
// installation scripts call it.

#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ombrel/test_support.h"
#include "platform/accounts/accounts.h"
#include "platform/accounts/scratch_root.h"
#include "platform/process/run_program.h"

namespace {

namespace fs = std::filesystem;
using pqtal::platform::ProgramResult;
using pqtal::platform::RunProgram;

ProgramResult Ombrel(std::vector<std::string> args, const std::string& input = {}) {
  args.insert(args.begin(), OMBREL_PROGRAM);
  return RunProgram(args, input);
}

class FrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_before_ = pqtal::platform::accounts::MachineAccountFiles();
    char pattern[] = "/tmp/pqtal-ombrel-cli-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("OMBREL_ROOT", root_.path().c_str(), 1);
    setenv("PQTAL_DEBUG_OUTPUT", "1", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override {
    fs::remove_all(dir_);
    unsetenv("OMBREL_ROOT");
    unsetenv("PQTAL_DEBUG_OUTPUT");
    EXPECT_TRUE(pqtal::platform::accounts::MachineAccountFiles() == machine_before_);
  }
  pqtal::platform::accounts::ScratchRoot root_;
  std::string dir_;
  std::map<std::string, std::string> machine_before_;
};

TEST_F(FrontEndTest, HelpAndWrongCommandLines) {
  ProgramResult r = Ombrel({"help"});
  EXPECT_EQ(r.exit_code, 0);
  for (const char* name : {"AddLocalUser", "GetLocalGroupsUserList", "GetLocalMachineDomainName",
                           "GrantServiceLogonRight", "SetAccessRights", "SetAccessRightsSID",
                           "EncryptStr", "DecryptStr", "LFNDir", "GetCurrentNetworkName",
                           "BrowseForPelloqPC", "runCPApplet", "EnumTSAPITServers",
                           "ISSQLDriverConnect", "NUStartService", "StopService",
                           "SetServiceFailureActions", "ShareAdd", "ShareDelete",
                           "DeleteShareEntries", "UninstInitialize", "UninstUnInitialize"}) {
    EXPECT_NE(r.out.find(std::string("  ") + name), std::string::npos) << name;
  }
  EXPECT_EQ(Ombrel({}).exit_code, 1);
  EXPECT_EQ(Ombrel({"NoSuchExport"}).exit_code, 1);
  EXPECT_EQ(Ombrel({"EncryptStr"}).exit_code, 1);
  EXPECT_EQ(Ombrel({"LFNDir", "/", "extra"}).exit_code, 1);
}

TEST_F(FrontEndTest, AccountsAndRights) {
  const std::string password = "Cl3ar-Pa55word";
  ProgramResult r = Ombrel({"AddLocalUser", "svccli"}, password + "\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "1\n");
  EXPECT_EQ(r.err.find(password), std::string::npos) << "the password reached the output";
  EXPECT_EQ(r.out.find(password), std::string::npos);
  EXPECT_NE(root_.Read("etc/shadow").find("svccli:$y$"), std::string::npos);

  r = Ombrel({"AddLocalUser", "svccli"}, password + "\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "0\n");
  EXPECT_NE(r.err.find("The user account already exists.\n"), std::string::npos) << r.err;

  r = Ombrel({"GrantServiceLogonRight", "svccli"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("GrantServiceLogonRight() - System Name is NULL.\n"), std::string::npos);

  r = Ombrel({"GrantServiceLogonRight", "PELLOQ\\svccli"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("System Name is NULL"), std::string::npos);
  EXPECT_NE(r.err.find("\nsvccli\n"), std::string::npos) << r.err;  // the name looked up

  r = Ombrel({"GetLocalGroupsUserList"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string host = pqtal::platform::accounts::ShortHostName();
  EXPECT_EQ(r.out, host + "\\alice\n" + host + "\\svccli\n");

  r = Ombrel({"GetLocalMachineDomainName"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(r.out.empty());

  const std::string file = dir_ + "/f";
  std::ofstream(file) << "x";
  r = Ombrel({"SetAccessRights", file, "nobody", "Grant", "RX"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  r = Ombrel({"SetAccessRightsSID", file, "Everyone", "Set", "R"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "0\n");
  EXPECT_NE(r.err.find("invalid parameter"), std::string::npos);
}

TEST_F(FrontEndTest, EncodingAndProbes) {
  ProgramResult r = Ombrel({"EncryptStr", "pq;Secret-7"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "cHE7U2VjcmV0LTc=\n");
  r = Ombrel({"DecryptStr", "cHE7U2VjcmV0LTc="});
  EXPECT_EQ(r.out, "pq;Secret-7\n");

  r = Ombrel({"LFNDir", OMBREL_BUILD_DIR});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "1\n");
  EXPECT_EQ(Ombrel({"LFNDir", "/nonexistent"}).exit_code, 1);

  r = Ombrel({"GetCurrentNetworkName", "//srv01/share/dir"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "srv01\n");

  const std::string log = dir_ + "/applet";
  setenv("OMBREL_TEST_APPLET_LOG", log.c_str(), 1);
  r = Ombrel({"runCPApplet", OMBREL_TEST_APPLET});
  unsetenv("OMBREL_TEST_APPLET_LOG");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "0\n");
  r = Ombrel({"runCPApplet", OMBREL_TEST_NOT_APPLET});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "3\n");

  setenv("OMBREL_TSAPI_LIBRARY", OMBREL_TEST_CSTA, 1);
  r = Ombrel({"EnumTSAPITServers"});
  unsetenv("OMBREL_TSAPI_LIBRARY");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "AVAYA#SWITCH1#CSTA#AES1\nAVAYA#SWITCH1#CSTA#AES2\nAVAYA#SWITCH2#CSTA#AES3\n");

  // The SQLite driver takes any password; a missing data source fails.
  ombrel_test::UseSqliteDataSource(dir_, "CliSqlite");
  // The program unloads unixODBC, whose process-wide state then counts as
  // leaked in a sanitizer build (see KeepDriverManagerLoaded); the
  // in-process tests check the export's own leaks.
  const char* asan = getenv("ASAN_OPTIONS");
  const std::string asan_before = asan != nullptr ? asan : "";
  setenv("ASAN_OPTIONS", (asan_before + (asan_before.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
  r = Ombrel({"ISSQLDriverConnect", "CliSqlite", "user"}, "pw;x\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "1\n");
  EXPECT_NE(r.err.find("ISSQLDriverConnect() - End.\n"), std::string::npos);
  EXPECT_EQ(r.err.find("pw;x"), std::string::npos);
  r = Ombrel({"ISSQLDriverConnect", "Missing", "user"}, "pw\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Error SQLDriverConnect.\n"), std::string::npos);
  unsetenv("ODBCSYSINI");
  unsetenv("ODBCINI");
  if (asan != nullptr) {
    setenv("ASAN_OPTIONS", asan_before.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
}

// The folder chooser without a display prompts on the terminal.
TEST_F(FrontEndTest, BrowseForPelloqPCOnATerminal) {
  for (const bool cancel : {false, true}) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl(OMBREL_PROGRAM, OMBREL_PROGRAM, "BrowseForPelloqPC", "/srv/initial", nullptr);
      _exit(127);
    }
    std::string shown;
    char buffer[256];
    while (shown.find("Folder [/srv/initial]: ") == std::string::npos) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      shown.append(buffer, static_cast<size_t>(n));
    }
    const std::string typed = cancel ? "\x04" : "/opt/chosen\n";
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    for (;;) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO once the program has ended
      shown.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(master);
    ASSERT_TRUE(WIFEXITED(status));
    if (cancel) {
      EXPECT_EQ(WEXITSTATUS(status), 1) << shown;
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
      EXPECT_NE(shown.find("/opt/chosen\r\n/opt/chosen\r\n"), std::string::npos) << shown;
    }
  }
}

TEST_F(FrontEndTest, ServicesSharesAndTheUninstallHook) {
  // Samba user shares of a private configuration.
  const std::string shares = dir_ + "/usershares";
  fs::create_directories(shares);
  fs::create_directories(dir_ + "/samba");
  fs::create_directories(dir_ + "/data");
  const std::string s = dir_ + "/samba";
  std::ofstream(dir_ + "/smb.conf") << "[global]\nusershare path = " << shares
                                    << "\nusershare max shares = 10\nlock directory = " << s
                                    << "\nstate directory = " << s << "\ncache directory = " << s
                                    << "\nprivate dir = " << s << "\npid directory = " << s
                                    << "\nncalrpc dir = " << s << "\n";
  setenv("OMBREL_SMB_CONF", (dir_ + "/smb.conf").c_str(), 1);

  ProgramResult r = Ombrel({"ShareAdd", "cli1", "remark", dir_ + "/data", "1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "1\n");
  EXPECT_TRUE(fs::exists(shares + "/cli1"));
  r = Ombrel({"ShareAdd", "cli2", "remark", dir_ + "/data", "x"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("\"x\" is not a number"), std::string::npos) << r.err;
  r = Ombrel({"ShareDelete", "nosuch"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Unable to delete the share nosuch."), std::string::npos) << r.err;

  // The hook reads the program's own command line: here the arguments that
  // follow the export's name.
  const std::string install = dir_ + "/client";
  fs::create_directories(install + "/bin");
  std::ofstream(install + "/pquninstall.log") << "[Shares]\nShare1=cli1\n";
  r = Ombrel({"UninstInitialize", "-f", "Client.isu", "-c", install + "/bin/ombrel"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "0\n");
  EXPECT_FALSE(fs::exists(shares + "/cli1"));
  EXPECT_FALSE(fs::exists(install + "/pquninstall.log"));
  r = Ombrel({"UninstUnInitialize"});
  EXPECT_EQ(r.out, "0\n");

  // Without a service manager to reach.
  setenv("OMBREL_SYSTEMD_BUS", ("unix:path=" + dir_ + "/none.sock").c_str(), 1);
  r = Ombrel({"NUStartService", "Pelloq Server"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "0\n");
  r = Ombrel({"SetServiceFailureActions", "Pelloq Server", "1", "60000", "1", "60000", "0", "0",
              "86400", "", ""});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("cannot connect to the bus"), std::string::npos) << r.err;
  r = Ombrel({"UninstInitialize", "-f", "Corvend.isu", "-c", install + "/bin/ombrel"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "-1\n");
  unsetenv("OMBREL_SYSTEMD_BUS");
  unsetenv("OMBREL_SMB_CONF");
}

}  // namespace
