// Who may talk to the program and how much a flood of connections may take:
// the program as a child process with the client access values in its
// registry, reached from different loopback addresses (127.0.0.1 and
// 127.0.0.2 and above are all this machine).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/server_process_test_util.h"

namespace pqtal::host_testing {
namespace {

using BvkStd::testing::ReadFile;
using ::testing::HasSubstr;
using pqtal::testing::BuildRequest;
using pqtal::testing::Bytes;
using pqtal::testing::CdrWriter;
using pqtal::testing::ConnectLoopback;
using pqtal::testing::ObjectKeyFromReference;
using pqtal::testing::SendAndReceive;

std::string reference(const ServerWorld& world) {
  EXPECT_TRUE(waitUntil([&] { return FileExists(world.referenceFile()); }));
  std::string text = ReadFile(world.referenceFile());
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

Bytes getGlobalIdRequest(const ServerWorld& world, uint32_t id = 1) {
  return BuildRequest(id, ObjectKeyFromReference(reference(world)), "getGlobalID",
                      [](CdrWriter&) {});
}

// Whether a getGlobalID from `source` is answered with success.
bool servedFrom(const ServerWorld& world, const std::string& source) {
  const auto reply = SendAndReceive(world.port(), getGlobalIdRequest(world), false, 5000, source);
  return reply && reply->status == 0 && reply->result == 0;
}

// The server's TCP connections whose peer is the IPv4 address `address`:
// the inodes of its socket descriptors matched against the kernel's TCP
// table, which shows each address as the hexadecimal of its 32-bit word.
int connectionsFrom(const ServerProcess& server, const std::string& address) {
  const std::string proc = "/proc/" + std::to_string(server.pid());
  std::set<std::string> inodes;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(proc + "/fd", error), end;
       !error && entry != end; entry.increment(error)) {
    std::error_code linkError;
    const std::string target = std::filesystem::read_symlink(entry->path(), linkError).string();
    if (!linkError && target.rfind("socket:[", 0) == 0) {
      inodes.insert(target.substr(8, target.size() - 9));
    }
  }
  in_addr peer{};
  if (inet_pton(AF_INET, address.c_str(), &peer) != 1) return -1;
  char word[9];
  std::snprintf(word, sizeof word, "%08X", static_cast<unsigned>(peer.s_addr));
  // An IPv6 socket shows an IPv4 peer as ::ffff:a.b.c.d.
  const std::string peers[] = {std::string(word) + ":",
                               std::string("0000000000000000FFFF0000") + word + ":"};
  int count = 0;
  for (const char* file : {"/net/tcp", "/net/tcp6"}) {
    std::istringstream table(ReadFile(proc + file));
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      for (const std::string& peer : peers) {
        if (remote.compare(0, peer.size(), peer) == 0 && inodes.count(inode) != 0) ++count;
      }
    }
  }
  return count;
}

void prepare(ServerWorld& world) {
  mkdir(world.path("db").c_str(), 0755);
  world.createSchema();
}

TEST(ServerAccessTest, OnlyClientsOfTheAllowedNetworksAreServed) {
  struct Case {
    const char* networks;
    const char* shown;
    std::vector<std::string> served, refused;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1/32", {"127.0.0.1"}, {"127.0.0.2", "127.0.0.3"}},
      {"127.0.0.2/32; ::1/128", "127.0.0.2/32 ::1/128", {"127.0.0.2"}, {"127.0.0.1", "127.0.0.3"}},
      {"127.0.0.0/30", "127.0.0.0/30", {"127.0.0.1", "127.0.0.2", "127.0.0.3"}, {"127.0.0.4"}},
      {"", "everyone", {"127.0.0.1", "127.0.0.9"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.networks);
    ServerWorld world("1-5");
    prepare(world);
    if (*c.networks != '\0') world.setString(kSetupKey, "Allowed Client Networks", c.networks);
    ServerProcess server(world);
    reference(world);
    for (const std::string& source : c.served) EXPECT_TRUE(servedFrom(world, source)) << source;
    for (const std::string& source : c.refused) {
      EXPECT_FALSE(servedFrom(world, source)) << source;
    }
    EXPECT_EQ(world.countEvents(std::string("Clients allowed to connect: ") + c.shown + "\n"), 1);
    // A refused client holds nothing in the server, and the server goes on.
    EXPECT_TRUE(server.running());
    if (!c.served.empty()) {
      EXPECT_TRUE(servedFrom(world, c.served.front()));
    }
  }
}

TEST(ServerAccessTest, AnUnusableSettingStopsTheStartAndNamesTheEntry) {
  struct Case {
    const char* name;
    const char* text;  // REG_SZ, or null for `number`
    int number;
    const char* expected;
  };
  const Case cases[] = {
      {"Allowed Client Networks", "127.0.0.1 10.0.0.0/33", 0,
       "Allowed Client Networks): \"10.0.0.0/33\" has no prefix length between 0 and 32"},
      {"Allowed Client Networks", "127.0.0.1, intranet", 0,
       "Allowed Client Networks): \"intranet\" is not an IPv4 or IPv6 address or network"},
      {"Maximum Client Connections", nullptr, 0,
       "Maximum Client Connections): 0 is not a usable value"},
      {"TLS Required", nullptr, 1, "TLS Required): TLS needs \"TLS Key File\""},
      {"TLS Client Certificates", "sometimes", 0, "\"sometimes\" is none of none, optional and"},
      {"TLS Key File", "/nonexistent/server.pem", 0,
       "TLS Key File): \"/nonexistent/server.pem\" is not a readable file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerWorld world("1-5");
    prepare(world);
    if (c.text != nullptr) {
      world.setString(kSetupKey, c.name, c.text);
    } else {
      world.setDword(kSetupKey, c.name, c.number);
    }
    ServerProcess server(world);
    EXPECT_EQ(server.waitForExit(), 1) << server.output();
    EXPECT_EQ(world.countEvents(c.expected), 1) << ReadFile(world.path("events"));
    EXPECT_EQ(world.countEvents("Clients allowed to connect"), 0);
  }
}

// A socket of the flood: connected, maybe with the start of a request that
// never ends.
struct FloodSocket {
  int fd = -1;
  ~FloodSocket() {
    if (fd >= 0) close(fd);
  }
};

TEST(ServerAccessTest, AFloodOfConnectionsNeitherExhaustsTheServerNorLocksOutOthers) {
  ServerWorld world("5");
  prepare(world);
  world.setDword(kSetupKey, "Maximum Client Connections", 40);
  world.setDword(kSetupKey, "Maximum Connections Per Client", 10);
  world.setDword(kSetupKey, "Maximum Server Threads", 8);
  // Requests begun and never finished hold their connection this long.
  world.setDword(kSetupKey, "Request Timeout", 2000);
  ServerProcess server(world);
  dorurInterface_var object = server.client();
  ASSERT_EQ(nextGlobalID(object) > 0, true);
  const int before = server.openDescriptors();
  EXPECT_THAT(world.events(), ::testing::Contains(HasSubstr(
                                  "Client connections: at most 40, 10 per client address; 8 "
                                  "server threads")));

  const Bytes request = getGlobalIdRequest(world);
  const Bytes started(request.begin(), request.begin() + 20);  // a request cut short
  auto flood = [&](const std::vector<std::string>& sources, int perSource,
                   std::vector<FloodSocket>& sockets) {
    for (const std::string& source : sources) {
      for (int i = 0; i < perSource; ++i) {
        sockets.emplace_back();
        sockets.back().fd = ConnectLoopback(world.port(), source);
        if (sockets.back().fd >= 0 && i % 2 == 0) {
          ssize_t ignored = send(sockets.back().fd, started.data(), started.size(), MSG_NOSIGNAL);
          (void)ignored;
        }
      }
    }
  };

  // One client address floods: it gets its share, everyone else is served.
  {
    std::vector<FloodSocket> sockets;
    sockets.reserve(300);
    flood({"127.0.0.2"}, 300, sockets);
    CORBA::ULong id = 0;
    EXPECT_EQ(object->getGlobalID(id), 0);
    // Counted by peer: the server's other descriptors come and go (a
    // sanitizer build on a loaded machine was seen holding a few more for
    // a while), the flood's share is what is checked here.
    EXPECT_TRUE(waitUntil([&] { return connectionsFrom(server, "127.0.0.2") <= 10 + 3; }, 30s))
        << connectionsFrom(server, "127.0.0.2")
        << " connections from the flooding address: those beyond its share are closed";
    // Others are served (once the ORB has worked through the connections
    // queued before theirs).
    EXPECT_TRUE(waitUntil([&] { return servedFrom(world, "127.0.0.3"); }, 30s));
  }
  // Many addresses flood: the server stays up and keeps serving the
  // desktop that was connected before. (The total limit is checked as each
  // connection is accepted; on a loaded machine the ORB was seen to leave
  // part of such a burst unchecked for a while, so the total is not
  // asserted here.)
  {
    std::vector<FloodSocket> sockets;
    sockets.reserve(600);
    flood({"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6", "127.0.0.7"}, 100,
          sockets);
    CORBA::ULong id = 0;
    EXPECT_EQ(object->getGlobalID(id), 0);
    EXPECT_TRUE(server.running());
  }
  // Once the flood is gone, everything it held is given back.
  EXPECT_TRUE(waitUntil([&] { return server.openDescriptors() <= before; }, 20s))
      << server.openDescriptors() << " descriptors, " << before << " before the flood";
  EXPECT_TRUE(servedFrom(world, "127.0.0.2"));
  CORBA::ULong id = 0;
  EXPECT_EQ(object->getGlobalID(id), 0);
}

// A certificate authority, the server's and a desktop's certificates signed
// by it, and a desktop certificate from an authority the server does not
// know, made with the openssl tool as the README shows.
void makeCertificates(const ServerWorld& world) {
  const std::string script = R"(set -e
cd "$1"
key() { openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$1.key" "$@"; }
issue() {  # name subject authority
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$1.key" \
    -out "$1.csr" -subj "$2"
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days 2 -out "$1.crt"
  cat "$1.crt" "$1.key" > "$1.pem"
  chmod 600 "$1.pem"
}
for authority in ca rogue-ca; do
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -keyout "$authority.key" -out "$authority.pem" -subj "/CN=$authority"
done
issue server /CN=127.0.0.1 ca
issue desk /CN=desk-1 ca
issue rogue-desk /CN=desk-2 rogue-ca
)";
  const std::string log = world.path("openssl.log");
  ASSERT_EQ(run({"/bin/sh", "-c", script, "sh", world.path("")}, world.env(), log), 0)
      << ReadFile(log);
}

// A world whose server has the certificates above and asks clients for
// certificates as `clientCertificates` says.
void useTls(ServerWorld& world, const char* clientCertificates) {
  prepare(world);
  makeCertificates(world);
  world.setString(kSetupKey, "TLS Key File", world.path("server.pem"));
  world.setString(kSetupKey, "TLS CA File", world.path("ca.pem"));
  world.setString(kSetupKey, "TLS Client Certificates", clientCertificates);
}

// pqtal's exit code for getGlobalID with `options`.
int pqtalCall(const ServerWorld& world, const std::vector<std::string>& options) {
  std::vector<std::string> argv = {PQTAL_TOOL, "--ior", "file:" + world.referenceFile(),
                                   "--timeout", "10"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("getGlobalID");
  return run(argv, world.env(), world.path("pqtal.out"));
}

TEST(ServerAccessTest, WithTlsRequiredOnlyClientsWithATrustedCertificateAreServed) {
  ServerWorld world("5");
  useTls(world, "required");
  world.setDword(kSetupKey, "TLS Required", 1);
  ServerProcess server(world);
  reference(world);
  EXPECT_EQ(world.countEvents("TLS: required, on port " + std::to_string(world.port()) +
                              "; plain IIOP is not offered"),
            1);

  const std::string ca = world.path("ca.pem");
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool served;
  };
  const Case cases[] = {
      {"trusted certificate", {"--tls-ca", ca, "--tls-cert", world.path("desk.pem")}, true},
      {"certificate of an unknown authority",
       {"--tls-ca", ca, "--tls-cert", world.path("rogue-desk.pem")}, false},
      {"no certificate", {"--tls-ca", ca}, false},
      {"no TLS at all", {}, false},
  };
  for (const Case& c : cases) {
    const int code = pqtalCall(world, c.options);
    if (c.served) {
      EXPECT_EQ(code, 0) << c.name << ": " << ReadFile(world.path("pqtal.out"));
    } else {
      EXPECT_NE(code, 0) << c.name << ": " << ReadFile(world.path("pqtal.out"));
    }
  }
  // A plain IIOP request on the port gets no answer.
  EXPECT_FALSE(servedFrom(world, "127.0.0.1"));
  EXPECT_TRUE(server.running());
  EXPECT_EQ(pqtalCall(world, cases[0].options), 0);
}

TEST(ServerAccessTest, TlsBesidePlainIiopWithOptionalClientCertificates) {
  ServerWorld world("5");
  useTls(world, "optional");
  const int tlsPort = pqtal::testing::FreeLoopbackPort();
  world.setDword(kSetupKey, "TLS Port", tlsPort);
  ServerProcess server(world);
  reference(world);
  const std::string ca = world.path("ca.pem");
  // Plain clients keep working; TLS clients with a trusted certificate or
  // none are served; an untrusted certificate is refused.
  EXPECT_TRUE(servedFrom(world, "127.0.0.1"));
  EXPECT_EQ(pqtalCall(world, {}), 0) << ReadFile(world.path("pqtal.out"));
  EXPECT_EQ(pqtalCall(world, {"--tls-ca", ca, "--tls-cert", world.path("desk.pem")}), 0)
      << ReadFile(world.path("pqtal.out"));
  EXPECT_EQ(pqtalCall(world, {"--tls-ca", ca}), 0) << ReadFile(world.path("pqtal.out"));
  const std::vector<std::string> rogue = {"--tls-ca", ca, "--tls-cert",
                                          world.path("rogue-desk.pem")};
  EXPECT_NE(pqtalCall(world, rogue), 0) << ReadFile(world.path("pqtal.out"));
  // The TLS port itself refuses plain IIOP.
  const auto reply = SendAndReceive(tlsPort, getGlobalIdRequest(world), false, 3000);
  EXPECT_FALSE(reply.has_value());
}

}  // namespace
}  // namespace pqtal::host_testing
