#include "server/persistence/queue/tcp_fault_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

using pqtal::registry::UniqueFd;

namespace {

constexpr size_t kReadSize = 64 * 1024;

sockaddr_in loopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

[[noreturn]] void throwErrno(const char* what) {
  throw std::runtime_error(std::string("TcpFaultProxy: ") + what + ": " + std::strerror(errno));
}

// Small request/reply exchanges (the database protocol) must not wait for
// Nagle's algorithm on either hop.
void disableNagle(int socket) {
  const int on = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool transientError() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

// One way of a connection: bytes read from `from` wait in `pending` until
// `to` takes them. Nothing more is read from `from` while bytes are pending,
// so a slow reader slows its writer down instead of growing the buffer.
struct Direction {
  int from;
  int to;
  std::string pending;
  bool eof = false;  // `from` has no more to send

  bool wantsRead() const { return !eof && pending.empty(); }
  bool wantsWrite() const { return !pending.empty(); }
  bool done() const { return eof && pending.empty(); }

  // Passes the end of the stream on once everything before it is written.
  void forwardEofIfDrained() const {
    if (done()) shutdown(to, SHUT_WR);
  }

  // False when `to` failed.
  bool flush() {
    const ssize_t written = send(to, pending.data(), pending.size(), MSG_NOSIGNAL);
    if (written < 0) return transientError();
    pending.erase(0, static_cast<size_t>(written));
    forwardEofIfDrained();
    return true;
  }
};

}  // namespace

// The two sockets of one proxied connection and the thread pumping them.
class TcpFaultProxy::Connection {
 public:
  Connection(TcpFaultProxy& proxy, UniqueFd client, UniqueFd server)
      : client(std::move(client)),
        server(std::move(server)),
        thread([this, &proxy] {
          proxy.pump(*this);
          finished.store(true);
        }) {}
  ~Connection() { thread.join(); }

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  UniqueFd client;
  UniqueFd server;
  std::atomic<bool> finished{false};
  std::thread thread;  // last: it starts once the sockets are in place
};

TcpFaultProxy::TcpFaultProxy(int target_port, int listen_port) : target_port_(target_port) {
  listen_socket_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listen_socket_.valid()) throwErrno("socket");
  const int on = 1;
  setsockopt(listen_socket_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = loopbackAddress(listen_port);
  if (bind(listen_socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throwErrno("bind");
  }
  if (listen(listen_socket_.get(), SOMAXCONN) != 0) throwErrno("listen");
  socklen_t length = sizeof address;
  if (getsockname(listen_socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throwErrno("getsockname");
  }
  port_ = ntohs(address.sin_port);

  stop_event_.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop_event_.valid()) throwErrno("eventfd");
  accept_thread_ = std::thread(&TcpFaultProxy::acceptLoop, this);
}

TcpFaultProxy::~TcpFaultProxy() {
  const uint64_t one = 1;
  // Cannot fail short of a counter overflow: the event is written only here.
  [[maybe_unused]] const ssize_t written = write(stop_event_.get(), &one, sizeof one);
  accept_thread_.join();
  connections_.clear();  // each joins its pump, which sees the event too
}

void TcpFaultProxy::cutAfterServerSends(std::string pattern, int times) {
  pqtal::MutexLock lock(mutex_);
  pattern_ = std::move(pattern);
  cuts_left_ = times;
}

int TcpFaultProxy::cuts() const {
  pqtal::MutexLock lock(mutex_);
  return cuts_done_;
}

std::string TcpFaultProxy::postgresCommandComplete(const std::string& tag) {
  const uint32_t length = static_cast<uint32_t>(4 + tag.size() + 1);
  std::string message(1, 'C');
  for (int shift = 24; shift >= 0; shift -= 8) {
    message.push_back(static_cast<char>((length >> shift) & 0xff));
  }
  message += tag;
  message.push_back('\0');
  return message;
}

bool TcpFaultProxy::takeCut(std::string_view window) {
  pqtal::MutexLock lock(mutex_);
  if (cuts_left_ <= 0 || pattern_.empty()) return false;
  if (window.find(pattern_) == std::string_view::npos) return false;
  --cuts_left_;
  ++cuts_done_;
  return true;
}

size_t TcpFaultProxy::tailToKeep() const {
  pqtal::MutexLock lock(mutex_);
  return pattern_.empty() ? 0 : pattern_.size() - 1;
}

void TcpFaultProxy::acceptLoop() {
  for (;;) {
    pollfd watched[2] = {{stop_event_.get(), POLLIN, 0}, {listen_socket_.get(), POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[0].revents != 0) return;
    if ((watched[1].revents & POLLIN) == 0) continue;
    UniqueFd client(accept4(listen_socket_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!client.valid()) continue;  // the client gave up before we got to it

    // Finished connections are dropped here so that a long test does not
    // keep a thread object per connection it ever made.
    for (auto it = connections_.begin(); it != connections_.end();) {
      it = (*it)->finished.load() ? connections_.erase(it) : it + 1;
    }
    startConnection(std::move(client));
  }
}

void TcpFaultProxy::startConnection(UniqueFd client) {
  UniqueFd server(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!server.valid()) return;
  const sockaddr_in target = loopbackAddress(target_port_);
  // A loopback connect completes at once; when the server is not there the
  // client just sees its connection closed, as it would without the proxy.
  if (connect(server.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) return;
  const int flags = fcntl(server.get(), F_GETFL);
  if (flags < 0 || fcntl(server.get(), F_SETFL, flags | O_NONBLOCK) != 0) return;
  disableNagle(client.get());
  disableNagle(server.get());
  connections_.push_back(std::make_unique<Connection>(*this, std::move(client), std::move(server)));
}

void TcpFaultProxy::pump(Connection& connection) {
  const int client = connection.client.get();
  const int server = connection.server.get();
  Direction upstream{client, server, {}};
  Direction downstream{server, client, {}};
  std::string tail;  // end of the previous server read, for straddling patterns
  std::string read_buffer(kReadSize, '\0');

  // Reads once from `direction.from`; false when the connection must end.
  auto readInto = [&](Direction& direction) {
    const ssize_t received = recv(direction.from, read_buffer.data(), read_buffer.size(), 0);
    if (received < 0) return transientError();
    if (received == 0) {
      direction.eof = true;
      direction.forwardEofIfDrained();
      return true;
    }
    const std::string_view chunk(read_buffer.data(), static_cast<size_t>(received));
    if (&direction == &downstream) {
      std::string window = tail;
      window.append(chunk);
      if (takeCut(window)) return false;  // withhold the whole read and drop the connection
      const size_t keep = std::min(tailToKeep(), window.size());
      tail.assign(window, window.size() - keep, keep);
    }
    direction.pending.assign(chunk);
    return direction.flush();
  };

  while (!(upstream.done() && downstream.done())) {
    short client_events = 0;
    short server_events = 0;
    if (upstream.wantsRead()) client_events |= POLLIN;
    if (upstream.wantsWrite()) server_events |= POLLOUT;
    if (downstream.wantsRead()) server_events |= POLLIN;
    if (downstream.wantsWrite()) client_events |= POLLOUT;
    // A socket with nothing asked of it is left out: a hang-up on it would
    // otherwise wake every poll until the other way has drained.
    pollfd watched[3] = {{stop_event_.get(), POLLIN, 0},
                         {client_events != 0 ? client : -1, client_events, 0},
                         {server_events != 0 ? server : -1, server_events, 0}};
    if (poll(watched, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents != 0) break;

    constexpr short kWritable = POLLOUT | POLLERR | POLLHUP;
    constexpr short kReadable = POLLIN | POLLERR | POLLHUP;
    const short client_ready = watched[1].revents;
    const short server_ready = watched[2].revents;
    bool alive = true;
    if (upstream.wantsWrite() && (server_ready & kWritable)) alive = upstream.flush();
    if (alive && downstream.wantsWrite() && (client_ready & kWritable)) alive = downstream.flush();
    if (alive && upstream.wantsRead() && (client_ready & kReadable)) alive = readInto(upstream);
    if (alive && downstream.wantsRead() && (server_ready & kReadable)) alive = readInto(downstream);
    if (!alive) break;
  }
  // Closing both sides at once is what a cut needs: the client loses the
  // reply, the server loses its client.
  connection.client.Reset();
  connection.server.Reset();
}
