// The PQTalSvr program with the directory: a child process whose directory
// client points at a private slapd (components/dir_access/slapd_test_env.sh)
// that the tests stop, start and edit with the OpenLDAP command-line tools.
// The recording client library is the real one from this build; no
// recorder listens, so its login fails after a short time-out.

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/server_directory_test_util.h"

namespace pqtal::host_testing {
namespace {

using BvkStd::testing::ReadFile;
using BvkStd::testing::ScratchDir;
using ::testing::HasSubstr;
using ::testing::Not;

class ServerDirectoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { slapd_ = new Slapd(); }
  static void TearDownTestSuite() {
    delete slapd_;
    slapd_ = nullptr;
  }

  // The environment of the server: a short registration pause, the
  // recording client of this build with no recorder to reach, and the
  // debugger output on (it goes to the captured standard error).
  static std::vector<std::string> serverEnv() {
    return {"PQTAL_DIRECTORY_RETRY_MS=200", std::string("LD_LIBRARY_PATH=") + PQTAL_CLIENT_DIR,
            "PQVMS_RECORDER_ADDRESS=127.0.0.1:1", "PQVMS_TIMEOUT_MS=200",
            "PQTAL_DEBUG_OUTPUT=1", "LDAPNOINIT=1"};
  }

  // A foreground installation with its SQLite schema and the directory
  // client pointed at this program's slapd.
  static void prepare(ServerWorld& world) {
    mkdir(world.path("db").c_str(), 0755);
    world.createSchema();
    slapd_->configure(world);
  }

  // True once the directory thread has ended `runs` times (the log files
  // are kept across starts).
  static bool finished(const ServerWorld& world, int runs = 1) {
    std::istringstream lines(logText(world));
    std::string line;
    int ended = 0;
    while (std::getline(lines, line)) {
      ended += line.find("dorurLDAPThread") != std::string::npos &&
               line.find("END") != std::string::npos;
    }
    return ended >= runs;
  }

  static Slapd* slapd_;
};

Slapd* ServerDirectoryTest::slapd_ = nullptr;

std::string reference(const ServerWorld& world) {
  std::string text = ReadFile(world.referenceFile());
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST_F(ServerDirectoryTest, RetriesUntilTheDirectoryAnswersThenRegistersAndCompletesSettings) {
  ServerWorld world("1-5");
  prepare(world);
  // A stale entry from an earlier installation, with a text of its own.
  slapd_->modify("dn: " + slapd_->serviceDn() +
                 "\nchangetype: add\nobjectClass: applicationProcess\nobjectClass: "
                 "labeledURIObject\ncn: Pelloq Talven Server\nlabeledURI: IOR:stale\n"
                 "description: kept across registrations\n");
  slapd_->stop();
  {
    ServerProcess server(world, serverEnv());
    dorurInterface_var client = server.client();
    ASSERT_TRUE(waitUntil([&] {
      return world.countEvents("Failed to update the LDAP server: [") >= 3;
    })) << server.output();
    // Requests are served while the directory is away.
    EXPECT_EQ(writeCall(client, nextGlobalID(client), u"4711"), 0);
    EXPECT_EQ(world.countEvents("Successful update of LDAP"), 0);
    EXPECT_FALSE(finished(world));
    EXPECT_EQ(count(logText(world), "VoIP Monitor"), 0)
        << "the recording client is loaded only after registration";

    slapd_->start();
    ASSERT_TRUE(waitUntil([&] { return finished(world); })) << server.output();
    EXPECT_EQ(world.countEvents("Successful update of LDAP...\n"), 1);
    // Updated in place: the reference replaced, the other text kept.
    EXPECT_EQ(slapd_->read(slapd_->serviceDn(), "labeledURI"), reference(world) + "\n");
    EXPECT_EQ(slapd_->read(slapd_->serviceDn(), "description"),
              "kept across registrations\n");
    // The seeded directory gives the audio directory and both limits.
    EXPECT_EQ(world.countEvents("/srv/pqtal/config/AudioFiles\n"), 1);
    const std::string logs = logText(world);
    EXPECT_EQ(count(logs, "Unable to load VoIP Monitor Client DLL"), 0)
        << "the recording client was not loaded";
    EXPECT_GE(count(logs, "Unable to login to the VoIP Monitor Server...\n"), 1);
    EXPECT_THAT(logs, HasSubstr("Maximum Number of Concurrent Recordings are 8\n"));
    EXPECT_THAT(logs, HasSubstr("Maximum Recording Harddrive Space Limit is 200 MB\n"));
    EXPECT_THAT(server.output(),
                HasSubstr("Read LDAP(DIZ Oredavo:Config Root Path) = /srv/pqtal/config, "));
  }
  // A second start over the same entry leaves one entry with the current
  // reference.
  {
    slapd_->modify("dn: " + slapd_->serviceDn() +
                   "\nchangetype: modify\nreplace: labeledURI\nlabeledURI: IOR:old\n");
    ServerProcess server(world, serverEnv());
    server.client();
    ASSERT_TRUE(waitUntil([&] { return finished(world, 2); })) << server.output();
    EXPECT_EQ(slapd_->read(slapd_->serviceDn(), "labeledURI"), reference(world) + "\n");
    EXPECT_EQ(slapd_->read(slapd_->serviceDn(), "description"),
              "kept across registrations\n");
  }
}

// A server that stops while the directory is away: the directory thread
// gives up instead of retrying while the process ends, and loads no
// recording client.
TEST_F(ServerDirectoryTest, StopEndsTheRetriesWhileTheDirectoryIsAway) {
  ServerWorld world("1-5");
  prepare(world);
  slapd_->stop();
  struct Restart {
    ~Restart() { slapd_->start(); }
  } restart;
  ServerProcess server(world, serverEnv());
  server.client();
  ASSERT_TRUE(waitUntil([&] {
    return world.countEvents("Failed to update the LDAP server: [") >= 2;
  })) << server.output();
  server.type("q\n");
  EXPECT_EQ(server.waitForExit(), 0) << server.output();
  EXPECT_TRUE(finished(world)) << logText(world);
  EXPECT_THAT(logText(world), HasSubstr("The server is stopping; the directory thread ends.\n"));
  EXPECT_EQ(world.countEvents("Successful update of LDAP"), 0);
  EXPECT_EQ(count(logText(world), "VoIP Monitor"), 0);
}

// The settings the registry leaves open, from the directory or the
// fallbacks.
TEST_F(ServerDirectoryTest, CompletesTheRecordingSettingsWithTheirFallbacks) {
  struct Case {
    const char* name;
    bool directoryLimits;    // the two "Server Config" keys in the directory
    int registryRecordings;  // -1: not in the registry
    bool registryAudio;      // "Audio Directory" in the registry
    const char* recordings;
    const char* megabytes;
  };
  const Case cases[] = {
      {"nothing anywhere", false, -1, false, "32", "480"},
      {"recordings from the registry only", false, 4, true, "4", "60"},
  };
  const std::string recordingsDn = slapd_->configDn("Server Config", "Maximum Concurrent Recordings");
  const std::string spaceDn =
      slapd_->configDn("Server Config", "Maximum Recording Harddrive Space Limit");
  slapd_->modify("dn: " + recordingsDn + "\nchangetype: delete\n\ndn: " + spaceDn +
                 "\nchangetype: delete\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerWorld world("1-5");
    prepare(world);
    if (c.registryRecordings >= 0) {
      world.setDword(kSetupKey, "Maximum Concurrent Recordings", c.registryRecordings);
    }
    if (c.registryAudio) world.setString(kSetupKey, "Audio Directory", world.path("audio"));
    ServerProcess server(world, serverEnv());
    server.client();
    ASSERT_TRUE(waitUntil([&] { return finished(world); })) << server.output();
    const std::string output = server.output();
    const std::string logs = logText(world);
    EXPECT_THAT(logs, HasSubstr(std::string("Maximum Number of Concurrent Recordings are ") +
                                c.recordings + "\n"));
    EXPECT_THAT(logs, HasSubstr(std::string("Maximum Recording Harddrive Space Limit is ") +
                                c.megabytes + " MB\n"));
    if (c.registryAudio) {
      EXPECT_THAT(output, Not(HasSubstr("DIZ Oredavo")));
    } else {
      EXPECT_THAT(output, HasSubstr("Read LDAP(DIZ Oredavo:Config Root Path)"));
    }
    if (c.registryRecordings < 0) {
      EXPECT_EQ(world.countEvents(
                    "Unable to read App:  Server Config, Key:  Maximum Concurrent Recordings"),
                1);
    }
    EXPECT_EQ(world.countEvents("Unable to read App:  Server Config, Key:  Maximum Recording "
                                "Harddrive Space Limit"),
              1);
  }
  slapd_->modify("dn: " + recordingsDn +
                 "\nchangetype: add\nobjectClass: applicationProcess\ncn: Maximum Concurrent "
                 "Recordings\ndescription: 8\n\ndn: " + spaceDn +
                 "\nchangetype: add\nobjectClass: applicationProcess\ncn: Maximum Recording "
                 "Harddrive Space Limit\ndescription: 200\n");
}

// Recordings written without a user name get the directory's name/ID
// text, once, after an upgrade from version 4 to 5.
TEST_F(ServerDirectoryTest, RecordNameUpgradeRunsOnceAfterAnUpgradeToVersion5) {
  struct Case {
    const char* name;
    int lastVersion;
    bool upgrades;
  };
  const Case cases[] = {{"upgraded from 4", 4, true}, {"fresh at 5", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerWorld world("1-5");
    prepare(world);
    // Rows of today, so that the start-up's daily cleanup keeps them.
    const std::string now = std::to_string(std::time(nullptr));
    world.sql("UPDATE PQTalDBVersion SET dnLastVersion = " + std::to_string(c.lastVersion) +
              ", dnCurrentVersion = 5;"
              "INSERT INTO PQTalCallLogWeek (dnGlobalID, dnCallStartTime, dnCallEstabTime, "
              "dnCallStopTime, dnCallWDay, dcUserID, dnUserType, dnCallID, dfCallAnswered, "
              "dnCallDirection, dnCallQueueID) VALUES (11, " + now + ", " + now + ", " + now +
              ", 0, '1001', 0, 1, 1, 0, 0), (12, " + now + ", " + now + ", " + now +
              ", 0, '7777', 0, 2, 1, 0, 0);"
              "INSERT INTO PQTalRecordLog (dnGlobalID, dnRecordStartTime, dnRecordStopTime, "
              "dnRecordWDay, dnRecordID, dcRecordUserName, dnRecordInitiatorType, "
              "dfAudioFileSaveFlag) VALUES (11, " + now + ", " + now + ", 0, 1, NULL, 0, 0), (12, " +
              now + ", " + now + ", 0, 2, '', 0, 0);");
    for (int start = 0; start < 2; ++start) {
      ServerProcess server(world, serverEnv());
      server.client();
      ASSERT_TRUE(waitUntil([&] { return finished(world, start + 1); })) << server.output();
      if (c.upgrades) {
        ASSERT_TRUE(waitUntil([&] {
          return world.countEvents("Completed additional upgrade of database.\n") == 1;
        })) << server.output();
        ASSERT_TRUE(waitUntil([&] {
          return world.sql("SELECT dcRecordUserName FROM PQTalRecordLog ORDER BY dnGlobalID;") ==
                 "Anna Berg (1001)\n7777\n";
        })) << world.sql("SELECT dcRecordUserName FROM PQTalRecordLog;");
      }
      EXPECT_EQ(world.countEvents("Retrieving names from LDAP for additional upgrade of database."),
                c.upgrades ? 1 : 0)
          << "start " << start;
      server.type("Q\n");
      EXPECT_EQ(server.waitForExit(), 0) << server.output();
    }
    if (!c.upgrades) {
      EXPECT_EQ(world.sql("SELECT count(*) FROM PQTalRecordLog WHERE dcRecordUserName IS NULL OR "
                          "dcRecordUserName = '';"),
                "2\n");
    }
  }
}

}  // namespace
}  // namespace pqtal::host_testing
