// Services, recovery actions, shares and the uninstall hooks, against a
// stand-in for systemd's manager on a private bus, a scratch unit directory
// and Samba user shares of a private configuration. Nothing here reaches
// the machine's own units or shares.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ombrel/ombrel.h"
#include "ombrel/test_support.h"
#include "platform/process/run_program.h"
#include "platform/systemd/fake_systemd_manager.h"

namespace {

namespace fs = std::filesystem;
using pqtal::platform::FakeUnit;

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The names in a directory of the machine's own, to see that no test
// changed it.
std::vector<std::string> Listing(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

const char* const kMachineDirectories[] = {"/var/lib/samba/usershares", "/etc/systemd/system"};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ServiceShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : kMachineDirectories) machine_before_.push_back(Listing(d));
    dir_ = ombrel_test::ScratchDir("svc");
    ASSERT_FALSE(dir_.empty());
    units_ = dir_ + "/units";
    fs::create_directories(units_);
    bus_ = std::make_unique<pqtal::platform::PrivateBus>(dir_);
    ASSERT_TRUE(bus_->ok()) << bus_->error();
    std::string error;
    ASSERT_TRUE(fake_.Start(bus_->address(), &error)) << error;
    setenv("OMBREL_SYSTEMD_BUS", bus_->address().c_str(), 1);
    setenv("OMBREL_UNIT_DIR", units_.c_str(), 1);
    setenv("OMBREL_SERVICE_POLL_MS", "10", 1);
    setenv("OMBREL_SERVICE_WAIT", "1", 1);
    setenv("PQTAL_DEBUG_OUTPUT", "1", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");

    // A private Samba configuration with its own user-share directory.
    fs::create_directories(dir_ + "/usershares");
    fs::permissions(dir_ + "/usershares", fs::perms(01770));
    fs::create_directories(dir_ + "/samba");
    fs::create_directories(dir_ + "/shares/agent1");
    fs::create_directories(dir_ + "/shares/agent2");
    const std::string s = dir_ + "/samba";
    WriteText(dir_ + "/smb.conf", "[global]\nusershare path = " + dir_ +
                                      "/usershares\nusershare max shares = 100\n"
                                      "lock directory = " + s + "\nstate directory = " + s +
                                      "\ncache directory = " + s + "\nprivate dir = " + s +
                                      "\npid directory = " + s + "\nncalrpc dir = " + s +
                                      "\nlog file = " + s + "/log\n");
    setenv("OMBREL_SMB_CONF", (dir_ + "/smb.conf").c_str(), 1);
  }

  void TearDown() override {
    fake_.Stop();
    bus_.reset();
    for (const char* name : {"OMBREL_SYSTEMD_BUS", "OMBREL_UNIT_DIR", "OMBREL_SERVICE_POLL_MS",
                             "OMBREL_SERVICE_WAIT", "PQTAL_DEBUG_OUTPUT", "OMBREL_SMB_CONF",
                             "OMBREL_COMMAND_LINE_FILE"}) {
      unsetenv(name);
    }
    fs::remove_all(dir_);
    std::vector<std::vector<std::string>> machine_after;
    for (const char* d : kMachineDirectories) machine_after.push_back(Listing(d));
    EXPECT_EQ(machine_after, machine_before_);
  }

  FakeUnit Unit(const std::string& state) {
    FakeUnit unit;
    unit.active_state = state;
    return unit;
  }

  bool CalledWith(const std::string& call) {
    for (const std::string& c : fake_.Calls()) {
      if (c == call) return true;
    }
    return false;
  }

  // The share's user-share file, empty when there is none.
  std::string ShareFile(const std::string& name) { return ombrel_test::ReadFile(dir_ + "/usershares/" + name); }

  void AddShare(const std::string& name, const std::string& path, int access) {
    const OmbrelShare share{name.c_str(), "remark", path.c_str(), access};
    ASSERT_EQ(ShareAdd(&share), 1) << name;
  }

  std::vector<std::vector<std::string>> machine_before_;
  std::string dir_;
  std::string units_;
  std::unique_ptr<pqtal::platform::PrivateBus> bus_;
  pqtal::platform::FakeSystemdManager fake_;
};

// ---- Starting and stopping ----

struct ControlCase {
  const char* label;
  bool start;
  const char* initial;
  int pending_reads;
  const char* outcome;
  int32_t result;
  bool job_sent;
};

TEST_F(ServiceShareTest, StartAndStopResults) {
  const ControlCase cases[] = {
      {"start of a running service", true, "active", 0, "active", 1, false},
      {"start that passes through activating", true, "inactive", 3, "active", 1, true},
      {"start of a failed service", true, "failed", 0, "active", 1, true},
      {"start that ends failed", true, "inactive", 2, "failed", 0, true},
      {"start that stays activating", true, "inactive", -1, "active", 0, true},
      {"stop of a stopped service", false, "inactive", 0, "inactive", 1, false},
      {"stop of a failed service", false, "failed", 0, "inactive", 1, false},
      {"stop that passes through deactivating", false, "active", 3, "inactive", 1, true},
      {"stop that ends active", false, "active", 1, "active", 0, true},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.label);
    FakeUnit unit = Unit(c.initial);
    (c.start ? unit.start_pending_reads : unit.stop_pending_reads) = c.pending_reads;
    (c.start ? unit.start_outcome : unit.stop_outcome) = c.outcome;
    fake_.SetUnit("Pelloq\\x20Server.service", unit);
    testing::internal::CaptureStderr();
    const int32_t result = c.start ? NUStartService("Pelloq Server") : StopService("Pelloq Server");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.result) << err;
    EXPECT_EQ(CalledWith(std::string(c.start ? "StartUnit" : "StopUnit") +
                         " Pelloq\\x20Server.service"),
              c.job_sent);
    if (c.pending_reads < 0) {
      EXPECT_NE(err.find("still activating after 1 seconds"), std::string::npos) << err;
    }
  }
}

TEST_F(ServiceShareTest, ServicesThatCannotBeReachedGiveZero) {
  FakeUnit masked = Unit("inactive");
  masked.refuse_start = "org.freedesktop.systemd1.UnitMasked";
  fake_.SetUnit("masked.service", masked);
  testing::internal::CaptureStderr();
  EXPECT_EQ(NUStartService("masked"), 0);
  EXPECT_EQ(NUStartService("nosuch"), 0);
  EXPECT_EQ(StopService("nosuch"), 0);
  EXPECT_EQ(StopService(""), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("org.freedesktop.systemd1.UnitMasked"), std::string::npos) << err;
  EXPECT_NE(err.find("nosuch.service: not-found"), std::string::npos) << err;

  setenv("OMBREL_SYSTEMD_BUS", ("unix:path=" + dir_ + "/none.sock").c_str(), 1);
  fake_.SetUnit("x.service", Unit("inactive"));
  EXPECT_EQ(NUStartService("x"), 0);
  EXPECT_EQ(StopService("x"), 0);
}

// ---- Recovery actions ----

struct FailureCase {
  const char* label;
  int32_t types[3];
  int32_t delays[3];
  int32_t reset;
  std::vector<std::string> drop_in;
  bool command_unit;
};

TEST_F(ServiceShareTest, FailureActionsBecomeADropIn) {
  const FailureCase cases[] = {
      {"restart, restart, none",
       {1, 1, 0},
       {60000, 120000, 0},
       86400,
       {"# Recovery actions of Pelloq\\x20Server.service.", "[Unit]",
        "StartLimitIntervalSec=86400s", "StartLimitBurst=3", "", "[Service]",
        "Restart=on-failure", "RestartSec=60000ms"},
       false},
      {"restart, run a command",
       {1, 3, 0},
       {500, 0, 0},
       -1,
       {"# Recovery actions of Pelloq\\x20Server.service.", "[Unit]",
        "StartLimitIntervalSec=infinity", "StartLimitBurst=2",
        "OnFailure=Pelloq\\x20Server-failure-command.service", "", "[Service]",
        "Restart=on-failure", "RestartSec=500ms"},
       true},
      {"reboot",
       {2, 0, 0},
       {1000, 0, 0},
       0,
       {"# Recovery actions of Pelloq\\x20Server.service.", "[Unit]", "StartLimitIntervalSec=0s",
        "FailureAction=reboot", "# Reboot message: The server restarts.", "", "[Service]",
        "Restart=no"},
       false},
  };
  fake_.SetUnit("Pelloq\\x20Server.service", Unit("active"));
  const std::string drop_in = units_ + "/Pelloq\\x20Server.service.d/failure-actions.conf";
  const std::string command_unit = units_ + "/Pelloq\\x20Server-failure-command.service";
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    char error[OMBREL_ERROR_TEXT_SIZE] = "untouched";
    testing::internal::CaptureStderr();
    const int32_t r = SetServiceFailureActions(
        "Pelloq Server", c.types[0], c.delays[0], c.types[1], c.delays[1], c.types[2],
        c.delays[2], c.reset, "The server restarts.", "/usr/bin/logger -t pq 100%", error);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(r, 1) << error;
    EXPECT_EQ(Lines(ombrel_test::ReadFile(drop_in)), c.drop_in);
    EXPECT_EQ(fs::exists(command_unit), c.command_unit);
    if (c.command_unit) {
      EXPECT_EQ(Lines(ombrel_test::ReadFile(command_unit)),
                (std::vector<std::string>{"[Unit]",
                                          "Description=Failure command of "
                                          "Pelloq\\x20Server.service",
                                          "", "[Service]", "Type=oneshot",
                                          "ExecStart=/usr/bin/logger -t pq 100%%"}));
    }
    char expected_line[256];
    std::snprintf(expected_line, sizeof expected_line,
                  "service name = <Pelloq Server>, Type:Delay = <%d:%d>, <%d:%d>, <%d:%d>; "
                  "Reset Period = <%d>.\n",
                  c.types[0], c.delays[0], c.types[1], c.delays[1], c.types[2], c.delays[2],
                  c.reset);
    size_t at = 0;
    for (const std::string& line :
         {std::string("SetServiceFailureActions() - BEGIN.\n"), std::string(expected_line),
          std::string("SetServiceFailureActions() - Opening Service.\n"),
          std::string("SetServiceFailureActions() - Changing Service Configuration.\n"),
          std::string("SetServiceFailureActions() - Closing service handles.\n"),
          std::string("SetServiceFailureActions() - END.\n")}) {
      at = err.find(line, at);
      EXPECT_NE(at, std::string::npos) << line << " in " << err;
    }
  }
  int reloads = 0;
  for (const std::string& call : fake_.Calls()) reloads += call == "Reload";
  EXPECT_EQ(reloads, 3);
}

TEST_F(ServiceShareTest, FailureActionErrorsFillTheErrorText) {
  fake_.SetUnit("svc.service", Unit("active"));
  struct Case {
    const char* label;
    const char* service;
    int32_t type;
    const char* command;
    const char* error;
  } cases[] = {
      {"unknown service", "nosuch", 1, "", "nosuch.service: not-found\n"},
      {"unknown action type", "svc", 4, "",
       "Failure action type 4 is not one of 0 (none), 1 (restart), 2 (reboot) and 3 (run a "
       "command).\n"},
      {"command of two lines", "svc", 3, "/bin/true\n[Service]", "The command must be a single line.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    char error[OMBREL_ERROR_TEXT_SIZE] = "";
    EXPECT_EQ(SetServiceFailureActions(c.service, c.type, 0, 0, 0, 0, 0, 60, "", c.command, error),
              0);
    EXPECT_STREQ(error, c.error);
  }
  EXPECT_FALSE(fs::exists(units_ + "/svc.service.d"));
}

// ---- Shares ----

TEST_F(ServiceShareTest, SharesAreReadOnlyOrFull) {
  AddShare("agent1", dir_ + "/shares/agent1", 1);
  AddShare("agent2", dir_ + "/shares/agent2", 0);
  EXPECT_NE(ShareFile("agent1").find("usershare_acl=S-1-1-0:R\n"), std::string::npos)
      << ShareFile("agent1");
  EXPECT_NE(ShareFile("agent1").find("path=" + dir_ + "/shares/agent1"), std::string::npos);
  EXPECT_NE(ShareFile("agent2").find("usershare_acl=S-1-1-0:F\n"), std::string::npos)
      << ShareFile("agent2");
  // A remark that looks like an option stays a remark.
  const std::string path = dir_ + "/shares/agent1";
  const OmbrelShare dashed{"dashed", "-c /etc/passwd", path.c_str(), 1};
  EXPECT_EQ(ShareAdd(&dashed), 1);
  EXPECT_NE(ShareFile("dashed").find("comment=-c /etc/passwd"), std::string::npos);

  testing::internal::CaptureStderr();
  const OmbrelShare bad{"bad*name", "", path.c_str(), 1};
  EXPECT_EQ(ShareAdd(&bad), 0);
  const std::string missing_path = dir_ + "/shares/none";
  const OmbrelShare missing{"nodir", "", missing_path.c_str(), 0};
  EXPECT_EQ(ShareAdd(&missing), 0);
  EXPECT_EQ(ShareAdd(nullptr), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("share name bad*name contains invalid characters"), std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists(dir_ + "/usershares/nodir"));
}

TEST_F(ServiceShareTest, ShareDeleteAndItsMessage) {
  AddShare("agent1", dir_ + "/shares/agent1", 1);
  EXPECT_EQ(ShareDelete("agent1"), 1);
  EXPECT_FALSE(fs::exists(dir_ + "/usershares/agent1"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(ShareDelete("agent1"), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error: Unable to delete the share agent1."), std::string::npos) << err;
}

TEST_F(ServiceShareTest, DeleteShareEntriesTakesTheLeadingSEntries) {
  for (const char* name : {"one", "two", "other", "three"}) {
    AddShare(name, dir_ + "/shares/agent1", 1);
  }
  const std::string list = dir_ + "/pquninstall.log";
  WriteText(list, "[Shares]\nShare1=one\nshare2=two\nOther=other\nShare3=three\n");
  DeleteShareEntries(list.c_str());
  EXPECT_FALSE(fs::exists(dir_ + "/usershares/one"));
  EXPECT_FALSE(fs::exists(dir_ + "/usershares/two"));
  EXPECT_TRUE(fs::exists(dir_ + "/usershares/other"));
  EXPECT_TRUE(fs::exists(dir_ + "/usershares/three"));
}

// ---- The uninstall hooks ----

struct UninstallCase {
  const char* label;
  std::vector<std::string> command_line;  // "<dir>" stands for the installation directory
  int32_t result;
  bool shares_removed;
  bool services_removed;
  const char* message;  // expected on standard error, or null
};

TEST_F(ServiceShareTest, UninstInitializeFollowsTheCommandLine) {
  const std::string install = dir_ + "/Pelloq Suite";
  const UninstallCase cases[] = {
      {"neither script, -c with a quoted path holding bin",
       {"/usr/lib/uninst", "-f", "PelloqClient.isu", "-c\"<dir>/bin/libombrel.so\""}, 0, true,
       false, nullptr},
      {"neither script, -c and a path with only ombrel.dll",
       {"/usr/lib/uninst", "-c", "\"<dir>/ombrel.dll\"", "-f", "Client.isu"}, 0, true, false,
       nullptr},
      {"neither script, no -c", {"/usr/lib/uninst", "-f", "Client.isu"}, 0, false, false,
       "Could not find the file pquninstall.log.  Unable to delete shares."},
      {"Corvend.isu with -c", {"/usr/lib/uninst", "-fCorvend.isu", "-c", "<dir>/bin/x"}, 0, false,
       true, nullptr},
      {"BvkLDAP.isu with -c", {"/usr/lib/uninst", "-f", "BvkLDAP.isu", "-c\"<dir>/bin\""}, 0,
       false, true, nullptr},
      {"Corvend.isu without -c", {"/usr/lib/uninst", "-f", "Corvend.isu"}, -1, false, false,
       "Unable to load uninstall ini file.\n\n/config/service.ini"},
  };
  for (const UninstallCase& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(install);
    fs::create_directories(install + "/config");
    WriteText(install + "/config/service.ini", "[Services]\nService1=Pelloq Server\nService2=pqdir\n");
    WriteText(install + "/pquninstall.log", "[Shares]\nShare1=agent1\nShare2=agent2\n");
    AddShare("agent1", dir_ + "/shares/agent1", 1);
    AddShare("agent2", dir_ + "/shares/agent2", 0);
    fake_.SetUnit("Pelloq\\x20Server.service", Unit("active"));
    fake_.SetUnit("pqdir.service", Unit("inactive"));
    WriteText(units_ + "/Pelloq\\x20Server.service", "[Service]\n");
    WriteText(units_ + "/pqdir.service", "[Service]\n");
    std::string command_line;
    for (std::string argument : c.command_line) {
      const size_t at = argument.find("<dir>");
      if (at != std::string::npos) argument.replace(at, 5, install);
      command_line += argument;
      command_line += '\0';
    }
    WriteText(dir_ + "/cmdline", command_line);
    setenv("OMBREL_COMMAND_LINE_FILE", (dir_ + "/cmdline").c_str(), 1);

    testing::internal::CaptureStderr();
    EXPECT_EQ(UninstInitialize(nullptr, nullptr, 0), c.result);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(UninstUnInitialize(nullptr, nullptr, 0), 0);
    EXPECT_EQ(!fs::exists(dir_ + "/usershares/agent1"), c.shares_removed);
    EXPECT_EQ(!fs::exists(dir_ + "/usershares/agent2"), c.shares_removed);
    EXPECT_EQ(!fs::exists(install + "/pquninstall.log"), c.shares_removed);
    EXPECT_EQ(!fs::exists(units_ + "/Pelloq\\x20Server.service"), c.services_removed);
    EXPECT_EQ(!fs::exists(units_ + "/pqdir.service"), c.services_removed);
    if (c.services_removed) {
      EXPECT_TRUE(CalledWith("StopUnit Pelloq\\x20Server.service"));
      EXPECT_FALSE(CalledWith("StopUnit pqdir.service")) << "a stopped service needs no stop";
      EXPECT_EQ(fake_.Unit("Pelloq\\x20Server.service").active_state, "inactive");
    }
    if (c.message != nullptr) {
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    if (c.result == -1) {
      EXPECT_NE(err.find("Aborting uninstallation."), std::string::npos);
    }
  }
}

TEST_F(ServiceShareTest, UninstallFailures) {
  const std::string install = dir_ + "/suite";
  fs::create_directories(install + "/config");
  WriteText(dir_ + "/cmdline", std::string("uninst\0-fCorvend.isu\0-c\0", 24) + install +
                                   "/bin/ombrel.dll" + std::string("\0", 1));
  setenv("OMBREL_COMMAND_LINE_FILE", (dir_ + "/cmdline").c_str(), 1);
  struct Case {
    const char* label;
    const char* ini;
    FakeUnit unit;
    bool unit_file;
    const char* message;
  };
  FakeUnit stuck = Unit("active");
  stuck.stop_outcome = "active";
  stuck.stop_pending_reads = 1;
  const Case cases[] = {
      {"a service that does not stop", "[Services]\nS1=svc\n", stuck, true,
       "Unable to shut down the service\n\nsvc"},
      {"an unknown service", "[Services]\nS1=nosuch\n", Unit("inactive"), true,
       "OpenService failed\n\nnosuch"},
      {"no unit file to delete", "[Services]\nS1=svc\n", Unit("inactive"), false,
       "Failure in deleting service\n\nsvc"},
      {"an empty entry", "[Services]\nS1=\n", Unit("inactive"), true,
       "Unable to load uninstall ini file.\n\n" },
      {"no Services section", "[Other]\nS1=svc\n", Unit("inactive"), true,
       "Unable to load uninstall ini file.\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteText(install + "/config/service.ini", c.ini);
    fake_.SetUnit("svc.service", c.unit);
    fs::remove(units_ + "/svc.service");
    if (c.unit_file) WriteText(units_ + "/svc.service", "[Service]\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(UninstInitialize(nullptr, nullptr, 0), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(err.find("Aborting uninstallation."), std::string::npos) << err;
    EXPECT_EQ(fs::exists(units_ + "/svc.service"), c.unit_file);
  }
  // The manager out of reach.
  WriteText(install + "/config/service.ini", "[Services]\nS1=svc\n");
  setenv("OMBREL_SYSTEMD_BUS", ("unix:path=" + dir_ + "/none.sock").c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(UninstInitialize(nullptr, nullptr, 0), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("OpenSCManager failed"),
            std::string::npos);
}

TEST_F(ServiceShareTest, ShareRemovalFailuresNeverAbort) {
  const std::string install = dir_ + "/client";
  fs::create_directories(install + "/bin");
  AddShare("agent2", dir_ + "/shares/agent2", 0);
  WriteText(install + "/pquninstall.log", "[Shares]\nShare1=missing\nShare2=agent2\n");
  WriteText(dir_ + "/cmdline", std::string("uninst\0-c\"", 10) + install + "/bin/x\"" +
                                   std::string("\0", 1));
  setenv("OMBREL_COMMAND_LINE_FILE", (dir_ + "/cmdline").c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(UninstInitialize(nullptr, nullptr, 0), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Unable to delete the share missing."), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir_ + "/usershares/agent2"));
  EXPECT_FALSE(fs::exists(install + "/pquninstall.log"));
}

}  // namespace
