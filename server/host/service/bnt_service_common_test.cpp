#include "server/host/service/bnt_service_common.h"

#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "server/host/service/dorur_nt_service.h"
#include "server/host/service/service_test_util.h"
#include "server/host/service/systemd_unit.h"

namespace BvkStd::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sandbox_.InitLog(log_)); }

  // Runs ParseStandardArgs with one argument; the texts of the events it
  // caused.
  std::vector<std::string> Run(const char* argument) {
    const size_t before = sandbox_.Events().size();
    StderrCapture quiet;  // FATAL lines also go to stderr
    EXPECT_TRUE(service_.ParseStandardArgs({BWString(u"PQTalSvr"), BWString(argument)}));
    std::vector<std::string> texts;
    const std::vector<EventRecord> events = sandbox_.Events();
    for (size_t i = before; i < events.size(); ++i) texts.push_back(events[i].text);
    return texts;
  }

  std::string UnitFile() const { return sandbox_.unit_dir() + "/PQTalSvr.service"; }

  ServiceSandbox sandbox_;
  BNTEventLog log_;
  std::vector<std::string> actions_;
  dorurNTService service_{log_, u"PQTalSvr", [](PauseGate&) {},
                          DorurServiceActions{[this] { actions_.push_back("stop recordings"); },
                                              [this] { actions_.push_back("disconnect"); }}};
};

TEST_F(ServiceTest, NoArgumentMeansRun) {
  EXPECT_FALSE(service_.ParseStandardArgs({BWString(u"PQTalSvr")}));
  EXPECT_THAT(sandbox_.Events(), IsEmpty());
}

TEST_F(ServiceTest, InstallVersionUninstallInAnyCase) {
  EXPECT_THAT(Run("-V"), ElementsAre("BV3000 PQTalSvr Version 4.5\\n",
                                     "BV3001 The service is not installed\\n"));
  EXPECT_THAT(Run("-u"), ElementsAre("BV3004 PQTalSvr is not installed\\n"));

  EXPECT_THAT(Run("-I"), ElementsAre("BV3003 PQTalSvr installed\\n"));
  const std::string unit = ReadFile(UnitFile());
  EXPECT_THAT(unit, HasSubstr("\nType=notify\n"));
  EXPECT_THAT(unit, HasSubstr("\nExecStart=\"" + OwnExecutablePath() + "\"\n"));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\PQTalSvr", 0,
                         KEY_READ, &key),
            ERROR_SUCCESS);
  char image[512] = {};
  DWORD size = sizeof image;
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueEx(key, "ImagePath", nullptr, &type, reinterpret_cast<BYTE*>(image),
                            &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  EXPECT_EQ(std::string(image), OwnExecutablePath());

  EXPECT_THAT(Run("-v"), ElementsAre("BV3000 PQTalSvr Version 4.5\\n",
                                     "BV3001 The service is currently installed\\n"));
  EXPECT_THAT(Run("-i"), ElementsAre("BV3002 PQTalSvr is already installed\\n"));

  EXPECT_THAT(Run("-U"), ElementsAre("BV3006 Service Removed\\n", "BV3005 PQTalSvr removed.\\n"));
  EXPECT_FALSE(FileExists(UnitFile()));
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\PQTalSvr", 0,
                         KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_THAT(Run("-U"), ElementsAre("BV3004 PQTalSvr is not installed\\n"));
}

TEST_F(ServiceTest, AnyOtherArgumentIsRejected) {
  const std::vector<std::string> texts = Run("-x");
  EXPECT_THAT(texts, ElementsAre("BV1002 Invalid Arguments, Exiting\\n"));
  EXPECT_EQ(sandbox_.Events().back().id, "0xC0000005");
}

TEST_F(ServiceTest, InstallIntoAMissingUnitDirectoryFails) {
  setenv(kUnitDirectoryVariable, sandbox_.Path("no-such-dir").c_str(), 1);
  EXPECT_THAT(Run("-i"), ElementsAre("BV1000 PQTalSvr failed to install. Error 2\\n"));
}

TEST_F(ServiceTest, InstallRollsBackWhenTheRegistryRefuses) {
  WriteFile(sandbox_.Path("not-a-directory"), "");
  setenv("PQTAL_REGISTRY_DIR", sandbox_.Path("not-a-directory").c_str(), 1);
  RegResetCacheForTesting();
  const std::vector<std::string> texts = Run("-i");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_THAT(texts[0], HasSubstr("BV1000 PQTalSvr failed to install. Error "));
  EXPECT_FALSE(FileExists(UnitFile()));
}

TEST_F(ServiceTest, RemovalThatFailsReportsBoth) {
  ASSERT_THAT(Run("-i"), ElementsAre("BV3003 PQTalSvr installed\\n"));
  WriteFile(sandbox_.Path("not-a-directory"), "");
  setenv("PQTAL_REGISTRY_DIR", sandbox_.Path("not-a-directory").c_str(), 1);
  RegResetCacheForTesting();
  const std::vector<std::string> texts = Run("-u");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "BV3007 Service Not Removed\\n");
  EXPECT_THAT(texts[1], HasSubstr("BV1001 Could not remove PQTalSvr. Error "));
}

TEST(ServiceUnitTest, NamesAreEscapedAsSystemdDoes) {
  EXPECT_EQ(UnitName(u"Brenvik Pelloq TALVEN Server"),
            "Brenvik\\x20Pelloq\\x20TALVEN\\x20Server.service");
  EXPECT_EQ(UnitName(u".a-b/c"), "\\x2ea\\x2db\\x2fc.service");
}

// The control table, run through the static Handler as the dispatcher runs
// it. Without NOTIFY_SOCKET the status reports go nowhere.
struct ControlCase {
  const char* name;
  uint32_t control;
  std::vector<std::string> codes;
  std::vector<std::string> actions;
  uint32_t state_after;
};

class ServiceHandlerTest : public ServiceTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ServiceHandlerTest, RaisesItsEventsAndHooks) {
  const ControlCase& c = GetParam();
  service_.SetStatus(kServiceRunning);
  const size_t before = sandbox_.Events().size();
  BNTServiceCommon::Handler(c.control);
  std::vector<std::string> codes;
  const std::vector<EventRecord> events = sandbox_.Events();
  for (size_t i = before; i < events.size(); ++i) {
    codes.push_back(events[i].text.substr(0, events[i].text.find(' ')));
  }
  EXPECT_EQ(codes, c.codes);
  EXPECT_EQ(actions_, c.actions);
  EXPECT_EQ(service_.status().current_state, c.state_after);
}

const ControlCase kControlCases[] = {
    {"Stop", 1, {"BV3009", "BV3010"}, {"stop recordings", "disconnect"}, kServiceStopped},
    {"Pause", 2, {"BV3011", "BV3012"}, {}, kServicePaused},
    {"Continue", 3, {"BV3013"}, {}, kServiceRunning},
    {"Interrogate", 4, {}, {}, kServiceRunning},
    {"Shutdown", 5, {"BV3015", "BV3016"}, {"stop recordings", "disconnect", "disconnect"},
     kServiceStopped},
    {"BelowUserRange", 6, {"BV3017", "BV2000"}, {}, kServiceRunning},
    {"UserControl", 128, {"BV3017", "BV2000"}, {}, kServiceRunning},
};

INSTANTIATE_TEST_SUITE_P(Controls, ServiceHandlerTest, ::testing::ValuesIn(kControlCases),
                         [](const auto& info) { return std::string(info.param.name); });

class AcceptingService : public BNTServiceCommon {
 public:
  using BNTServiceCommon::BNTServiceCommon;
  bool OnUserControl(uint32_t control) override { return control == 200; }
};

TEST_F(ServiceTest, AcceptedUserControlIsNoInvalidRequest) {
  AcceptingService accepting(log_, u"Other", [](PauseGate&) {}, 1, 0, BWString(),
                             kServiceWin32OwnProcess, kAcceptStopPauseShutdown);
  BNTServiceCommon::Handler(200);
  BNTServiceCommon::Handler(201);
  std::vector<std::string> codes;
  for (const EventRecord& event : sandbox_.Events()) {
    codes.push_back(event.text.substr(0, event.text.find(' ')));
  }
  EXPECT_THAT(codes, ElementsAre("BV3017", "BV3017", "BV2000"));
}

TEST(ServiceStateTest, Names) {
  EXPECT_EQ(BWString(ServiceStateName(1)), BWString(u"SERVICE_STOPPED"));
  EXPECT_EQ(BWString(ServiceStateName(7)), BWString(u"SERVICE_PAUSED"));
  EXPECT_EQ(BWString(ServiceStateName(8)), BWString(u"Unknown Service State"));
}

}  // namespace
}  // namespace BvkStd::testing
