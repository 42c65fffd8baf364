// pqtal-web as a child process in front of a real PQTalSvr (a scratch
// installation on SQLite), spoken to over HTTP: sign-in, every endpoint
// and filter, bad input, and the recordings' files.

#include <httplib.h>
#include <json/json.h>

#include <ctime>
#include <memory>
#include <regex>

#include "testing/server_process_test_util.h"
#include "tools/pqtal-web/web_process_test_util.h"

namespace pqtal::web {
namespace {

using namespace pqtal::host_testing;

constexpr char kPassword[] = "correct horse battery";

Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string error;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &error))
      << error << ": " << text;
  return value;
}

std::string Today() {
  const time_t now = time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[16];
  strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
  return buffer;
}

// One server with its data and one pqtal-web for the whole suite.
class WebApiTest : public ::testing::Test {
 protected:
  // The world is made by the first test that runs (not in SetUpTestSuite,
  // where a failure would only mark the tests skipped).
  void SetUp() override {
    if (world_ == nullptr) Prepare();
    ASSERT_TRUE(ready_) << "the server, its data or pqtal-web could not be set up";
  }

  static void Prepare() {
    world_ = new ServerWorld("5");
    ServerWorld& world = *world_;
    mkdir(world.path("db").c_str(), 0700);
    world.createSchema();
    audio_ = world.path("audio");
    mkdir(audio_.c_str(), 0700);
    WriteFile(audio_ + "/call.wav", Wave());
    WriteFile(world.path("secret.txt"), "SECRET-OUTSIDE");
    symlink(world.path("secret.txt").c_str(), (audio_ + "/link.wav").c_str());
    mkdir((audio_ + "/folder.wav").c_str(), 0700);

    server_ = new ServerProcess(world);
    dorurInterface_var server = server_->client();
    ASSERT_FALSE(CORBA::is_nil(server));
    anna_ = nextGlobalID(server);
    ASSERT_EQ(writeCall(server, anna_, u"anna"), 0);  // team1, extension 4711, type 1
    bob_ = nextGlobalID(server);
    ASSERT_EQ(server->writeCall(bob_, 40, 30, text(u"bob"), 2, text(u"4712"), text(u"team1"),
                                text(u"wf"), 7, 0, 1, 3, text(u""), text(u""), text(u""),
                                text(u""), text(u""), text(u""), text(u""), text(u"")),
              0);
    ASSERT_EQ(server->agentStateChange(anna_, 120, text(u"anna"), text(u"4711"), 24, 0), 0);
    ASSERT_EQ(server->agentStateChange(0, 60, text(u"bob"), text(u"4712"), 18, 0), 0);

    // Recording-log rows as the recording control writes them: one for a
    // file in the audio directory, and rows naming files elsewhere.
    const long now = static_cast<long>(time(nullptr));
    const auto row = [&](unsigned gid, int id, const std::string& file, int saved, long stop) {
      return "INSERT INTO PQTalRecordLog VALUES (" + std::to_string(gid) + ", " +
             std::to_string(now - 100) + ", " + std::to_string(stop) + ", " +
             std::to_string(WeekDay(now - 100)) + ", " + std::to_string(id) +
             ", 'Anna A', 'team1', 'sup1', 1, '" + file + "', " + std::to_string(saved) + ");";
    };
    // The server's writer may hold the database: wait for it as it would.
    world.sql("PRAGMA busy_timeout = 30000;" + row(anna_, 1, audio_ + "/call.wav", 1, now - 50) +
              row(anna_, 2, audio_ + "/../secret.txt", 0, now - 50) +
              row(anna_, 3, audio_ + "/link.wav", 0, now - 50) +
              row(anna_, 4, world.path("secret.txt"), 0, now - 50) +
              row(anna_, 5, audio_ + "/gone.wav", 0, now - 50) +
              row(anna_, 6, audio_ + "/folder.wav", 0, now - 50) +
              row(bob_, 1, audio_ + "/running.wav", 0, 0));
    // The writer queue has to have stored the calls before the logs show them.
    ASSERT_TRUE(waitUntil([&] {
      return world.sql("PRAGMA busy_timeout = 30000; SELECT count(*) FROM PQTalCallLogWeek;") ==
                 "30000\n2\n" &&
             world.sql("PRAGMA busy_timeout = 30000; SELECT count(*) FROM PQTalStateLogToday;") ==
                 "30000\n2\n";
    }));

    users_ = world.path("users");
    ASSERT_EQ(run({"/bin/sh", "-c",
                   std::string("printf '%s\\n' '") + kPassword + "' | \"$0\" adduser sup --users \"$1\"",
                   PQTAL_WEB_PROGRAM, users_},
                  world.env(), world.path("adduser.out")),
              0)
        << ReadFile(world.path("adduser.out"));
    web_ = new WebProcess(world, {"--users", users_, "--audio-dir", audio_});
    ready_ = web_->port() > 0;
  }
  static void TearDownTestSuite() {
    delete web_;
    delete server_;
    delete world_;
  }

  static int WeekDay(long t) {
    const time_t value = t;
    std::tm local{};
    localtime_r(&value, &local);
    return local.tm_wday;
  }
  // A short WAV file: 44-byte header and 1000 bytes of silence.
  static std::string Wave() {
    std::string data(1044, '\0');
    data.replace(0, 4, "RIFF");
    data.replace(8, 8, "WAVEfmt ");
    for (size_t i = 44; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
    return data;
  }

  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", web_->port());
    client.set_read_timeout(60, 0);
    return client;
  }
  // A signed-in client's cookie header, from the suite's pqtal-web or the
  // one on `port`.
  static std::string SignIn() { return SignIn(web_->port()); }
  static std::string SignIn(int port) {
    httplib::Client client("127.0.0.1", port);
    auto res = client.Post("/api/login",
                           std::string("{\"user\":\"sup\",\"password\":\"") + kPassword + "\"}",
                           "application/json");
    EXPECT_TRUE(res);
    if (!res) return {};
    EXPECT_EQ(res->status, 200) << res->body;
    const std::string cookie = res->get_header_value("Set-Cookie");
    return cookie.substr(0, cookie.find(';'));
  }
  httplib::Result Get(const std::string& path, const std::string& cookie) const {
    httplib::Client client = Client();
    return client.Get(path.c_str(), {{"Cookie", cookie}});
  }
  // The records of a successful API answer.
  Json::Value Records(const std::string& path, const std::string& cookie) const {
    auto res = Get(path, cookie);
    EXPECT_TRUE(res) << path;
    if (!res) return {};
    EXPECT_EQ(res->status, 200) << path << ": " << res->body;
    return Parse(res->body)["records"];
  }

  static bool ready_;
  // One text field of every record of a successful answer, sorted.
  std::vector<std::string> SortedTexts(const std::string& path, const std::string& cookie,
                                       const char* field) const {
    std::vector<std::string> texts;
    for (const Json::Value& r : Records(path, cookie)) texts.push_back(r[field].asString());
    std::sort(texts.begin(), texts.end());
    return texts;
  }

  static ServerWorld* world_;
  static ServerProcess* server_;
  static WebProcess* web_;
  static std::string audio_;
  static std::string users_;
  static CORBA::ULong anna_;
  static CORBA::ULong bob_;
};

bool WebApiTest::ready_ = false;
ServerWorld* WebApiTest::world_ = nullptr;
ServerProcess* WebApiTest::server_ = nullptr;
WebProcess* WebApiTest::web_ = nullptr;
std::string WebApiTest::audio_;
std::string WebApiTest::users_;
CORBA::ULong WebApiTest::anna_ = 0;
CORBA::ULong WebApiTest::bob_ = 0;

TEST_F(WebApiTest, SignInGivesAnHttpOnlyStrictSessionCookieAndEveryApiPathNeedsIt) {
  httplib::Client client = Client();
  for (const char* path : {"/api/team?filterTeam=team1", "/api/user?filterUID=anna", "/api/calls",
                           "/api/states", "/api/recordings", "/api/status", "/api/me",
                           "/api/audio?globalID=1&recordID=1", "/api/nothing"}) {
    auto res = client.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 401) << path;
    EXPECT_EQ(Parse(res->body)["error"].asString(), "sign in first") << path;
    res = client.Get(path, {{"Cookie", "pqtal_session=" + std::string(64, 'a')}});
    EXPECT_EQ(res->status, 401) << path;
  }
  // The page itself is public: it shows the sign-in form.
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("sign-in-form"), std::string::npos);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"),
            std::string::npos);

  struct Attempt {
    std::string body;
    int status;
  };
  const Attempt attempts[] = {
      {"{\"user\":\"sup\",\"password\":\"wrong\"}", 401},
      {"{\"user\":\"nobody\",\"password\":\"" + std::string(kPassword) + "\"}", 401},
      {"{\"user\":\"sup\"}", 400},
      {"not json", 400},
      {"[1,2]", 400},
      {"{\"user\":\"sup\",\"password\":7}", 400},
  };
  for (const Attempt& attempt : attempts) {
    auto res = client.Post("/api/login", attempt.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, attempt.status) << attempt.body;
    EXPECT_FALSE(res->has_header("Set-Cookie")) << attempt.body;
  }
  // Five failures of one name within five minutes make it wait, even with
  // the right password; other names are not affected.
  for (int i = 0; i < 5; ++i) {
    auto res = client.Post("/api/login", "{\"user\":\"mallory\",\"password\":\"guess\"}",
                           "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401) << i;
  }
  auto limited = client.Post("/api/login", "{\"user\":\"mallory\",\"password\":\"x\"}",
                             "application/json");
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->status, 429);
  EXPECT_FALSE(limited->get_header_value("Retry-After").empty());
  // The right password in a plain form, as another site could post it.
  auto form = client.Post("/api/login",
                          std::string("{\"user\":\"sup\",\"password\":\"") + kPassword + "\"}",
                          "text/plain");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 415);
  EXPECT_FALSE(form->has_header("Set-Cookie"));

  auto res = client.Post("/api/login",
                         std::string("{\"user\":\"sup\",\"password\":\"") + kPassword + "\"}",
                         "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  const std::string cookie = res->get_header_value("Set-Cookie");
  EXPECT_TRUE(std::regex_match(cookie, std::regex("pqtal_session=[0-9a-f]{64}; Path=/; HttpOnly; "
                                                  "SameSite=Strict")))
      << cookie;
  const std::string session = cookie.substr(0, cookie.find(';'));
  auto me = Get("/api/me", session);
  EXPECT_EQ(Parse(me->body)["user"].asString(), "sup");

  // Signing out ends the session.
  res = client.Post("/api/logout", {{"Cookie", session}}, "", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(Get("/api/me", session)->status, 401);
}

TEST_F(WebApiTest, TeamAndUserStatistics) {
  const std::string cookie = SignIn();
  const Json::Value team = Records("/api/team?filterTeam=team1", cookie);
  ASSERT_EQ(team.size(), 2u);
  std::map<std::string, Json::Value> members;
  for (const Json::Value& member : team) members[member["userID"].asString()] = member;
  // Both calls are outbound (direction 1): counted, not presented.
  EXPECT_EQ(members["anna"]["totalCalls"].asInt(), 1);
  EXPECT_EQ(members["anna"]["contactsPresented"].asInt(), 0);
  EXPECT_EQ(members["anna"]["contactsHandled"].asInt(), 1);
  EXPECT_EQ(members["bob"]["totalCalls"].asInt(), 1);
  EXPECT_EQ(members["bob"]["contactsHandled"].asInt(), 0);
  EXPECT_TRUE(members["anna"]["states"].isArray());

  auto user = Get("/api/user?filterUID=anna", cookie);
  ASSERT_TRUE(user);
  ASSERT_EQ(user->status, 200) << user->body;
  EXPECT_EQ(Parse(user->body)["values"]["totalCalls"].asInt(), 1);

  struct Case {
    std::string path;
    int status;
  };
  const Case cases[] = {
      {"/api/team?filterTeam=nosuchteam", 404},
      {"/api/team?filterTeam=TEAM1", 404},
      {"/api/team", 400},
      {"/api/team?filterTeam=", 400},
      {"/api/team?filterTeam=team1&filterTeam=team2", 400},
      {"/api/team?filterTeam=team1&filterUType=4294967296", 400},
      {"/api/team?filterTeam=team1&filterUType=-1", 400},
      {"/api/team?filterTeam=team1&sql=1", 400},
      {"/api/user?filterUID=nobody", 404},
      {"/api/user?filterUID=anna&filterUType=99999999999999999999", 400},
      {"/api/user", 400},
  };
  for (const Case& c : cases) {
    auto res = Get(c.path, cookie);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path << ": " << res->body;
    EXPECT_TRUE(Parse(res->body)["error"].isString()) << c.path;
  }
}

TEST_F(WebApiTest, CallLogFilters) {
  const std::string cookie = SignIn();
  const time_t now = time(nullptr);
  struct Case {
    std::string query;
    std::vector<std::string> users;  // the users of the rows, in order
  };
  const Case cases[] = {
      {"", {"anna", "bob"}},
      {"filterGID=" + std::to_string(anna_), {"anna"}},
      {"filterUID=bob", {"bob"}},
      {"filterUType=1", {"anna"}},
      {"filterUType=2", {"bob"}},
      {"filterUType=0", {}},
      {"filterUType=4294967295", {"anna", "bob"}},
      {"filterExtension=4712", {"bob"}},
      {"filterTeam=team1", {"anna", "bob"}},
      {"filterTeam=team2", {}},
      {"filterDate=" + Today(), {"anna", "bob"}},
      {"filterDate=" + std::to_string(now), {"anna", "bob"}},
      {"filterDate=" + std::to_string(now - 7 * 86400), {}},
      {"filterUID=anna&filterTeam=team1&filterDate=" + Today(), {"anna"}},
      {"filterUID=anna%27%20OR%20%271%27%3D%271", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SortedTexts("/api/calls?" + c.query, cookie, "userID"), c.users) << c.query;
  }
  for (const char* bad : {"filterDate=2026-02-30", "filterDate=yesterday", "filterDate=2026-1-1",
                          "filterDate=-1", "filterDate=99999999999", "filterGID=4294967296",
                          "filterGID=-1", "filterGID=1e3", "filterGID=99999999999999999999999",
                          "filterUType=x", "filterUID=a&filterUID=b", "filterAID=anna"}) {
    auto res = Get(std::string("/api/calls?") + bad, cookie);
    ASSERT_TRUE(res) << bad;
    EXPECT_EQ(res->status, 400) << bad << ": " << res->body;
    EXPECT_FALSE(Parse(res->body)["error"].asString().empty()) << bad;
  }
}

TEST_F(WebApiTest, AgentStateLogFilters) {
  const std::string cookie = SignIn();
  struct Case {
    std::string query;
    std::vector<std::string> agents;
  };
  const Case cases[] = {
      {"", {"anna", "bob"}},
      {"filterAID=anna", {"anna"}},
      {"filterExtension=4712", {"bob"}},
      {"filterGID=" + std::to_string(anna_), {"anna"}},
      {"filterAID=carl", {}},
      {"filterDate=" + Today(), {"anna", "bob"}},  // accepted; the log holds today only
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SortedTexts("/api/states?" + c.query, cookie, "agentID"), c.agents) << c.query;
  }
  const Json::Value anna = Records("/api/states?filterAID=anna", cookie);
  ASSERT_EQ(anna.size(), 1u);
  EXPECT_EQ(anna[0]["agentState"].asInt(), 24);
  EXPECT_EQ(anna[0]["stateDuration"].asInt(), 120);
  EXPECT_EQ(Get("/api/states?filterUID=anna", cookie)->status, 400);
}

TEST_F(WebApiTest, RecordingLogFiltersAndStatus) {
  const std::string cookie = SignIn();
  struct Case {
    std::string query;
    size_t rows;
  };
  const Case cases[] = {
      {"", 7},
      {"filterGID=" + std::to_string(anna_), 6},
      {"filterGID=" + std::to_string(bob_), 1},
      {"filterIID=sup1", 7},
      {"filterIID=sup2", 0},
      {"filterSaveFlag=1", 1},
      {"filterSaveFlag=0", 5},  // only stopped recordings
      {"filterSaveFlag=-1", 7},
      {"filterDate=" + Today(), 6},  // running recordings are never listed under a date
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Records("/api/recordings?" + c.query, cookie).size(), c.rows) << c.query;
  }
  EXPECT_EQ(Get("/api/recordings?filterSaveFlag=2147483648", cookie)->status, 400);

  auto status = Get("/api/status", cookie);
  ASSERT_TRUE(status);
  ASSERT_EQ(status->status, 200);
  const Json::Value s = Parse(status->body);
  EXPECT_TRUE(s["connected"].asBool());
  EXPECT_EQ(s["activeRecordings"].asInt(), 1);
  EXPECT_TRUE(s["queueDepth"].isNull());
}

TEST_F(WebApiTest, AudioOnlyFromTheRecordingLogAndOnlyInsideTheAudioDirectory) {
  const std::string cookie = SignIn();
  const std::string gid = std::to_string(anna_);
  auto whole = Get("/api/audio?globalID=" + gid + "&recordID=1", cookie);
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->status, 200) << whole->body;
  EXPECT_EQ(whole->get_header_value("Content-Type"), "audio/wav");
  EXPECT_EQ(whole->body, Wave());

  httplib::Client client = Client();
  auto part = client.Get(("/api/audio?globalID=" + gid + "&recordID=1").c_str(),
                         {{"Cookie", cookie}, {"Range", "bytes=100-149"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 100-149/1044");
  EXPECT_EQ(part->body, Wave().substr(100, 50));
  auto tail = client.Get(("/api/audio?globalID=" + gid + "&recordID=1").c_str(),
                         {{"Cookie", cookie}, {"Range", "bytes=-10"}});
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->status, 206);
  EXPECT_EQ(tail->body, Wave().substr(1034));
  auto beyond = client.Get(("/api/audio?globalID=" + gid + "&recordID=1").c_str(),
                           {{"Cookie", cookie}, {"Range", "bytes=5000-6000"}});
  ASSERT_TRUE(beyond) << httplib::to_string(beyond.error());
  EXPECT_EQ(beyond->status, 416);

  struct Case {
    std::string query;
    int status;
  };
  const Case cases[] = {
      {"globalID=" + gid + "&recordID=2", 403},  // "../secret.txt"
      {"globalID=" + gid + "&recordID=3", 403},  // a link to outside
      {"globalID=" + gid + "&recordID=4", 403},  // a path elsewhere
      {"globalID=" + gid + "&recordID=5", 404},  // the file is gone
      {"globalID=" + gid + "&recordID=6", 403},  // a directory
      {"globalID=" + gid + "&recordID=99", 404},
      {"globalID=" + std::to_string(bob_) + "&recordID=1", 404},
      {"globalID=999999&recordID=1", 404},
      {"globalID=../../secret.txt&recordID=1", 400},
      {"globalID=" + gid + "%2F..%2F..&recordID=1", 400},
      {"globalID=" + gid + "&recordID=1&file=/etc/passwd", 400},
      {"globalID=" + gid, 400},
      {"globalID=0&recordID=1", 400},
      {"globalID=4294967296&recordID=1", 400},
      {"globalID=" + gid + "&recordID=1&recordID=2", 400},
      {"", 400},
  };
  for (const Case& c : cases) {
    auto res = Get("/api/audio?" + c.query, cookie);
    ASSERT_TRUE(res) << c.query;
    EXPECT_EQ(res->status, c.status) << c.query << ": " << res->body;
    EXPECT_EQ(res->body.find("SECRET"), std::string::npos) << c.query;
    EXPECT_TRUE(Parse(res->body)["error"].isString()) << c.query;
  }
  // The static files are served from their folder only.
  for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt"}) {
    auto res = Get(path, cookie);
    ASSERT_TRUE(res) << path;
    EXPECT_NE(res->status, 200) << path;
    EXPECT_EQ(res->body.find("SECRET"), std::string::npos) << path;
  }
}

TEST_F(WebApiTest, WithoutAnAudioDirectoryOptionTheServersRegistryValueCounts) {
  ServerWorld& world = *world_;
  world.setString(kSetupKey, "Audio Directory", audio_);
  WebProcess web(world, {"--users", users_});
  world.deleteValue(kSetupKey, "Audio Directory");
  httplib::Client client("127.0.0.1", web.port());
  const std::string cookie = SignIn(web.port());
  ASSERT_FALSE(cookie.empty());
  auto audio = client.Get(("/api/audio?globalID=" + std::to_string(anna_) + "&recordID=1").c_str(),
                          {{"Cookie", cookie}});
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->status, 200) << audio->body;
  EXPECT_EQ(audio->body, Wave());
}

TEST_F(WebApiTest, AnUnreachableServerIs503AndTheAnswersComeBackWithIt) {
  ServerWorld& world = *world_;
  // A second pqtal-web whose reference names a port nobody listens on.
  const std::string dead = world.path("dead.ior");
  WriteFile(dead, "corbaloc:iiop:127.0.0.1:" + std::to_string(pqtal::testing::FreeLoopbackPort()) +
                      "/nothing\n");
  WebProcess web(world, {"--users", users_, "--audio-dir", audio_, "--ior", "@" + dead,
                         "--timeout", "5"});
  httplib::Client client("127.0.0.1", web.port());
  const std::string cookie = SignIn(web.port());
  ASSERT_FALSE(cookie.empty());
  auto team = client.Get("/api/team?filterTeam=team1", {{"Cookie", cookie}});
  ASSERT_TRUE(team);
  EXPECT_EQ(team->status, 503) << team->body;
  auto status = client.Get("/api/status", {{"Cookie", cookie}});
  ASSERT_TRUE(status);
  EXPECT_FALSE(Parse(status->body)["connected"].asBool());
}

TEST_F(WebApiTest, TlsWithACertificate) {
  ServerWorld& world = *world_;
  const std::string cert = world.path("cert.pem"), key = world.path("key.pem");
  ASSERT_EQ(run({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                 "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert},
                world.env(), world.path("openssl.out")),
            0)
      << ReadFile(world.path("openssl.out"));
  WebProcess web(world, {"--users", users_, "--audio-dir", audio_, "--cert", cert, "--key", key});
  EXPECT_NE(web.output().find("https://127.0.0.1:"), std::string::npos);
  httplib::SSLClient client("127.0.0.1", web.port());
  client.enable_server_certificate_verification(false);
  auto login = client.Post("/api/login",
                           std::string("{\"user\":\"sup\",\"password\":\"") + kPassword + "\"}",
                           "application/json");
  ASSERT_TRUE(login) << httplib::to_string(login.error());
  EXPECT_EQ(login->status, 200);
  EXPECT_NE(login->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);
  const std::string cookie = login->get_header_value("Set-Cookie").substr(0, 78);
  auto team = client.Get("/api/team?filterTeam=team1", {{"Cookie", cookie}});
  ASSERT_TRUE(team);
  EXPECT_EQ(team->status, 200);
  // Plain HTTP on the TLS port gets no answer.
  httplib::Client plain("127.0.0.1", web.port());
  plain.set_read_timeout(5, 0);
  auto refused = plain.Get("/api/me");
  EXPECT_TRUE(!refused || refused->status != 200);
}

}  // namespace
}  // namespace pqtal::web
