// The pqtal program run as a child process, as operators, tests and
// benchmarks run it, against a real CDorurInterfaceImpl served over
// loopback IIOP in this test process.

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/registry/reg_key.h"
#include "common/string/utf8.h"
#include "idl/result_messages.h"
#include "platform/process/run_program.h"
#include "testing/registry_test_util.h"
#include "server/core/server_globals.h"
#include "server/persistence/db/pqtal_db.h"
#include "server/persistence/db/sql_literal.h"
#include "testing/capturing_log.h"
#include "server/request/dorur_crit_section_other.h"
#include "testing/loopback_orb_server.h"
#include "tools/pqtal/json_test_parser.h"

namespace pqtal::client {
namespace {

using ProcessResult = pqtal::platform::ProgramResult;
using pqtal::platform::RunProgram;
using pqtal::registry::testing::TempDir;
using pqtal::registry::testing::WriteFileOrDie;
using pqtal::testing::LoopbackOrbServer;
using pqtal::testing::TestLog;
using testing::JsonValue;
using testing::ParseJson;

constexpr char kConfigKey[] = "SOFTWARE\\Brenvik\\Pelloq TALVEN Server\\Config";

// The environment of one pqtal run: each variable is set to the value
// given, or removed when the value is nullopt. Variables not named are
// inherited (PQTAL_REGISTRY_DIR points at this test's private registry).
using Environment = std::map<std::string, std::optional<std::string>>;

// The pqtal processes connect to this program's ORB; it is shut down
// before the program exits so that no ORB thread outlives the tests.
class OrbEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { LoopbackOrbServer::Get().Shutdown(); }
};
const auto* const kOrbEnvironment = ::testing::AddGlobalTestEnvironment(new OrbEnvironment);

class PqtalTool : public ::testing::Test {
 protected:
  void SetUp() override {
    TestLog().Clear();
    Database().setStatementSink([this](const BvkStd::BWString& statement) {
      std::lock_guard<std::mutex> lock(mutex_);
      statements_.push_back(statement);
    });
    serverGlobals().setDatabase(&Database());
    server_reference_ = LoopbackOrbServer::Get().stringifiedReference();
  }
  void TearDown() override {
    serverGlobals().setDatabase(nullptr);
    Database().setStatementSink(nullptr);
    // Statements were added on ORB threads; taking the lock orders those
    // writes before the fixture's destruction.
    std::lock_guard<std::mutex> lock(mutex_);
    statements_.clear();
  }

  // pqtal with `args`, PQTAL_IOR and PQTAL_INSTALL_DIR removed unless
  // `environment` sets them.
  static ProcessResult Pqtal(const std::vector<std::string>& args,
                             Environment environment = {}) {
    environment.emplace("PQTAL_IOR", std::nullopt);
    environment.emplace("PQTAL_INSTALL_DIR", std::nullopt);
    std::vector<std::string> argv = {"/usr/bin/env"};
    for (const auto& [name, value] : environment) {
      if (!value) argv.insert(argv.end(), {"-u", name});
    }
    for (const auto& [name, value] : environment) {
      if (value) argv.push_back(name + "=" + *value);
    }
    argv.push_back(PQTAL_TOOL);
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
  }

  ProcessResult Call(std::vector<std::string> args) {
    args.insert(args.begin(), {"--ior", server_reference_});
    return Pqtal(args);
  }

  // Whether a statement the servant queued contains `text`.
  bool Queued(const std::u16string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(statements_.begin(), statements_.end(), [&](const BvkStd::BWString& s) {
      return s.find(text) != std::u16string::npos;
    });
  }

  // A reference to a port on which nobody listens.
  static std::string UnreachableReference() {
    return "corbaloc::127.1:" + std::to_string(pqtal::testing::FreeLoopbackPort()) + "/PQTal";
  }

  static JsonValue Json(const ProcessResult& result) {
    JsonValue document;
    std::string error;
    EXPECT_TRUE(ParseJson(result.out, &document, &error)) << error << "\n" << result.out;
    return document;
  }

  // The servant's database object lives as long as the process: ORB threads
  // may still read it (today's reference) after pqtal has its answer and
  // the test has ended, and nothing this process can see orders those reads
  // before a fixture member's destruction.
  static PQTalDB& Database() {
    static PQTalDB* const database = new PQTalDB(u"PQTalToolTestNoSuchDsn", u"");
    return *database;
  }
  std::mutex mutex_;
  std::vector<BvkStd::BWString> statements_;
  std::string server_reference_;
};

TEST_F(PqtalTool, GetGlobalIdRoundTrip) {
  CDorurCritSectionOther::instance().seedGlobalIDCounter(4242);
  ProcessResult result = Call({"getGlobalID"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "result 0: Success.\nglobalID=4243\n");
  EXPECT_EQ(result.err, "");

  result = Call({"getGlobalID", "--json"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const JsonValue document = Json(result);
  ASSERT_NE(document.Get("values"), nullptr);
  EXPECT_EQ(document.Get("result")->integer, 0);
  EXPECT_EQ(document.Get("message")->string, u"Success.");
  EXPECT_EQ(document.Get("values")->Get("globalID")->integer, 4244);
  EXPECT_TRUE(document.Get("records")->array.empty());
}

TEST_F(PqtalTool, NonAsciiTextsAndApostrophesReachTheServant) {
  const std::u16string user = u"Zo\u00eb O'Brien";
  const std::u16string wrapup = u"l'\u00e9t\u00e9 \"quoted\" back\\slash \u4e2d\U0001F600";
  ProcessResult result = Call({"writeCall", "globalID=9001", "secsSinceCallDelivered=30",
                               "secsSinceCallEstablished=20", "userID=Zo\xc3\xab O'Brien",
                               "callWrapupData=" + BvkStd::EncodeUtf8(wrapup), "callID=-7"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "result 0: Success.\n");
  EXPECT_TRUE(Queued(::sqlLiteral(user))) << "user ID not queued as sent";
  EXPECT_TRUE(Queued(::sqlLiteral(wrapup))) << "wrap-up data not queued as sent";
  EXPECT_TRUE(Queued(u"9001"));

  result = Call({"agentStateChange", "globalID=9002", "secsDurationInState=10",
                 "agentID=J\xc3\xbcrgen d'Arc", "agentExtension=4711", "agentPrevState=24"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(Queued(::sqlLiteral(u"J\u00fcrgen d'Arc")));
  EXPECT_TRUE(Queued(::sqlLiteral(u"4711")));
}

// getCallLog against a database that cannot be reached answers a negative
// code (which one depends on how far the server's query is built); both
// forms show that code with its message and exit 1.
TEST_F(PqtalTool, NegativeResultsExitOneWithTheirMessage) {
  ProcessResult result = Call({"getCallLog", "filterUID=anna", "--json"});
  EXPECT_EQ(result.exit_code, 1);
  const JsonValue document = Json(result);
  ASSERT_NE(document.Get("records"), nullptr);
  const int64_t code = document.Get("result")->integer;
  ASSERT_LT(code, 0);
  const char* message = ResultMessage(static_cast<int>(code));
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(BvkStd::EncodeUtf8(document.Get("message")->string), message);
  EXPECT_TRUE(document.Get("records")->array.empty());
  EXPECT_TRUE(TestLog().HasDebugLine(u"CDorurInterfaceImpl::getCallLog", u"ENTRY"));

  result = Call({"getCallLog", "filterUID=anna"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "result " + std::to_string(code) + ": " + message + "\n");
}

TEST_F(PqtalTool, MaintenanceCommandsReachTheServer) {
  ProcessResult result = Call({"message", "Dump Cache"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "result 0: Success.\n");
  EXPECT_TRUE(TestLog().HasDebugLine(u"PQTalCache::dump()", u"USERS"));

  TestLog().Clear();
  result = Call({"specialMessages", "message=Dump Recordings"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(TestLog().HasDebugLine(u"CDorurCritSection::dumpActiveRecordings",
                                     u"Active recording list is EMPTY"));

  // Sent as typed: the server ignores it, pqtal says so.
  TestLog().Clear();
  result = Call({"message", "dump cache"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.err.find("ignores"), std::string::npos) << result.err;
  EXPECT_FALSE(TestLog().HasDebugLine(u"PQTalCache::dump()", u"USERS"));
}

TEST_F(PqtalTool, ReferenceComesFromOptionThenEnvironmentThenInstallFile) {
  const std::string good = server_reference_;
  const std::string bad = UnreachableReference();
  TempDir files;
  const std::string good_install = files.path() + "/good";
  const std::string bad_install = files.path() + "/bad";
  for (const auto& [dir, reference] : {std::pair{good_install, good}, {bad_install, bad}}) {
    ASSERT_EQ(RunProgram({"/bin/mkdir", "-p", dir + "/run"}).exit_code, 0);
    WriteFileOrDie(dir + "/run/PQTalSvr.ior", "\n" + reference + "\n");
  }
  const std::string good_file = good_install + "/run/PQTalSvr.ior";

  struct Case {
    const char* name;
    std::optional<std::string> option;
    Environment environment;
    std::optional<std::string> registry_install;  // "Install directory"
    int exit_code;
    const char* err_part;  // in stderr when the call fails
  };
  const Case cases[] = {
      {"option before environment", good, {{"PQTAL_IOR", bad}, {"PQTAL_INSTALL_DIR", bad_install}},
       std::nullopt, 0, ""},
      {"an unreachable option is not passed over", bad, {{"PQTAL_IOR", good}}, std::nullopt, 3,
       "--ior"},
      {"environment before install file", std::nullopt,
       {{"PQTAL_IOR", good}, {"PQTAL_INSTALL_DIR", bad_install}}, bad_install, 0, ""},
      {"environment decides over a good install file", std::nullopt,
       {{"PQTAL_IOR", bad}, {"PQTAL_INSTALL_DIR", good_install}}, std::nullopt, 3, "PQTAL_IOR"},
      {"environment naming a file with @", std::nullopt, {{"PQTAL_IOR", "@" + good_file}},
       std::nullopt, 0, ""},
      {"environment naming a file with file:", std::nullopt, {{"PQTAL_IOR", "file:" + good_file}},
       std::nullopt, 0, ""},
      {"option naming a file", "file://" + good_file, {}, std::nullopt, 0, ""},
      {"install directory from the environment", std::nullopt,
       {{"PQTAL_INSTALL_DIR", good_install}}, bad_install, 0, ""},
      {"install directory from the registry", std::nullopt, {}, good_install, 0, ""},
      {"install directory with a trailing slash", std::nullopt, {}, good_install + "/", 0, ""},
      {"nothing anywhere", std::nullopt, {}, std::nullopt, 3, "Install directory"},
      {"install file missing", std::nullopt, {{"PQTAL_INSTALL_DIR", files.path()}}, std::nullopt,
       3, "PQTalSvr.ior"},
      {"environment not a reference", std::nullopt, {{"PQTAL_IOR", "hello"}}, std::nullopt, 3,
       "PQTAL_IOR is not an object reference"},
      {"empty environment counts as unset", std::nullopt,
       {{"PQTAL_IOR", ""}, {"PQTAL_INSTALL_DIR", good_install}}, std::nullopt, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BvkStd::BRegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, BvkStd::BWString(kConfigKey), KEY_ALL_ACCESS, 0), 0);
    if (c.registry_install) {
      ASSERT_EQ(key.SetString(u"Install directory", BvkStd::BWString(*c.registry_install)), 0);
    } else {
      key.DeleteValue(u"Install directory");
    }
    std::vector<std::string> args = {"login", "--timeout", "5"};
    if (c.option) args.insert(args.end(), {"--ior", *c.option});
    const ProcessResult result = Pqtal(args, c.environment);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    if (c.exit_code == 0) {
      EXPECT_EQ(result.out, "result 0: Success.\n");
    } else {
      EXPECT_NE(result.err.find(c.err_part), std::string::npos) << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
  }
}

TEST_F(PqtalTool, BadCommandLinesExitTwoWithoutCallingTheServer) {
  const struct {
    std::vector<std::string> args;
    const char* err_part;
  } cases[] = {
      {{"frobnicate"}, "unknown operation \"frobnicate\""},
      {{"GetGlobalID"}, "unknown operation"},
      {{"deleteCall", "globalId=1"}, "unknown argument \"globalId\""},
      {{"login", "x=1"}, "takes none"},
      {{"deleteCall", "globalID=-1"}, "globalID"},
      {{"deleteCall", "globalID=4294967296"}, "0 to 4294967295"},
      {{"saveRecording", "saveFlag=32768"}, "-32768 to 32767"},
      {{"agentStateChange", "secsDurationInState=ten"}, "secsDurationInState"},
      {{"writeCall", "userID=\xff"}, "UTF-8"},
      {{"deleteCall", "globalID"}, "name=value"},
      {{"deleteCall", "globalID=1", "globalID=2"}, "twice"},
      {{"getGlobalID", "--count", "0"}, "--count"},
      {{"getGlobalID", "--bogus"}, "unknown option --bogus"},
      {{"message", "Dump", "Cache"}, "exactly one text"},
      {{}, "no operation"},
  };
  const std::string unreachable = UnreachableReference();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"--ior", unreachable});
    const ProcessResult result = Pqtal(args);
    EXPECT_EQ(result.exit_code, 2) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("pqtal: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(c.err_part), std::string::npos) << result.err;
  }
  EXPECT_FALSE(TestLog().HasDebugLine(u"CDorurInterfaceImpl::login", u"ENTRY"));
}

TEST_F(PqtalTool, UnusableReferencesExitThreeWithOneLine) {
  const struct {
    std::string reference;
    const char* err_part;
  } cases[] = {
      {UnreachableReference(), "cannot reach the server"},
      {"IOR:0123", "not usable"},
      {"corbaloc::127.1:notaport/x", "not usable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    const ProcessResult result = Pqtal({"getGlobalID", "--ior", c.reference});
    EXPECT_EQ(result.exit_code, 3) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.err_part), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("--ior"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

TEST_F(PqtalTool, RepeatedCallsAreCountedAndTimed) {
  CDorurCritSectionOther::instance().seedGlobalIDCounter(100);
  TestLog().SetRange(u"");
  ProcessResult result = Call({"getGlobalID", "--count", "300", "--threads", "3"});
  TestLog().SetRange(u"1-9");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out.rfind("result 0: Success.\ncalls=300 threads=3 seconds=", 0), 0u)
      << result.out;
  EXPECT_NE(result.out.find("  result 0: 300 calls\n"), std::string::npos) << result.out;
  // Every one of the 300 calls was served.
  result = Call({"getGlobalID"});
  EXPECT_EQ(result.out, "result 0: Success.\nglobalID=401\n");

  result = Call({"getCallLog", "--count", "4", "--threads", "2", "--json"});
  EXPECT_EQ(result.exit_code, 1);
  const JsonValue document = Json(result);
  ASSERT_NE(document.Get("load"), nullptr);
  const int64_t code = document.Get("result")->integer;
  EXPECT_LT(code, 0);
  EXPECT_EQ(document.Get("load")->Get("calls")->integer, 4);
  const JsonValue* count = document.Get("load")->Get("results")->Get(std::to_string(code));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->integer, 4);
}

// A load run whose calls end without an answer (here: nobody listens) still
// prints what it counted, the answered calls and the failed ones, and exits
// with the code of the failure.
TEST_F(PqtalTool, LoadRunsCutShortStillReportTheirCounts) {
  const std::string reference = UnreachableReference();
  ProcessResult result =
      Pqtal({"--ior", reference, "getGlobalID", "--count", "5", "--threads", "2"});
  EXPECT_EQ(result.exit_code, 3) << result.err;
  EXPECT_NE(result.out.find("calls=0 threads=2 seconds="), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("  no answer: "), std::string::npos) << result.out;
  EXPECT_NE(result.err.find("calls got no answer"), std::string::npos) << result.err;

  result = Pqtal({"--ior", reference, "getGlobalID", "--count", "5", "--json"});
  EXPECT_EQ(result.exit_code, 3) << result.err;
  const JsonValue document = Json(result);
  ASSERT_NE(document.Get("load"), nullptr) << result.out;
  EXPECT_EQ(document.Get("load")->Get("calls")->integer, 0);
  EXPECT_EQ(document.Get("load")->Get("failed")->integer, 1);
  ASSERT_NE(document.Get("load")->Get("failure"), nullptr);
}

// Every operation, with every argument left at its default, reaches the
// server and comes back with a result code: the table's parameter names
// and the calls agree.
TEST_F(PqtalTool, EveryOperationCallsTheServerWithDefaults) {
  const char* const operations[] = {
      "login",         "getGlobalID",    "updateData",      "agentStateChange",
      "getAgentStateLog", "writeCall",   "deleteCall",      "getCallLog",
      "startRecording", "stopRecording", "deleteRecording", "saveRecording",
      "getRecordLog",  "getUserStats",   "getTeamStats",    "specialMessages"};
  for (const char* operation : operations) {
    SCOPED_TRACE(operation);
    const ProcessResult result = Call({operation, "--json"});
    EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 1) << result.err;
    const JsonValue document = Json(result);
    ASSERT_NE(document.Get("result"), nullptr);
    EXPECT_EQ(document.Get("result")->integer == 0, result.exit_code == 0);
  }
}

TEST_F(PqtalTool, HelpListsEveryArgumentWithItsDefault) {
  const ProcessResult result = Pqtal({"help", "writeCall"});
  EXPECT_EQ(result.exit_code, 0);
  for (const char* name : {"globalID", "secsSinceCallDelivered", "userWorkflowGrp",
                           "enterpriseCallHistory", "genericCallData"}) {
    EXPECT_NE(result.out.find(name), std::string::npos) << name;
  }
  EXPECT_NE(result.out.find("default \"\""), std::string::npos);
  const ProcessResult general = Pqtal({"--help"});
  EXPECT_EQ(general.exit_code, 0);
  EXPECT_NE(general.out.find("specialMessages"), std::string::npos);
}

}  // namespace
}  // namespace pqtal::client
