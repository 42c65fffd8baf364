// The start-up helpers on their own: ORB options, the console menu, the
// object reference file and the default database password file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/log/log.h"
#include "testing/log_test_util.h"
#include "server/host/client_access.h"
#include "server/host/console_menu.h"
#include "server/host/orb_arguments.h"
#include "server/host/orb_trace_level.h"
#include "server/host/reference_file.h"
#include "server/host/server_settings.h"

namespace {

using BvkStd::testing::ReadFile;
using BvkStd::testing::ScratchDir;
using BvkStd::testing::WriteFile;
using ::testing::ElementsAre;

TEST(OrbTraceLevelTest, FollowsTheHighestDebugLevelBetween6And25) {
  struct Case {
    const char16_t* range;
    int expected;
  };
  const Case cases[] = {
      {u"", 0},      {u"1-3", 0},   {u"1-5", 0},  {u"6", 1},    {u"1-10", 5},  {u"1-12", 5},
      {u"14", 5},    {u"15", 10},   {u"1-20", 15}, {u"25", 20}, {u"26-40", 0}, {u"7,50-52", 2},
  };
  for (const Case& c : cases) {
    BvkStd::BLog log;
    log.SetRange(c.range);
    EXPECT_EQ(orbTraceLevel(log), c.expected) << BvkStd::BWString(c.range).ToUTF8();
  }
}

TEST(OrbArgumentsTest, BuildsTheOriginalVectorAndTranslatesItForTheOrb) {
  EXPECT_THAT(serverOrbArguments(59003),
              ElementsAre("Brenvik Pelloq TALVEN Server", "-BOAiiop_port", "59003"));
  EXPECT_THAT(serverOrbArguments(0), ElementsAre("Brenvik Pelloq TALVEN Server"));

  EXPECT_THAT(translateOrbArguments(serverOrbArguments(59003), ""),
              ElementsAre("Brenvik Pelloq TALVEN Server", "-ORBendPoint", "giop:tcp::59003"));
  EXPECT_THAT(translateOrbArguments(serverOrbArguments(4242), "talven.example"),
              ElementsAre("Brenvik Pelloq TALVEN Server", "-ORBendPoint", "giop:tcp::4242",
                          "-ORBendPointPublish", "giop:tcp:talven.example:4242"));
  // Port 0: no option at all, the ORB picks its port.
  EXPECT_THAT(translateOrbArguments(serverOrbArguments(0), ""),
              ElementsAre("Brenvik Pelloq TALVEN Server"));
}

// Runs the menu over a pipe with `input` (the write end is closed after
// it) and returns what it printed and how often it dumped.
struct MenuRun {
  std::string output;
  int dumps = 0;
  MenuEnd end = MenuEnd::kStopped;
};

MenuRun runMenu(const std::string& input, bool closeInput, bool signalStop) {
  int in[2];
  int stop[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(stop), 0);
  EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  if (closeInput) close(in[1]);
  if (signalStop) {
    EXPECT_EQ(write(stop[1], "x", 1), 1);
  }
  char* text = nullptr;
  size_t size = 0;
  std::FILE* output = open_memstream(&text, &size);
  MenuRun run;
  run.end = consoleMenu(in[0], output, stop[0], [&run] { ++run.dumps; });
  std::fclose(output);
  run.output.assign(text, size);
  free(text);
  close(in[0]);
  if (!closeInput) close(in[1]);
  close(stop[0]);
  close(stop[1]);
  return run;
}

constexpr char kMenu[] = "D) Dump Active Recordings...\nQ) Quit\nChoice --> ";

TEST(ConsoleMenuTest, LooksAtTheFirstCharacterOfEachLine) {
  const MenuRun run = runMenu("d\nDump everything\n\n\r\nx\nq\nD\n", false, false);
  EXPECT_EQ(run.end, MenuEnd::kQuit);
  EXPECT_EQ(run.dumps, 2);  // nothing after the 'q' is read
  const std::string menu = kMenu;
  EXPECT_EQ(run.output, menu + menu + menu + menu + menu + "Please press a valid key\n" + menu +
                            "Exiting ...\n");
}

TEST(ConsoleMenuTest, EndsOnStopAndWaitsForItWhenTheConsoleCloses) {
  // Upper-case Q quits too, even as the last line without a line feed.
  MenuRun run = runMenu("Quit", true, false);
  EXPECT_EQ(run.end, MenuEnd::kQuit);

  // A closed console does not end the server; the stop does.
  run = runMenu("", true, true);
  EXPECT_EQ(run.end, MenuEnd::kStopped);
  EXPECT_EQ(run.output, std::string(kMenu) + "Exiting ...\n");

  run = runMenu("d\n", false, true);
  EXPECT_EQ(run.end, MenuEnd::kStopped);
}

TEST(ReferenceFileTest, ReplacesTheFileWholeWithMode0644) {
  ScratchDir dir;
  const std::string path = dir / "run/PQTalSvr.ior";
  const mode_t old = umask(077);
  std::string error;
  ASSERT_TRUE(writeReferenceFile(path, "IOR:0001", error)) << error;
  ASSERT_TRUE(writeReferenceFile(path, "IOR:0002", error)) << error;
  umask(old);
  EXPECT_EQ(ReadFile(path), "IOR:0002\n");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_FALSE(BvkStd::testing::FileExists(path + ".tmp"));

  // A directory in the way: the old file stays.
  const std::string blocked = dir / "blocked/PQTalSvr.ior";
  WriteFile(dir / "blocked", "a file, not a directory");
  EXPECT_FALSE(writeReferenceFile(blocked, "IOR:0003", error));
  EXPECT_FALSE(error.empty());
}

TEST(DefaultPasswordTest, ReadsTheOwnerOnlyFileAndRefusesAnOpenOne) {
  ScratchDir dir;
  BvkStd::BLog log;
  const std::string path = dir / "database.default";
  EXPECT_TRUE(readDefaultDatabasePassword(path, log).empty());  // no file

  WriteFile(path, "cHE7U2VjcmV0LTc=\r\n");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(std::string(readDefaultDatabasePassword(path, log).ToUTF8()), "cHE7U2VjcmV0LTc=");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  EXPECT_EQ(std::string(readDefaultDatabasePassword(path, log).ToUTF8()), "cHE7U2VjcmV0LTc=");

  for (const mode_t open : {0644, 0602}) {
    ASSERT_EQ(chmod(path.c_str(), open), 0);
    EXPECT_TRUE(readDefaultDatabasePassword(path, log).empty()) << std::oct << open;
  }
}

TEST(ServerPathsTest, PlacesEveryFileBelowTheInstallationDirectory) {
  const ServerPaths paths = serverPaths(u"/opt/pqtal");
  EXPECT_STREQ(paths.configFile.Narrow(), "/opt/pqtal/config/PQTalSvr.cfg");
  EXPECT_STREQ(paths.programLog.Narrow(), "/opt/pqtal/log/PQTalSvr.log");
  EXPECT_STREQ(paths.debugLog.Narrow(), "/opt/pqtal/log/PQTalSvr.dbg");
  EXPECT_STREQ(paths.messageFile.Narrow(), "/opt/pqtal/bin/PQTalSvr");
  EXPECT_EQ(paths.passwordFile, "/opt/pqtal/config/database.default");
  EXPECT_EQ(paths.referenceFile, "/opt/pqtal/run/PQTalSvr.ior");
  EXPECT_EQ(paths.spoolFile, "/opt/pqtal/data/PQTalSvr.spool");
}

}  // namespace

namespace client_access_tests {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(ClientAccessTest, ParsesNetworkListsAndNamesTheFirstBadEntry) {
  struct Case {
    const char* text;
    std::vector<std::string> networks;  // empty with `bad`: refused
    const char* bad;
  };
  const Case cases[] = {
      {"", {}, nullptr},
      {"  ;, ", {}, nullptr},
      {"127.0.0.1", {"127.0.0.1/32"}, nullptr},
      {"127.0.0.0/8 ::1", {"127.0.0.0/8", "::1/128"}, nullptr},
      {"10.0.0.0/8,192.168.1.0/24;fd00::/8\n2001:DB8::/32",
       {"10.0.0.0/8", "192.168.1.0/24", "fd00::/8", "2001:db8::/32"}, nullptr},
      {"0.0.0.0/0", {"0.0.0.0/0"}, nullptr},
      {"10.0.0.0/33", {}, "10.0.0.0/33"},
      {"::/129", {}, "::/129"},
      {"127.0.0.1 host.example", {}, "host.example"},
      {"10.0.0.0/", {}, "10.0.0.0/"},
      {"10.0.0.0/8/8", {}, "10.0.0.0/8/8"},
      {"10.0.0.0/-1", {}, "10.0.0.0/-1"},
      {"300.1.1.1", {}, "300.1.1.1"},
      {"*", {}, "*"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> networks = {"left over"};
    std::string error;
    const bool parsed = parseClientNetworks(c.text, networks, error);
    EXPECT_EQ(parsed, c.bad == nullptr) << c.text;
    if (c.bad == nullptr) {
      EXPECT_EQ(networks, c.networks) << c.text;
    } else {
      EXPECT_THAT(error, HasSubstr(std::string("\"") + c.bad + "\"")) << c.text;
    }
  }
}

std::string valueAfter(const std::vector<std::string>& arguments, const std::string& option) {
  for (size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == option) return arguments[i + 1];
  }
  return "<none>";
}

std::vector<std::string> valuesAfter(const std::vector<std::string>& arguments,
                                     const std::string& option) {
  std::vector<std::string> values;
  for (size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == option) values.push_back(arguments[i + 1]);
  }
  return values;
}

TEST(ClientAccessTest, TurnsTheSettingsIntoOrbOptions) {
  const std::vector<std::string> base = translateOrbArguments(serverOrbArguments(4242), "");
  ClientAccessSettings settings;
  // Defaults: everyone, plain IIOP, the thread and timeout limits.
  std::vector<std::string> arguments = applyClientAccess(base, settings, "");
  EXPECT_THAT(valuesAfter(arguments, "-ORBserverTransportRule"), ElementsAre());
  EXPECT_THAT(valuesAfter(arguments, "-ORBendPoint"), ElementsAre("giop:tcp::4242"));
  // The ORB never moves connections to a shared pool, where new ones
  // would not be checked until they send something.
  EXPECT_EQ(valueAfter(arguments, "-ORBthreadPerConnectionUpperLimit"), "1000000000");
  EXPECT_EQ(valueAfter(arguments, "-ORBthreadPerConnectionLowerLimit"), "999999984");
  EXPECT_EQ(valueAfter(arguments, "-ORBmaxServerThreadPoolSize"), "480");
  EXPECT_EQ(valueAfter(arguments, "-ORBmaxServerThreadPerConnection"), "8");
  EXPECT_EQ(valueAfter(arguments, "-ORBserverCallTimeOutPeriod"), "30000");
  EXPECT_EQ(valueAfter(arguments, "-ORBinConScanPeriod"), "180");

  // Allowed networks: one rule each, then nobody else.
  settings.allowedNetworks = {"127.0.0.0/8", "::1/128"};
  settings.maxServerThreads = 1;
  settings.maxConnections = 10;
  arguments = applyClientAccess(base, settings, "");
  EXPECT_THAT(valuesAfter(arguments, "-ORBserverTransportRule"),
              ElementsAre("127.0.0.0/8 tcp,ssl", "::1/128 tcp,ssl", "* none"));
  EXPECT_EQ(valueAfter(arguments, "-ORBmaxServerThreadPoolSize"), "27");

  // TLS beside plain IIOP, with a published host name.
  settings.tls.keyFile = "/etc/pqtal/server.pem";
  settings.tls.port = 4243;
  arguments = applyClientAccess(translateOrbArguments(serverOrbArguments(4242), "talven.example"),
                                settings, "talven.example");
  EXPECT_THAT(valuesAfter(arguments, "-ORBendPoint"),
              ElementsAre("giop:tcp::4242", "giop:ssl::4243"));
  EXPECT_EQ(valueAfter(arguments, "-ORBendPointPublish"),
            "giop:tcp:talven.example:4242,giop:ssl:talven.example:4243");

  // TLS required: the server's port speaks TLS only.
  settings.tls.required = true;
  arguments = applyClientAccess(translateOrbArguments(serverOrbArguments(4242), "talven.example"),
                                settings, "talven.example");
  EXPECT_THAT(valuesAfter(arguments, "-ORBendPoint"), ElementsAre("giop:ssl::4242"));
  EXPECT_EQ(valueAfter(arguments, "-ORBendPointPublish"), "giop:ssl:talven.example:4242");
  EXPECT_THAT(valuesAfter(arguments, "-ORBserverTransportRule"),
              ElementsAre("127.0.0.0/8 ssl", "::1/128 ssl", "* none"));
  settings.allowedNetworks.clear();
  arguments = applyClientAccess(translateOrbArguments(serverOrbArguments(0), ""), settings, "");
  EXPECT_THAT(valuesAfter(arguments, "-ORBendPoint"), ElementsAre("giop:ssl::"));
  EXPECT_THAT(valuesAfter(arguments, "-ORBserverTransportRule"), ElementsAre("* ssl"));
}

TEST(ClientAccessTest, LimitsConnectionsInAllAndPerClientAddress) {
  ClientAccessSettings settings;
  settings.maxConnections = 4;
  settings.maxConnectionsPerClient = 2;
  struct Case {
    std::vector<std::string> open;  // the new one included
    bool allowed;
  };
  const Case cases[] = {
      {{"10.0.0.1"}, true},
      {{"10.0.0.1", "10.0.0.1"}, true},
      {{"10.0.0.1", "10.0.0.1", "10.0.0.1"}, false},
      {{"10.0.0.2", "10.0.0.2", "10.0.0.3", "10.0.0.1"}, true},
      {{"10.0.0.2", "10.0.0.2", "10.0.0.3", "10.0.0.3", "10.0.0.1"}, false},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(connectionAllowed("10.0.0.1", c.open, settings, why), c.allowed) << c.open.size();
    EXPECT_EQ(why.empty(), c.allowed) << why;
  }
}

}  // namespace client_access_tests

namespace {

TEST(JournalSyncPolicyTest, ReadsTheThreeFormsAndRefusesAnythingElse) {
  using std::chrono::milliseconds;
  struct Case {
    const char* text;
    bool valid;
    JournalSyncPolicy policy;
    milliseconds interval;
  };
  const Case cases[] = {
      {"every request", true, JournalSyncPolicy::kEveryRequest, milliseconds(100)},
      {"  Every  Request ", true, JournalSyncPolicy::kEveryRequest, milliseconds(100)},
      {"off", true, JournalSyncPolicy::kOff, milliseconds(100)},
      {"every 250 ms", true, JournalSyncPolicy::kInterval, milliseconds(250)},
      {"every 3600000 ms", true, JournalSyncPolicy::kInterval, milliseconds(3600000)},
      {"every 0 ms", false, JournalSyncPolicy::kEveryRequest, milliseconds(100)},
      {"every 3600001 ms", false, JournalSyncPolicy::kEveryRequest, milliseconds(100)},
      {"every -5 ms", false, JournalSyncPolicy::kEveryRequest, milliseconds(100)},
      {"every 99999999999999999999 ms", false, JournalSyncPolicy::kEveryRequest,
       milliseconds(100)},
      {"every 10 s", false, JournalSyncPolicy::kEveryRequest, milliseconds(100)},
      {"every request please", false, JournalSyncPolicy::kEveryRequest, milliseconds(100)},
      {"", false, JournalSyncPolicy::kEveryRequest, milliseconds(100)},
      {"never", false, JournalSyncPolicy::kEveryRequest, milliseconds(100)},
  };
  for (const Case& c : cases) {
    JournalSyncPolicy policy = JournalSyncPolicy::kEveryRequest;
    milliseconds interval(100);
    EXPECT_EQ(parseJournalSyncPolicy(c.text, &policy, &interval), c.valid) << c.text;
    EXPECT_EQ(policy, c.policy) << c.text;
    EXPECT_EQ(interval, c.interval) << c.text;
  }
}

}  // namespace
