#include "server/host/service/bnt_event_log.h"

#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "server/host/service/service_test_util.h"

namespace BvkStd::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class EventLogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sandbox_.InitLog(log_)); }

  ServiceSandbox sandbox_;
  BNTEventLog log_;
};

struct EventCase {
  const char* name;
  void (*write)(BLog& log);
  uint32_t type;
  const char* id;
  const char* level;
};

const EventCase kEventCases[] = {
    {"Info",
     [](BLog& log) { log.Info(u"main", u"DORUR300", u"Server %s started\n", u"A"); },
     4, "0x40000002", "INFO  "},
    {"Major",
     [](BLog& log) { log.Major(u"main", u"DORUR300", u"Server %s started\n", u"A"); },
     1, "0x80000004", "MAJOR "},
    {"Fatal",
     [](BLog& log) { log.Fatal(u"main", u"DORUR300", u"Server %s started\n", u"A"); },
     1, "0xC0000005", "FATAL "},
};

class EventLogKindTest : public EventLogTest,
                         public ::testing::WithParamInterface<EventCase> {};

// Written through a plain BLog reference, as every other module writes.
TEST_P(EventLogKindTest, ReachesEventSinkAndProgramLogWithCodeAsLabel) {
  const EventCase& c = GetParam();
  {
    StderrCapture quiet;  // FATAL lines also go to stderr
    c.write(log_);
  }

  const std::vector<EventRecord> events = sandbox_.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, c.type);
  EXPECT_EQ(events[0].id, c.id);
  EXPECT_EQ(events[0].category, 0u);
  EXPECT_EQ(events[0].source, "PQTalSvr");
  EXPECT_EQ(events[0].text, "DORUR300 Server A started\\n");
  EXPECT_THAT(sandbox_.ProgramLogLines(),
              Contains(std::string(" ") + c.level + " DORUR300 Server A started\n"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, EventLogKindTest, ::testing::ValuesIn(kEventCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventLogTest, MinorLinesStayInTheLogFiles) {
  log_.Minor(u"main", u"DORUR403", u"Unable to load\n");
  EXPECT_THAT(sandbox_.Events(), IsEmpty());
  EXPECT_THAT(sandbox_.ProgramLogLines(), Contains(" MINOR  DORUR403 Unable to load\n"));
}

TEST_F(EventLogTest, MismatchedFormatStillGivesAnEvent) {
  log_.Info(u"main", u"DORUR301", u"%s\n", 42);
  const std::vector<EventRecord> events = sandbox_.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text,
            "DORUR301 Error in printing Log Message. Please check your Log statement.\\n");
}

struct FailureCase {
  const char* name;
  void (*write)(BLog& log);
  const char* failure_line;
  const char* message_line;
};

const FailureCase kFailureCases[] = {
    {"Info", [](BLog& log) { log.Info(u"main", u"DORUR302", u"text\n"); },
     " INFO   DORUR302 NT Event Log message failed\n", " INFO   DORUR302 text\n"},
    {"Major", [](BLog& log) { log.Major(u"main", u"DORUR302", u"text\n"); },
     " MAJOR  DORUR302 NT Event Log message failed\n", " MAJOR  DORUR302 text\n"},
    {"Fatal", [](BLog& log) { log.Fatal(u"main", u"DORUR302", u"text\n"); },
     " FATAL  DORUR302 NT Event Log message failed\n", " FATAL  DORUR302 text\n"},
};

class EventLogFailureTest : public EventLogTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EventLogFailureTest, UnavailableSinkAddsFailureLineAndKeepsMessage) {
  const FailureCase& c = GetParam();
  setenv(kEventSinkVariable, ("file:" + sandbox_.Path("missing/events")).c_str(), 1);
  {
    StderrCapture quiet;  // FATAL lines also go to stderr
    c.write(log_);
  }
  const std::vector<std::string> lines = sandbox_.ProgramLogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], c.failure_line);
  EXPECT_EQ(lines[1], c.message_line);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EventLogFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The debug log shows the code field: the failure label, with the single
// colon of the fatal one.
TEST_F(EventLogTest, FailureLineCarriesTheWriterAsItsCode) {
  setenv(kEventSinkVariable, "no-such-sink", 1);
  {
    StderrCapture quiet;
    log_.Fatal(u"main", u"DORUR102", u"gone\n");
  }
  log_.Info(u"main", u"DORUR303", u"here\n");
  const std::string debug_log = sandbox_.DebugLogText();
  EXPECT_THAT(debug_log, HasSubstr("DORUR102 BNTEventLog:Fatal NT Event Log message failed\n"));
  EXPECT_THAT(debug_log, HasSubstr("DORUR102 main gone\n"));
  EXPECT_THAT(debug_log, HasSubstr("DORUR303 BNTEventLog::Info NT Event Log message failed\n"));
}

TEST_F(EventLogTest, EventsOfManyThreadsArriveWhole) {
  constexpr int kThreads = 4;
  constexpr int kEventsPerThread = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEventsPerThread; ++i) {
        log_.Info(u"worker", u"DORUR304", u"thread %d event %d\n", t, i);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const std::vector<EventRecord> events = sandbox_.Events();
  ASSERT_EQ(events.size(), static_cast<size_t>(kThreads * kEventsPerThread));
  for (const EventRecord& event : events) {
    EXPECT_THAT(event.text, ::testing::MatchesRegex("DORUR304 thread [0-9] event [0-9]+\\\\n"));
  }
}

// Reads one value of the registration key.
struct RegisteredValue {
  LONG result = -1;
  DWORD type = 0;
  std::string data;
};

RegisteredValue ReadRegistration(const std::string& source, const char* name) {
  RegisteredValue value;
  HKEY key = nullptr;
  const std::string path = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + source;
  value.result = RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key);
  if (value.result != ERROR_SUCCESS) return value;
  BYTE buffer[512] = {};
  DWORD size = sizeof buffer;
  value.result = RegQueryValueEx(key, name, nullptr, &value.type, buffer, &size);
  RegCloseKey(key);
  if (value.result != ERROR_SUCCESS) return value;
  if (value.type == REG_DWORD) {
    value.data = std::to_string(*reinterpret_cast<const uint32_t*>(buffer));
  } else {
    value.data.assign(reinterpret_cast<const char*>(buffer), size ? size - 1 : 0);
  }
  return value;
}

TEST_F(EventLogTest, InitRegistersMessageFileAndTypesOnly) {
  const RegisteredValue file = ReadRegistration("PQTalSvr", "EventMessageFile");
  ASSERT_EQ(file.result, ERROR_SUCCESS);
  EXPECT_EQ(file.type, REG_EXPAND_SZ);
  EXPECT_EQ(file.data, "/opt/pqtal/bin/PQTalSvr");
  const RegisteredValue types = ReadRegistration("PQTalSvr", "TypesSupported");
  ASSERT_EQ(types.result, ERROR_SUCCESS);
  EXPECT_EQ(types.type, REG_DWORD);
  EXPECT_EQ(types.data, "7");
  EXPECT_EQ(ReadRegistration("PQTalSvr", "CategoryCount").result, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadRegistration("PQTalSvr", "CategoryMessageFile").result, ERROR_FILE_NOT_FOUND);
}

TEST_F(EventLogTest, CategoriesAddTheirValuesAndANewSourceIsUsed) {
  ASSERT_TRUE(log_.RegisterSource(u"Other Source", BPath(std::string("/x/msg")), 3));
  EXPECT_EQ(ReadRegistration("Other Source", "CategoryCount").data, "3");
  const RegisteredValue file = ReadRegistration("Other Source", "CategoryMessageFile");
  EXPECT_EQ(file.type, REG_EXPAND_SZ);
  EXPECT_EQ(file.data, "/x/msg");

  log_.Info(u"main", u"DORUR305", u"x\n");
  const std::vector<EventRecord> events = sandbox_.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].source, "Other Source");
}

TEST(EventLogInitTest, UnwritableRegistrationFailsInit) {
  ServiceSandbox sandbox;
  // A plain file where the store's directory should be: no write can
  // succeed, whoever runs the test.
  WriteFile(sandbox.Path("not-a-directory"), "");
  setenv("PQTAL_REGISTRY_DIR", sandbox.Path("not-a-directory").c_str(), 1);
  RegResetCacheForTesting();

  BNTEventLog log;
  StderrCapture capture;
  EXPECT_FALSE(sandbox.InitLog(log));
  EXPECT_THAT(capture.Text(), HasSubstr("BNTEventLog::Init Failed to initialize NT Log\n"));
  EXPECT_THAT(capture.Text(), Not(HasSubstr("Bvk Log")));
}

}  // namespace
}  // namespace BvkStd::testing
