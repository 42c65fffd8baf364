#include "server/persistence/queue/tcp_fault_proxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using pqtal::registry::UniqueFd;

namespace {

// Every blocking call in these tests gives up after this long, so that a
// proxy that fails to pass or cut a connection fails the test instead of
// hanging it.
void limitWaits(int socket) {
  timeval limit{};
  limit.tv_sec = 5;
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

UniqueFd connectTo(int port) {
  UniqueFd socket_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = loopback(port);
  if (connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "connect to " << port << ": " << std::strerror(errno);
  }
  limitWaits(socket_fd.get());
  return socket_fd;
}

bool sendAll(int socket, const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// What a peer read before its connection ended, and whether it ended (by
// EOF or a reset) rather than by running out of patience.
struct Received {
  std::string bytes;
  bool ended = false;
};

Received readUntilEnd(int socket) {
  Received received;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = recv(socket, buffer, sizeof buffer, 0);
    if (n > 0) {
      received.bytes.append(buffer, static_cast<size_t>(n));
      continue;
    }
    received.ended = n == 0 || errno == ECONNRESET;
    return received;
  }
}

// A loopback server that serves its connections one after the other, each
// with `serve`, on a thread of its own.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::function<void(int socket)> serve)
      : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), serve_(std::move(serve)) {
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_.get(), 8) != 0 ||
        getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("test server cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        UniqueFd connection(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) return;  // shut down by the destructor
        limitWaits(connection.get());
        serve_(connection.get());
      }
    });
  }
  ~ScriptedServer() {
    shutdown(listener_.get(), SHUT_RDWR);  // wakes the blocked accept
    thread_.join();
  }

  int port() const { return port_; }

 private:
  UniqueFd listener_;
  std::function<void(int)> serve_;
  int port_ = 0;
  std::thread thread_;
};

// How each served connection ended, as the server saw it.
class ServerEnds {
 public:
  void record(bool ended) {
    std::lock_guard<std::mutex> lock(mutex_);
    ends_.push_back(ended);
    changed_.notify_all();
  }
  // The outcomes once `count` connections are done (fewer on a timeout).
  std::vector<bool> waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return ends_.size() >= count; });
    return ends_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> ends_;
};

const std::string kCommit = TcpFaultProxy::postgresCommandComplete("COMMIT");

TEST(TcpFaultProxyTest, BuildsThePostgresCommandCompleteMessage) {
  EXPECT_EQ(kCommit, std::string("C\0\0\0\x0b" "COMMIT\0", 12));
}

TEST(TcpFaultProxyTest, PassesLargeTransfersBothWaysUnchanged) {
  ServerEnds server_ends;
  ScriptedServer echo([&](int socket) {
    char buffer[4096];
    ssize_t n;
    while ((n = recv(socket, buffer, sizeof buffer, 0)) > 0) {
      if (!sendAll(socket, std::string(buffer, static_cast<size_t>(n)))) break;
    }
    server_ends.record(n == 0);
    shutdown(socket, SHUT_WR);
  });
  UniqueFd open_client;  // still connected when the proxy goes away
  TcpFaultProxy proxy(echo.port());
  EXPECT_THROW(TcpFaultProxy(echo.port(), proxy.port()), std::runtime_error);
  // Armed, but the pattern never occurs: the search must not disturb the data.
  proxy.cutAfterServerSends(kCommit);

  std::string sent(16 << 20, '\0');
  std::mt19937 random(7);
  for (char& byte : sent) byte = static_cast<char>(random());

  UniqueFd client = connectTo(proxy.port());
  // The client starts reading only after a while and 16 MiB is more than
  // the kernel buffers on the way hold: the proxy must cope with partial
  // writes and stop reading while a write is pending.
  std::thread writer([&] {
    EXPECT_TRUE(sendAll(client.get(), sent));
    shutdown(client.get(), SHUT_WR);  // the end of the stream passes through too
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const Received echoed = readUntilEnd(client.get());
  writer.join();
  EXPECT_TRUE(echoed.ended);
  EXPECT_EQ(echoed.bytes.size(), sent.size());
  EXPECT_TRUE(echoed.bytes == sent);
  EXPECT_EQ(server_ends.waitFor(1), std::vector<bool>{true});
  EXPECT_EQ(proxy.cuts(), 0);

  // The proxy's destructor has to wake a pump that is waiting on this one.
  open_client = connectTo(proxy.port());
  ASSERT_TRUE(sendAll(open_client.get(), "x"));
  char echoed_byte = 0;
  EXPECT_EQ(recv(open_client.get(), &echoed_byte, 1, 0), 1);
}

// The server answers a one-byte request with `writes`, a short pause between
// them, then ends its side and waits for the client to go.
struct CutCase {
  const char* name;
  std::vector<std::string> writes;
  std::string reaches_cut_client;  // what the first client gets before the cut
};

void PrintTo(const CutCase& test_case, std::ostream* out) { *out << test_case.name; }

class TcpFaultProxyCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(TcpFaultProxyCutTest, CutsOnlyTheConnectionThatCarriesThePattern) {
  const CutCase& test_case = GetParam();
  ServerEnds server_ends;
  ScriptedServer server([&](int socket) {
    char request;
    if (recv(socket, &request, 1, 0) != 1) return server_ends.record(false);
    for (size_t i = 0; i < test_case.writes.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      sendAll(socket, test_case.writes[i]);  // fails once the proxy has cut
    }
    shutdown(socket, SHUT_WR);
    server_ends.record(readUntilEnd(socket).ended);
  });
  TcpFaultProxy proxy(server.port());
  proxy.cutAfterServerSends(kCommit);

  {
    UniqueFd client = connectTo(proxy.port());
    ASSERT_TRUE(sendAll(client.get(), "q"));
    const Received received = readUntilEnd(client.get());
    EXPECT_TRUE(received.ended);
    EXPECT_EQ(received.bytes, test_case.reaches_cut_client);
    // The client is still connected: the server saw the proxy leave.
    EXPECT_EQ(server_ends.waitFor(1), std::vector<bool>{true});
    EXPECT_EQ(proxy.cuts(), 1);
  }

  std::string whole_reply;
  for (const std::string& write : test_case.writes) whole_reply += write;
  UniqueFd client = connectTo(proxy.port());
  ASSERT_TRUE(sendAll(client.get(), "q"));
  const Received received = readUntilEnd(client.get());
  EXPECT_TRUE(received.ended);
  EXPECT_EQ(received.bytes, whole_reply);
  client.Reset();
  EXPECT_EQ(server_ends.waitFor(2), (std::vector<bool>{true, true}));
  EXPECT_EQ(proxy.cuts(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, TcpFaultProxyCutTest,
    ::testing::Values(
        // The bytes before the pattern in the same read are withheld too.
        CutCase{"InOneWrite", {"row data|" + kCommit + "ready"}, ""},
        CutCase{"AfterAnEarlierReply", {"first reply|", "Z" + kCommit}, "first reply|"},
        CutCase{"SplitAcrossTwoWrites",
                {"head|" + kCommit.substr(0, 5), kCommit.substr(5) + "|tail"},
                "head|" + kCommit.substr(0, 5)}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace
