// The PQTalSvr program as a person runs it: a child process with its own
// registry, installation directory, SQLite data source and event file,
// reached over IIOP through the object reference file it writes.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/persistence/queue/journal_writer.h"
#include "testing/server_process_test_util.h"

namespace pqtal::host_testing {
namespace {

using BvkStd::testing::FileExists;
using BvkStd::testing::ReadFile;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

TEST(ServerProcessTest, RunsInTheForegroundAndContinuesAfterARestart) {
  ServerWorld world("1-5");
  mkdir(world.path("db").c_str(), 0755);
  world.createSchema();
  world.sql(storedCall(700));

  std::vector<std::string> written = {"700"};
  UserStats before;
  std::string firstReference;
  {
    ServerProcess server(world);
    dorurInterface_var object = server.client();
    ASSERT_FALSE(CORBA::is_nil(object));
    firstReference = ReadFile(world.referenceFile());
    CORBA::ULong id = 0;
    ASSERT_EQ(object->getGlobalID(id), 0);
    EXPECT_EQ(id, 701u) << "IDs continue above the stored ones";
    for (int i = 0; i < 5; ++i) {
      ASSERT_EQ(object->getGlobalID(id), 0);
      ASSERT_EQ(writeCall(object, id, u"agent1"), 0);
      written.push_back(std::to_string(id));
    }
    before = userStats(object, u"agent1");
    EXPECT_EQ(before.result, 0);
    EXPECT_EQ(before.totalCalls, 5u);
    EXPECT_THAT(server.output(), HasSubstr("D) Dump Active Recordings...\nQ) Quit\nChoice --> "));
    server.type("d\n");
    server.type("Q\n");
    EXPECT_EQ(server.waitForExit(), 0) << server.output();
    EXPECT_THAT(server.output(), HasSubstr("Exiting ...\n"));
  }
  EXPECT_EQ(world.countEvents("End of Server Main program"), 1);
  EXPECT_THAT(lines(world.sql("SELECT dnGlobalID FROM PQTalCallLogWeek ORDER BY rowid;")),
              ElementsAreArray(written));
  EXPECT_FALSE(FileExists(world.spoolFile()));

  // The second run: the same reference, IDs above everything stored, and
  // today's statistics rebuilt from the day tables.
  ServerProcess server(world);
  try {
  dorurInterface_var object = server.client();
  EXPECT_EQ(ReadFile(world.referenceFile()), firstReference);
  CORBA::ULong id = 0;
  try {
    object->getGlobalID(id);
  } catch (const CORBA::COMM_FAILURE&) {
    // This client's connection to the first run is found closed only by
    // this call; a client calls again, on a new connection.
    ASSERT_EQ(object->getGlobalID(id), 0);
  }
  EXPECT_EQ(id, static_cast<CORBA::ULong>(std::stoul(written.back())) + 1);
  const UserStats after = userStats(object, u"agent1");
  EXPECT_TRUE(after == before) << "totalCalls before " << before.totalCalls << " after "
                               << after.totalCalls << ", results " << before.result << "/"
                               << after.result;
  } catch (const CORBA::Exception& e) {
    ADD_FAILURE() << "CORBA exception " << e._name() << "; output:\n" << server.output();
  }
  server.signal(SIGTERM);  // in the foreground, as 'Q'
  EXPECT_EQ(server.waitForExit(), 0) << server.output();
}

TEST(ServerProcessTest, WaitsForTheDatabaseAndServesOnlyOnceTheCacheIsFilled) {
  // The data source's directory does not exist yet: every connection fails.
  ServerWorld world("1-5", "later");
  world.addDataSource("Staging", "staging/pqtal.db");
  ServerProcess server(world);
  ASSERT_TRUE(waitUntil([&] { return world.countEvents("DORUR218") >= 3; }, 30s))
      << server.output();
  EXPECT_FALSE(FileExists(world.referenceFile()));
  EXPECT_EQ(world.eventIndex("DORUR306"), -1);

  // The database comes up complete, in one step.
  mkdir(world.path("staging").c_str(), 0755);
  world.createSchema("Staging");
  world.sql(storedCall(41), "staging/pqtal.db");
  ASSERT_EQ(rename(world.path("staging").c_str(), world.path("later").c_str()), 0);

  dorurInterface_var object = server.client();
  CORBA::ULong id = 0;
  ASSERT_EQ(object->getGlobalID(id), 0);
  EXPECT_EQ(id, 42u);
  const int filled = world.eventIndex("Cache population complete.");
  const int published = world.eventIndex("DORUR302");
  ASSERT_NE(filled, -1);
  EXPECT_LT(world.eventIndex("Connected to TALVEN database version 1:1"), filled);
  EXPECT_LT(filled, published);
  server.type("q\n");
  EXPECT_EQ(server.waitForExit(), 0) << server.output();
}

TEST(ServerProcessTest, StartUpSettingsFromTheRegistry) {
  ServerWorld world("1-3");
  world.deleteValue(kSetupKey, "IOR Hostname");
  {
    ServerProcess server(world);
    EXPECT_EQ(server.waitForExit(), 1) << server.output();
  }
  EXPECT_EQ(world.countEvents("Unable to read registry entry:  (HKEY_LOCAL_MACHINE\\"
                              "SOFTWARE\\Brenvik\\Pelloq TALVEN Server\\Setup\\IOR Hostname)"),
            1);

  // An empty host name is accepted; outside the service manager the
  // service start fails at once and the program shuts down normally.
  world.setString(kSetupKey, "IOR Hostname", "");
  {
    ServerProcess server(world);
    EXPECT_EQ(server.waitForExit(), 0) << server.output();
  }
  EXPECT_EQ(world.countEvents("End of Server Main program"), 1);
  EXPECT_EQ(world.countEvents(
                "Using registry entry:  (HKEY_LOCAL_MACHINE\\SOFTWARE\\Brenvik\\Pelloq TALVEN "
                "Server\\Setup\\OmniOrbUsePort), port is " + std::to_string(world.port())),
            1);
}

TEST(ServerProcessTest, ListensOn59003WithoutAPortSetting) {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(59003);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool busy = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  if (busy) GTEST_SKIP() << "port 59003 is in use";

  ServerWorld world("1-5");
  mkdir(world.path("db").c_str(), 0755);
  world.createSchema();
  world.deleteValue(kSetupKey, "OmniOrbUsePort");
  world.setString(kSetupKey, "IOR Hostname", "");
  ServerProcess server(world);
  ASSERT_TRUE(waitUntil([&] { return FileExists(world.referenceFile()); })) << server.output();
  std::string reference = ReadFile(world.referenceFile());
  while (!reference.empty() && reference.back() == '\n') reference.pop_back();
  std::string location = "corbaloc::127.0.0.1:59003/";
  static const char kHex[] = "0123456789ABCDEF";
  for (uint8_t octet : pqtal::testing::ObjectKeyFromReference(reference)) {
    location += '%';
    location += kHex[octet >> 4];
    location += kHex[octet & 15];
  }
  CORBA::Object_var object = clientOrb()->string_to_object(location.c_str());
  dorurInterface_var direct = dorurInterface::_narrow(object);
  ASSERT_FALSE(CORBA::is_nil(direct));
  CORBA::ULong id = 0;
  EXPECT_EQ(direct->getGlobalID(id), 0);
  server.type("q\n");
  EXPECT_EQ(server.waitForExit(), 0) << server.output();
}

// `count` calls of `user`, each answered 0; their IDs go to `written`.
void writeCalls(dorurInterface_ptr object, int count, const char16_t* user,
                std::vector<std::string>& written) {
  for (int i = 0; i < count; ++i) {
    CORBA::ULong id = 0;
    ASSERT_EQ(object->getGlobalID(id), 0);
    ASSERT_EQ(writeCall(object, id, user), 0);
    written.push_back(std::to_string(id));
  }
}

TEST(ServerProcessTest, ServiceStopBySigtermWritesEveryQueuedCall) {
  ServerWorld world("1-3");
  mkdir(world.path("db").c_str(), 0755);
  world.createSchema();
  NotifySocket notify(world.path("notify"));
  std::vector<std::string> written;
  {
    ServerProcess server(world, {notify.variable()});
    dorurInterface_var object = server.client();
    ASSERT_FALSE(CORBA::is_nil(object));
    // The writer is held up by another program's write lock, so the calls
    // are still queued when the stop comes.
    WriteLockHolder lock(world, "db/pqtal.db");
    ASSERT_NO_FATAL_FAILURE(writeCalls(object, 200, u"agent2", written));
    server.signal(SIGTERM);
    // The stop handler's disconnect waits for the writer's statement too.
    std::this_thread::sleep_for(1s);
    lock.release();
    EXPECT_EQ(server.waitForExit(), 0) << server.output();
  }
  EXPECT_EQ(world.countEvents("Service Control Stop message"), 1);
  EXPECT_EQ(world.countEvents("End of Server Main program"), 1);
  EXPECT_THAT(lines(world.sql("SELECT dnGlobalID FROM PQTalCallLogWeek ORDER BY rowid;")),
              ElementsAreArray(written));
}

TEST(ServerProcessTest, SpooledCallsAreWrittenBeforeTheStartUpReadsTheTables) {
  ServerWorld world("5");
  mkdir(world.path("db").c_str(), 0755);
  world.createSchema();
  world.sql(storedCall(700));
  // The spool of a last run that stopped with a backlog: calls above every
  // stored one, the highest last. The writer needs many commits for them,
  // so a start-up read running beside it would see only some.
  constexpr int kFirst = 1001;
  constexpr int kCount = 3000;
  std::string spool = "PQTalSvr statement spool 2\n";
  for (int id = kFirst; id < kFirst + kCount; ++id) {
    std::string statement = storedCall(id);
    statement.pop_back();  // one statement, without its semicolon
    spool += std::to_string(statement.size()) + "\n" + statement + "\n";
  }
  mkdir(world.path("install/data").c_str(), 0755);
  WriteFile(world.spoolFile(), spool);

  ServerProcess server(world);
  dorurInterface_var object = server.client();
  ASSERT_FALSE(CORBA::is_nil(object)) << server.output();
  CORBA::ULong id = 0;
  ASSERT_EQ(object->getGlobalID(id), 0);
  EXPECT_EQ(id, static_cast<CORBA::ULong>(kFirst + kCount)) << "no spooled ID is handed out again";
  EXPECT_FALSE(FileExists(world.spoolFile()));
  server.signal(SIGTERM);
  EXPECT_EQ(server.waitForExit(), 0) << server.output();
  EXPECT_EQ(lines(world.sql("SELECT COUNT(*) FROM PQTalCallLogWeek;")),
            std::vector<std::string>{std::to_string(kCount + 1)});
}

TEST(ServerProcessTest, StartsWithIDsLongerThanARowReadTakesInTheDayTables) {
  ServerWorld world("5");
  mkdir(world.path("db").c_str(), 0755);
  world.createSchema();
  // Today's cleanup has run, so the day tables stay as they are.
  const time_t now = time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  const int today = (day.tm_year + 1900) * 10000 + (day.tm_mon + 1) * 100 + day.tm_mday;
  const std::string t = std::to_string(now - 60);
  // A user ID of 2500 and an agent ID of 70,000 characters.
  world.sql("UPDATE PQTalGlobals SET dnLastCleanup = " + std::to_string(today) +
            "; INSERT INTO PQTalCallLogToday (dnGlobalID, dnCallStartTime, dnCallEstabTime, "
            "dnCallStopTime, dnCallWDay, dcUserID, dnUserType, dcUserExtension, dcUserTeam, "
            "dcUserWorkFlowGroup, dnCallID, dfCallAnswered, dnCallDirection, dnCallQueueID) "
            "VALUES (5, " + t + ", " + t + ", " + t + ", 0, replace(hex(zeroblob(1250)), '0', "
            "'u'), 1, '', 'team1', '', 0, 1, 0, 0); INSERT INTO PQTalStateLogToday (dnGlobalID, "
            "dnStateStartTime, dnStateStopTime, dnStateWDay, dcAgentID, dcAgentExtension, "
            "dnAgentState, dnAgentReasonCode) VALUES (6, " + t + ", " + t + ", 0, "
            "replace(hex(zeroblob(35000)), '0', 'a'), '', 18, 0);");

  ServerProcess server(world);
  dorurInterface_var object = server.client();
  ASSERT_FALSE(CORBA::is_nil(object)) << server.output();
  const std::u16string user(2500, u'u');
  const UserStats stats = userStats(object, user.c_str());
  EXPECT_EQ(stats.result, 0);
  EXPECT_EQ(stats.totalCalls, 1u);
  const std::u16string agent(70000, u'a');
  const UserStats agentStats = userStats(object, agent.c_str());
  EXPECT_EQ(agentStats.result, 0);
  EXPECT_EQ(agentStats.lastLogin, static_cast<CORBA::ULong>(now - 60));
  EXPECT_EQ(world.countEvents("DORUR222"), 0);
  server.signal(SIGTERM);
  EXPECT_EQ(server.waitForExit(), 0) << server.output();
}

// The statement journal: every acknowledged call survives a kill of the
// server, whatever state its database was in.

// One stored call as a single statement, as the journal holds it.
std::string journaledCall(int id) {
  std::string statement = storedCall(id);
  statement.pop_back();  // without its semicolon
  return statement;
}

// Appends the calls `first` .. `first + count - 1` to the installation's
// journal, as a server that was killed before writing them left it.
void appendToJournal(ServerWorld& world, int first, int count) {
  JournalSettings settings;
  settings.directory = world.path("install/data/journal");
  settings.policy = JournalSyncPolicy::kOff;
  JournalContents found;
  std::string error;
  std::unique_ptr<JournalWriter> journal = JournalWriter::open(settings, &found, &error);
  ASSERT_NE(journal, nullptr) << error;
  std::vector<std::string> texts;
  for (int id = first; id < first + count; ++id) texts.push_back(journaledCall(id));
  uint64_t last = 0;
  ASSERT_EQ(journal->append(texts, &last), JournalWriter::Append::kAppended);
}

std::vector<std::string> idsFrom(int first, int count) {
  std::vector<std::string> ids;
  for (int id = first; id < first + count; ++id) ids.push_back(std::to_string(id));
  return ids;
}

std::vector<std::string> storedIds(ServerWorld& world) {
  return lines(world.sql("SELECT dnGlobalID FROM PQTalCallLogWeek ORDER BY rowid;"));
}

// Starts the server, waits until it serves (the journal is replayed by
// then) and stops it.
void runOnce(ServerWorld& world) {
  ServerProcess server(world);
  dorurInterface_var object = server.client();
  ASSERT_FALSE(CORBA::is_nil(object)) << server.output();
  nextGlobalID(object);
  server.signal(SIGTERM);
  EXPECT_EQ(server.waitForExit(), 0) << server.output();
}

TEST(ServerJournalTest, AcknowledgedCallsSurviveASigkillWhileTheDatabaseIsHeld) {
  ServerWorld world("5");
  mkdir(world.path("db").c_str(), 0755);
  world.createSchema();
  // The 1000 calls take more memory than this: most wait in the journal only.
  world.setDword(kSetupKey, "Journal Memory Limit MB", 1);
  std::vector<std::string> acknowledged;
  {
    ServerProcess server(world);
    dorurInterface_var object = server.client();
    ASSERT_FALSE(CORBA::is_nil(object));
    // Another program holds the write lock: nothing reaches the database.
    WriteLockHolder lock(world, "db/pqtal.db");
    ASSERT_NO_FATAL_FAILURE(writeCalls(object, 1000, u"agent3", acknowledged));
    server.signal(SIGKILL);
    EXPECT_EQ(server.waitForExit(), 128 + SIGKILL);
    lock.release();
  }
  EXPECT_TRUE(storedIds(world).empty());
  EXPECT_EQ(world.countEvents("DORUR321"), 1);
  EXPECT_EQ(world.countEvents("at most 1048576 bytes of statements in memory"), 1);

  ServerProcess server(world);
  dorurInterface_var object = server.client();
  ASSERT_FALSE(CORBA::is_nil(object)) << server.output();
  // The start-up reads come after the replay: no ID is handed out twice.
  EXPECT_EQ(nextGlobalID(object), std::stoul(acknowledged.back()) + 1);
  EXPECT_THAT(storedIds(world), ElementsAreArray(acknowledged));
  EXPECT_EQ(userStats(object, u"agent3").totalCalls, 1000u);
  server.signal(SIGTERM);
  EXPECT_EQ(server.waitForExit(), 0) << server.output();
  EXPECT_THAT(storedIds(world), ElementsAreArray(acknowledged)) << "nothing written twice";
}

TEST(ServerJournalTest, AServerKilledDuringTheReplayLosesAndRepeatsNothing) {
  ServerWorld world("5");
  mkdir(world.path("db").c_str(), 0755);
  world.createSchema();
  constexpr int kFirst = 5001;
  constexpr int kCount = 20000;
  appendToJournal(world, kFirst, kCount);
  // About 25 MB of statements: the replay reads them back as it goes.
  world.setDword(kSetupKey, "Journal Memory Limit MB", 1);
  {
    ServerProcess server(world);
    // Killed once part of the journal is in the database.
    const auto count = [&] {
      const std::vector<std::string> rows =
          lines(world.sql("SELECT COUNT(*) FROM PQTalCallLogWeek;"));
      return rows.empty() ? 0 : std::stoi(rows.front());
    };
    const bool started = waitUntil([&] { return count() > 0; }, 30s);
    server.signal(SIGKILL);
    EXPECT_EQ(server.waitForExit(), 128 + SIGKILL);
    ASSERT_TRUE(started) << server.output();
    EXPECT_LT(count(), kCount) << "the kill came after the replay";
  }
  runOnce(world);
  EXPECT_THAT(storedIds(world), ElementsAreArray(idsFrom(kFirst, kCount)));
  // A further start finds everything written and replays nothing again.
  runOnce(world);
  EXPECT_THAT(storedIds(world), ElementsAreArray(idsFrom(kFirst, kCount)));
}

TEST(ServerJournalTest, ADatabaseRestoredToAnOlderStateGetsTheJournalsLaterEntriesAgain) {
  ServerWorld world("5");
  mkdir(world.path("db").c_str(), 0755);
  world.createSchema();
  appendToJournal(world, 101, 50);
  runOnce(world);
  ASSERT_THAT(storedIds(world), ElementsAreArray(idsFrom(101, 50)));
  // The backup: the first 50 calls and the commit mark that covers them.
  const std::string backup = ReadFile(world.path("db/pqtal.db"));

  appendToJournal(world, 151, 50);
  runOnce(world);
  ASSERT_THAT(storedIds(world), ElementsAreArray(idsFrom(101, 100)));

  // Restored: the entries above the backup's mark that the journal still
  // holds are written again, the ones below it are not.
  WriteFile(world.path("db/pqtal.db"), backup);
  runOnce(world);
  EXPECT_THAT(storedIds(world), ElementsAreArray(idsFrom(101, 100)));
}

TEST(ServerJournalTest, AFullJournalRefusesCallsWithAFailureCode) {
  ServerWorld world("5");
  mkdir(world.path("db").c_str(), 0755);
  world.createSchema();
  world.setDword(kSetupKey, "Journal Disk Limit MB", 1);
  ServerProcess server(world);
  dorurInterface_var object = server.client();
  ASSERT_FALSE(CORBA::is_nil(object)) << server.output();
  std::vector<std::string> acknowledged;
  short result = 0;
  {
    WriteLockHolder lock(world, "db/pqtal.db");
    // A call is about 600 bytes in the journal: 1 MB holds fewer than 2000.
    for (int i = 0; i < 3000 && result == 0; ++i) {
      CORBA::ULong id = 0;
      ASSERT_EQ(object->getGlobalID(id), 0);
      result = writeCall(object, id, u"agent4");
      if (result == 0) acknowledged.push_back(std::to_string(id));
    }
    EXPECT_EQ(result, -14);
    EXPECT_EQ(world.countEvents("DORUR240"), 1);
  }
  // Once the database takes them the journal is cut and calls are taken
  // again.
  ASSERT_TRUE(waitUntil([&] { return storedIds(world).size() == acknowledged.size(); }, 60s));
  bool accepted = false;
  for (int i = 0; i < 100 && !accepted; ++i) {
    CORBA::ULong id = 0;
    ASSERT_EQ(object->getGlobalID(id), 0);
    accepted = writeCall(object, id, u"agent4") == 0;
    if (accepted) acknowledged.push_back(std::to_string(id));
    if (!accepted) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(accepted);
  server.signal(SIGTERM);
  EXPECT_EQ(server.waitForExit(), 0) << server.output();
  EXPECT_THAT(storedIds(world), ElementsAreArray(acknowledged));
}

}  // namespace
}  // namespace pqtal::host_testing
