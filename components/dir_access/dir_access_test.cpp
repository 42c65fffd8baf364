// The directory client against a real slapd (the DirTestWorld fixture):
// every operation, the layout, escaping, the connection's life and the
// password rules.

#include "server/host/dir_access.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/log/log.h"
#include "testing/log_test_util.h"
#include "common/string/base64.h"
#include "components/dir_access/dir_test_support.h"
#include "components/dir_access/ldap_text.h"
#include "testing/registry_test_util.h"

namespace dir_access {
namespace {

using BvkStd::BLog;
using BvkStd::BPath;
using BvkStd::BWString;
using testing::AdminConnection;
using testing::ChildDn;
using testing::ConnectionsTo;
using testing::DirWorld;

constexpr int32_t kNoSuchObject = 32;
constexpr int32_t kInvalidCredentials = 49;
constexpr int32_t kAlreadyExists = 68;
constexpr int32_t kStatusSettings = -1000;
constexpr int32_t kStatusData = -1002;
constexpr int32_t kStatusAmbiguous = -1003;

BWString W(const std::string& utf8) {
  BWString text;
  EXPECT_TRUE(internal::FromUtf8(utf8, &text)) << utf8;
  return text;
}

std::string U(const BWString& text) { return internal::ToUtf8(text); }

class DirAccessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { world_ = new DirWorld(testing::LoadWorld(PQTAL_DIR_TEST_ENV)); }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }

  void SetUp() override {
    registry_ = std::make_unique<pqtal::registry::testing::ScopedRegistryDirs>();
    testing::WriteSettings(*world_);
    log_ = std::make_unique<BLog>();
    BvkStd::testing::WriteFile(scratch_ / "c.cfg", "[Debug Log]\nRange=1-9\n");
    ASSERT_TRUE(log_->Init(BPath(scratch_ / "c.cfg"), BPath(scratch_ / "p.log"),
                           BPath(scratch_ / "p.dbg"), true));
    BWString error;
    ASSERT_EQ(ResetLog(log_.get(), error), 0);
    admin_ = std::make_unique<AdminConnection>(*world_);
  }

  void TearDown() override {
    BWString error;
    SetLDAPConnKeepAlive(false, error);
    Disconnect(error);
    ResetLog(nullptr, error);
    log_.reset();
  }

  // Everything the log files (p*.log, p*.dbg and their index) hold.
  std::string LogText() const {
    std::string text;
    for (const std::string& name : BvkStd::testing::ListDir(scratch_.path())) {
      if (name.rfind("p", 0) == 0) text += BvkStd::testing::ReadFile(scratch_ / name);
    }
    return text;
  }

  // This process's connections to the server, the administrator's aside.
  std::vector<int> ClientConnections() const {
    std::vector<int> ports = ConnectionsTo(world_->port);
    ports.erase(std::remove(ports.begin(), ports.end(), admin_->LocalPort()), ports.end());
    return ports;
  }

  std::string Container(const char* ou) const {
    return std::string("ou=") + ou + "," + world_->base_dn;
  }

  // Copies the account's password file to `name` with `mode`.
  std::string PasswordFileWithMode(const std::string& name, mode_t mode) const {
    const std::string path = scratch_ / name;
    std::filesystem::copy_file(world_->password_file, path);
    ::chmod(path.c_str(), mode);
    return path;
  }

  static DirWorld* world_;
  std::unique_ptr<pqtal::registry::testing::ScopedRegistryDirs> registry_;
  BvkStd::testing::ScratchDir scratch_;
  std::unique_ptr<BLog> log_;
  std::unique_ptr<AdminConnection> admin_;
};

DirWorld* DirAccessTest::world_ = nullptr;

TEST_F(DirAccessTest, ReadsKeyValuesAndEmployeesOfTheSeededLayout) {
  const struct {
    std::u16string application, key, value;
  } keys[] = {
      {u"Server Config", u"Maximum Concurrent Recordings", u"8"},
      {u"Server Config", u"Maximum Recording Harddrive Space Limit", u"200"},
      {u"DIZ Oredavo", u"Config Root Path", u"/srv/pqtal/config"},
      {u"server config", u"maximum concurrent recordings", u"8"},  // names ignore case
  };
  for (const auto& k : keys) {
    BWString value, error;
    EXPECT_EQ(GetKeyValue(k.application, k.key, value, error), 0) << U(error);
    EXPECT_EQ(value, BWString(k.value));
    EXPECT_TRUE(error.empty());
  }

  const struct {
    std::u16string id, name, extension;
  } employees[] = {
      {u"1001", u"Anna Berg (1001)", u"4101"},  // displayName
      {u"1002", u"Jonas Lind", u"4102"},        // no displayName: cn
      {u"1003", u"J\u00f6rg \u00d6berg / 1003", u"4103"},
  };
  for (const auto& e : employees) {
    SAgentInfo info;
    BWString error;
    ASSERT_EQ(GetEmployee(e.id, info, error), 0) << U(error);
    EXPECT_EQ(info.agentName, BWString(e.name));
    EXPECT_EQ(info.agentID, BWString(e.id));
    EXPECT_EQ(info.extension, BWString(e.extension));
  }
  EXPECT_NE(LogText().find("dir_access::GetKeyValue"), std::string::npos);
  EXPECT_NE(LogText().find("dir_access::GetEmployee"), std::string::npos);
}

TEST_F(DirAccessTest, MissingEntriesGiveANonZeroStatusWithAText) {
  SServiceInfo service;
  service.serviceName = u"left alone";
  BWString error;
  EXPECT_EQ(GetService(u"No Such Service", service, error), kNoSuchObject);
  EXPECT_NE(U(error).find("No Such Service"), std::string::npos) << U(error);
  EXPECT_EQ(service.serviceName, BWString(u"left alone"));

  BWString value(u"left alone");
  EXPECT_EQ(GetKeyValue(u"Server Config", u"No Such Key", value, error), kNoSuchObject);
  EXPECT_NE(U(error).find("No Such Key"), std::string::npos) << U(error);
  EXPECT_EQ(GetKeyValue(u"No Such Application", u"Config Root Path", value, error), kNoSuchObject);
  EXPECT_EQ(value, BWString(u"left alone"));

  SAgentInfo agent;
  EXPECT_EQ(GetEmployee(u"9999", agent, error), kNoSuchObject);
  EXPECT_NE(U(error).find("9999"), std::string::npos) << U(error);
  EXPECT_TRUE(agent.agentName.empty());

  // A key entry without a value.
  const std::string key_dn =
      ChildDn("Empty Key", ChildDn("Server Config", Container("Applications")));
  admin_->Remove(key_dn);
  admin_->Add(key_dn, {{"objectClass", "applicationProcess"}, {"cn", "Empty Key"}});
  EXPECT_EQ(GetKeyValue(u"Server Config", u"Empty Key", value, error), kStatusData);
  EXPECT_FALSE(error.empty());
  admin_->Remove(key_dn);

  // Names no entry can have.
  EXPECT_NE(GetService(u"", service, error), 0);
  EXPECT_FALSE(error.empty());
  EXPECT_NE(GetEmployee(u"", agent, error), 0);
  SServiceInfo unnamed;
  EXPECT_NE(AddService(unnamed, error), 0);
  EXPECT_FALSE(error.empty());
}

TEST_F(DirAccessTest, RegistrationAddsOnceThenUpdatesInPlace) {
  const std::u16string name = u"Registration Test Service";
  const std::string dn = ChildDn(U(name), Container("Services"));
  admin_->Remove(dn);

  // As the server registers: a missing entry is added ...
  SServiceInfo info;
  BWString error;
  ASSERT_EQ(GetService(name, info, error), kNoSuchObject);
  info.serviceName = name;
  info.objectReference = u"IOR:0001";
  info.description = u"first start";
  ASSERT_EQ(AddService(info, error), 0) << U(error);
  EXPECT_EQ(AddService(info, error), kAlreadyExists);
  EXPECT_FALSE(error.empty());

  // ... and at the next start found and updated, keeping the rest.
  SServiceInfo found;
  ASSERT_EQ(GetService(name, found, error), 0) << U(error);
  EXPECT_EQ(found.serviceName, BWString(name));
  EXPECT_EQ(found.objectReference, BWString(u"IOR:0001"));
  EXPECT_EQ(found.description, BWString(u"first start"));
  found.objectReference = u"IOR:0002";
  ASSERT_EQ(UpdateService(found, error), 0) << U(error);

  EXPECT_EQ(admin_->Read(dn, "labeledURI"), std::vector<std::string>{"IOR:0002"});
  EXPECT_EQ(admin_->Read(dn, "description"), std::vector<std::string>{"first start"});
  EXPECT_EQ(admin_->Count(Container("Services"), "(cn=Registration Test Service)"), 1);
  admin_->Remove(dn);
}

TEST_F(DirAccessTest, UpdateKeepsWhatAnEntryMadeByHandHolds) {
  const std::string dn = ChildDn("Pelloq Talven Server", Container("Services"));
  admin_->Remove(dn);
  admin_->Add(dn, {{"objectClass", "applicationProcess"},
                   {"cn", "Pelloq Talven Server"},
                   {"description", "made by the site's administrator"},
                   {"l", "Server room 2"},
                   {"seeAlso", "cn=Anna Berg,ou=People," + world_->base_dn}});

  SServiceInfo info;
  BWString error;
  ASSERT_EQ(GetService(u"Pelloq Talven Server", info, error), 0) << U(error);
  EXPECT_TRUE(info.objectReference.empty());
  info.objectReference = u"IOR:000000000000001c49444c3a646f727572496e746572666163653a312e30";
  info.hostName = u"talsvr.example.com";
  ASSERT_EQ(UpdateService(info, error), 0) << U(error);

  EXPECT_EQ(admin_->Read(dn, "labeledURI"), std::vector<std::string>{U(info.objectReference)});
  EXPECT_EQ(admin_->Read(dn, "host"), std::vector<std::string>{"talsvr.example.com"});
  EXPECT_EQ(admin_->Read(dn, "description"),
            std::vector<std::string>{"made by the site's administrator"});
  EXPECT_EQ(admin_->Read(dn, "l"), std::vector<std::string>{"Server room 2"});
  EXPECT_EQ(admin_->Read(dn, "seeAlso").size(), 1u);

  SServiceInfo again;
  ASSERT_EQ(GetService(u"Pelloq Talven Server", again, error), 0) << U(error);
  EXPECT_EQ(again.objectReference, info.objectReference);
  EXPECT_EQ(again.hostName, info.hostName);

  SServiceInfo missing;
  missing.serviceName = u"Never Registered";
  missing.objectReference = u"IOR:00";
  EXPECT_EQ(UpdateService(missing, error), kNoSuchObject);
  EXPECT_FALSE(error.empty());
  admin_->Remove(dn);
}

// Names with characters that are special in filters and DNs, and
// non-ASCII text, are found exactly, and none of them widens a search.
TEST_F(DirAccessTest, SpecialCharactersAreFoundExactlyAndNeverWidenASearch) {
  const std::string names[] = {
      "a*b",        "(x)",         "back\\slash", "comma,name",       "eq=name",
      "plus+name",  "#hash",       "semi;colon",  "quote\"d <angle>", "J\xc3\xb6rg \xc3\x96" "berg",
      "\xe6\x9d\xb1\xe4\xba\xac*", "all*)(|(cn=*",
  };
  const std::string people = Container("People");
  const std::string applications = Container("Applications");
  const std::string services = Container("Services");
  auto cleanup = [&] {
    for (const std::string& name : names) {
      admin_->Remove(ChildDn("agent " + name, people));
      admin_->Remove(ChildDn(name, ChildDn(name, applications)));
      admin_->Remove(ChildDn(name, applications));
      admin_->Remove(ChildDn(name, services));
    }
  };
  cleanup();
  BWString error;
  for (const std::string& name : names) {
    admin_->Add(ChildDn("agent " + name, people), {{"objectClass", "inetOrgPerson"},
                                                   {"cn", "agent " + name},
                                                   {"sn", "agent"},
                                                   {"displayName", "Name of " + name},
                                                   {"employeeNumber", name}});
    admin_->Add(ChildDn(name, applications), {{"objectClass", "applicationProcess"}, {"cn", name}});
    admin_->Add(ChildDn(name, ChildDn(name, applications)),
                {{"objectClass", "applicationProcess"}, {"cn", name}, {"description", "v " + name}});
    SServiceInfo service;
    service.serviceName = W(name);
    service.objectReference = W("IOR:" + name);
    ASSERT_EQ(AddService(service, error), 0) << name << ": " << U(error);
  }

  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    SAgentInfo agent;
    ASSERT_EQ(GetEmployee(W(name), agent, error), 0) << U(error);
    EXPECT_EQ(U(agent.agentName), "Name of " + name);
    BWString value;
    ASSERT_EQ(GetKeyValue(W(name), W(name), value, error), 0) << U(error);
    EXPECT_EQ(U(value), "v " + name);
    SServiceInfo service;
    ASSERT_EQ(GetService(W(name), service, error), 0) << U(error);
    EXPECT_EQ(U(service.serviceName), name);
    EXPECT_EQ(U(service.objectReference), "IOR:" + name);
  }

  // Texts that would match other entries if they reached a filter or a DN
  // unescaped.
  const std::string probes[] = {"*",      "a*",        "*b",           "(x",
                                "*)(employeeNumber=*", "1*",       "back*",
                                "comma",  "\xe6\x9d\xb1\xe4\xba\xac", "all*"};
  for (const std::string& probe : probes) {
    SCOPED_TRACE(probe);
    SAgentInfo agent;
    EXPECT_EQ(GetEmployee(W(probe), agent, error), kNoSuchObject) << U(error);
    EXPECT_TRUE(agent.agentName.empty());
    SServiceInfo service;
    EXPECT_EQ(GetService(W(probe), service, error), kNoSuchObject) << U(error);
    BWString value;
    EXPECT_EQ(GetKeyValue(W(probe), W(probe), value, error), kNoSuchObject) << U(error);
  }
  cleanup();
}

TEST_F(DirAccessTest, AnIdHeldByTwoEmployeesIsNotGuessed) {
  const std::string people = Container("People");
  const std::string first = ChildDn("Twin One", people), second = ChildDn("Twin Two", people);
  admin_->Remove(first);
  admin_->Remove(second);
  for (const std::string& cn : {std::string("Twin One"), std::string("Twin Two")}) {
    admin_->Add(ChildDn(cn, people), {{"objectClass", "inetOrgPerson"},
                                      {"cn", cn},
                                      {"sn", "Twin"},
                                      {"employeeNumber", "7777"}});
  }
  SAgentInfo agent;
  BWString error;
  EXPECT_EQ(GetEmployee(u"7777", agent, error), kStatusAmbiguous);
  EXPECT_NE(U(error).find("7777"), std::string::npos);
  EXPECT_TRUE(agent.agentName.empty());
  admin_->Remove(first);
  admin_->Remove(second);
}

TEST_F(DirAccessTest, AKeptConnectionServesEveryCallUntilDisconnect) {
  BWString value, error;
  ASSERT_EQ(SetLDAPConnKeepAlive(true, error), 0);
  ASSERT_EQ(GetKeyValue(u"Server Config", u"Maximum Concurrent Recordings", value, error), 0)
      << U(error);
  const std::vector<int> first = ClientConnections();
  ASSERT_EQ(first.size(), 1u);
  SAgentInfo agent;
  ASSERT_EQ(GetEmployee(u"1001", agent, error), 0) << U(error);
  SServiceInfo service;
  GetService(u"Pelloq Talven Server", service, error);
  EXPECT_EQ(ClientConnections(), first);

  ASSERT_EQ(Disconnect(error), 0);
  EXPECT_TRUE(ClientConnections().empty());
  // The next call connects again; the flag stays on.
  ASSERT_EQ(GetEmployee(u"1002", agent, error), 0) << U(error);
  EXPECT_EQ(ClientConnections().size(), 1u);
}

TEST_F(DirAccessTest, WithoutKeepAliveEachCallClosesItsConnection) {
  BWString value, error;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(GetKeyValue(u"Server Config", u"Maximum Concurrent Recordings", value, error), 0)
        << U(error);
    EXPECT_TRUE(ClientConnections().empty());
  }
  // Switching keep-alive off closes a kept connection.
  ASSERT_EQ(SetLDAPConnKeepAlive(true, error), 0);
  ASSERT_EQ(GetKeyValue(u"Server Config", u"Maximum Concurrent Recordings", value, error), 0);
  EXPECT_EQ(ClientConnections().size(), 1u);
  ASSERT_EQ(SetLDAPConnKeepAlive(false, error), 0);
  EXPECT_TRUE(ClientConnections().empty());
}

TEST_F(DirAccessTest, ReconnectsAfterTheServerRestarts) {
  BWString value, error;
  ASSERT_EQ(SetLDAPConnKeepAlive(true, error), 0);
  ASSERT_EQ(GetKeyValue(u"Server Config", u"Maximum Concurrent Recordings", value, error), 0);

  // The kept connection dies with the server; the first call after the
  // restart notices and connects again by itself.
  testing::RunWorldScript(PQTAL_DIR_WORLD_SCRIPT, "stop", *world_);
  testing::RunWorldScript(PQTAL_DIR_WORLD_SCRIPT, "start", *world_);
  value.clear();
  ASSERT_EQ(GetKeyValue(u"Server Config", u"Maximum Concurrent Recordings", value, error), 0)
      << U(error);
  EXPECT_EQ(value, BWString(u"8"));
  EXPECT_TRUE(error.empty()) << U(error);

  // While the server is down calls fail with a text, and the first call
  // after it is back succeeds.
  testing::RunWorldScript(PQTAL_DIR_WORLD_SCRIPT, "stop", *world_);
  SAgentInfo agent;
  EXPECT_NE(GetEmployee(u"1001", agent, error), 0);
  EXPECT_FALSE(error.empty());
  EXPECT_NE(GetEmployee(u"1001", agent, error), 0);
  testing::RunWorldScript(PQTAL_DIR_WORLD_SCRIPT, "start", *world_);
  ASSERT_EQ(GetEmployee(u"1001", agent, error), 0) << U(error);
  EXPECT_EQ(agent.agentName, BWString(u"Anna Berg (1001)"));
}

TEST_F(DirAccessTest, AStalledServerTimesOutInsteadOfHanging) {
  testing::WriteSettings(*world_, {{"Network Timeout", "dword:1"}, {"Search Timeout", "dword:1"}});
  BWString value, error;
  ASSERT_EQ(SetLDAPConnKeepAlive(true, error), 0);
  ASSERT_EQ(GetKeyValue(u"Server Config", u"Maximum Concurrent Recordings", value, error), 0)
      << U(error);
  const pid_t slapd = std::stoi(BvkStd::testing::ReadFile(world_->dir + "/slapd.pid"));
  ASSERT_EQ(::kill(slapd, SIGSTOP), 0);
  ASSERT_TRUE(testing::WaitUntilStopped(slapd)) << "slapd " << slapd << " did not stop";
  const auto start = std::chrono::steady_clock::now();
  const int32_t kept_status =
      GetKeyValue(u"Server Config", u"Maximum Concurrent Recordings", value, error);
  const BWString kept_error = error;
  // A new connection: the kernel accepts it, the bind gets no answer.
  const int32_t fresh_status =
      GetKeyValue(u"Server Config", u"Maximum Concurrent Recordings", value, error);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ::kill(slapd, SIGCONT);
  EXPECT_NE(kept_status, 0);
  EXPECT_FALSE(kept_error.empty());
  EXPECT_NE(fresh_status, 0);
  EXPECT_FALSE(error.empty());
  EXPECT_LT(elapsed, std::chrono::seconds(8));
  // The server answers again, and so does the component.
  ASSERT_EQ(GetKeyValue(u"Server Config", u"Maximum Concurrent Recordings", value, error), 0)
      << U(error);
}

// The server calls from one thread at a time; calls from several threads
// at once are serialised all the same.
TEST_F(DirAccessTest, CallsFromSeveralThreadsShareTheKeptConnectionSafely) {
  BWString error;
  ASSERT_EQ(SetLDAPConnKeepAlive(true, error), 0);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&failures, t] {
      for (int i = 0; i < 20; ++i) {
        BWString value, thread_error;
        SAgentInfo agent;
        if ((t + i) % 2 == 0) {
          if (GetKeyValue(u"Server Config", u"Maximum Concurrent Recordings", value,
                          thread_error) != 0 ||
              value != BWString(u"8")) {
            ++failures;
          }
        } else if (GetEmployee(u"1001", agent, thread_error) != 0 ||
                   agent.agentName != BWString(u"Anna Berg (1001)")) {
          ++failures;
        }
        if (i % 7 == 6) Disconnect(thread_error);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(DirAccessTest, AWrongPasswordIsRefusedAndNoPasswordReachesTheLog) {
  const std::string wrong = "Wrong-Secret-42";
  const std::string path = scratch_ / "wrong-password";
  BvkStd::testing::WriteFile(path, BvkStd::Base64Encode(wrong) + "\n");
  ::chmod(path.c_str(), 0600);
  testing::WriteSettings(*world_, {{"Password File", path}});

  SServiceInfo info;
  BWString error;
  EXPECT_EQ(GetService(u"Pelloq Talven Server", info, error), kInvalidCredentials);
  EXPECT_NE(U(error).find(world_->bind_dn), std::string::npos) << U(error);

  // The right password, then the log is searched for both.
  testing::WriteSettings(*world_);
  BWString value;
  ASSERT_EQ(GetKeyValue(u"Server Config", u"Maximum Concurrent Recordings", value, error), 0);
  const std::string right_base64 = BvkStd::testing::ReadFile(world_->password_file);
  std::string right;
  ASSERT_TRUE(BvkStd::Base64Decode(right_base64, &right));
  const std::string log = LogText();
  EXPECT_NE(log.find("dir_access::GetService"), std::string::npos);
  for (const std::string& secret : {wrong, BvkStd::Base64Encode(wrong), right,
                                    right_base64.substr(0, right_base64.size() - 1)}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << "the log holds " << secret;
    EXPECT_EQ(U(error).find(secret), std::string::npos);
  }
}

TEST_F(DirAccessTest, APasswordFileOpenToEveryUserIsRefused) {
  const struct {
    const char* name;
    mode_t mode;
    bool accepted;
  } cases[] = {
      {"p600", 0600, true},
      {"p640", 0640, true},
      {"p644", 0644, false},
      {"p602", 0602, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteSettings(*world_, {{"Password File", PasswordFileWithMode(c.name, c.mode)}});
    BWString value, error;
    const int32_t status =
        GetKeyValue(u"Server Config", u"Maximum Concurrent Recordings", value, error);
    if (c.accepted) {
      EXPECT_EQ(status, 0) << U(error);
    } else {
      EXPECT_EQ(status, kStatusSettings);
      EXPECT_NE(U(error).find("open to every user"), std::string::npos) << U(error);
    }
  }
}

TEST_F(DirAccessTest, UnusableSettingsGiveAClearError) {
  const struct {
    const char* name;
    std::map<std::string, std::string> overrides;
    const char* text;  // part of the error, or null for any
  } cases[] = {
      {"no base DN", {{"Base DN", ""}}, "Base DN"},
      {"base DN not a DN", {{"Base DN", "example.com"}}, "Base DN"},
      {"bind DN without a password file", {{"Password File", ""}}, "Password File"},
      {"password file missing", {{"Password File", "/nonexistent/pw"}}, "/nonexistent/pw"},
      {"timeout of zero", {{"Search Timeout", "dword:0"}}, "Search Timeout"},
      {"nothing listens", {{"URI", "ldap://127.0.0.1:1/"}}, nullptr},
      {"not an LDAP URI", {{"URI", "http://127.0.0.1/"}}, nullptr},
      // StartTLS asked for and not offered: no fall-back to plain text.
      {"StartTLS refused", {{"StartTLS", "dword:1"}}, "StartTLS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteSettings(*world_, c.overrides);
    BWString value, error;
    EXPECT_NE(GetKeyValue(u"Server Config", u"Maximum Concurrent Recordings", value, error), 0);
    EXPECT_FALSE(error.empty());
    if (c.text != nullptr) {
      EXPECT_NE(U(error).find(c.text), std::string::npos) << U(error);
    }
    EXPECT_TRUE(value.empty());
  }

  // Without the key at all.
  registry_.reset();
  registry_ = std::make_unique<pqtal::registry::testing::ScopedRegistryDirs>();
  BWString value, error;
  EXPECT_EQ(GetKeyValue(u"Server Config", u"Maximum Concurrent Recordings", value, error),
            kStatusSettings);
  EXPECT_NE(U(error).find("Directory"), std::string::npos) << U(error);
}

}  // namespace
}  // namespace dir_access
