#include "components/recorder/control_server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "components/recorder/result_codes.h"

namespace pqtal::recorder {
namespace {

constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxConnections = 64;

std::string Error(int code) {
  return "ERR " + std::to_string(code) + " " + ResultText(code);
}

bool ParseId(const std::string& text, uint32_t* id) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return false;
  *id = static_cast<uint32_t>(value);
  return true;
}

void SendAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

bool SplitHostPort(const std::string& text, std::string* host, uint16_t* port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string h = text.substr(0, colon), p = text.substr(colon + 1);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  uint32_t value = 0;
  if (!ParseId(p, &value) || value > 65535) return false;
  *host = h;
  *port = static_cast<uint16_t>(value);
  return true;
}

std::string AnswerRequest(Recorder& recorder, const std::string& line, bool* logged_in,
                          bool* close_after) {
  size_t space = line.find(' ');
  std::string command = line.substr(0, space);
  std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
  if (command == "PING") return "OK";
  if (command == "QUIT") {
    *close_after = true;
    return "OK";
  }
  if (command == "LOGIN") {
    *logged_in = true;
    return "OK";
  }
  if (command != "START" && command != "STOP" && command != "STATUS") {
    return Error(kUnknownCommand);
  }
  if (!*logged_in) return Error(kNotLoggedIn);
  if (command == "START") {
    size_t gap = rest.find(' ');
    if (gap == std::string::npos) return Error(kBadArgument);
    uint32_t id = 0;
    int code = recorder.Start(rest.substr(0, gap), rest.substr(gap + 1), &id);
    return code == kOk ? "OK " + std::to_string(id) : Error(code);
  }
  if (command == "STOP") {
    uint32_t id = 0;
    if (!ParseId(rest, &id)) return Error(kBadArgument);
    int code = recorder.Stop(id);
    return code == kOk ? "OK" : Error(code);
  }
  std::vector<RecordingStatus> list = recorder.Recordings();
  RecorderStats stats = recorder.Stats();
  std::string answer = "OK " + std::to_string(list.size()) + " " + std::to_string(stats.calls) +
                       " " + std::to_string(stats.packets);
  for (const RecordingStatus& r : list) {
    answer += "\nREC " + std::to_string(r.id) + " " + r.extension + " " +
              std::to_string(r.frames) + " " + r.path;
  }
  return answer;
}

std::unique_ptr<ControlServer> ControlServer::Start(const std::string& address,
                                                    Recorder& recorder, std::string* error) {
  std::string host;
  uint16_t port = 0;
  if (!SplitHostPort(address, &host, &port)) {
    *error = "not a host:port address: " + address;
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    *error = "cannot resolve " + host + ": " + gai_strerror(rc);
    return nullptr;
  }
  int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (fd < 0 || ::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 16) != 0) {
    *error = "cannot listen on " + address + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    ::freeaddrinfo(found);
    return nullptr;
  }
  ::freeaddrinfo(found);
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  uint16_t bound_port = bound.ss_family == AF_INET6
                            ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                            : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  int wake = ::eventfd(0, EFD_CLOEXEC);
  if (wake < 0) {
    *error = std::string("eventfd: ") + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<ControlServer>(new ControlServer(fd, wake, bound_port, recorder));
}

ControlServer::ControlServer(int listen_fd, int wake_fd, uint16_t port, Recorder& recorder)
    : listen_fd_(listen_fd), wake_fd_(wake_fd), port_(port), recorder_(recorder) {
  thread_ = std::thread([this] { Serve(); });
}

ControlServer::~ControlServer() {
  uint64_t one = 1;
  if (::write(wake_fd_, &one, sizeof one) < 0) {
    // The thread also ends when the descriptors close below; nothing to do.
  }
  thread_.join();
  ::close(listen_fd_);
  ::close(wake_fd_);
}

void ControlServer::Serve() {
  struct Connection {
    int fd;
    std::string buffer;
    bool logged_in = false;
  };
  std::vector<Connection> connections;
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({wake_fd_, POLLIN, 0});
    fds.push_back({listen_fd_, POLLIN, 0});
    for (const Connection& c : connections) fds.push_back({c.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) break;
    std::vector<Connection> kept;
    for (size_t i = 0; i < connections.size(); ++i) {
      Connection& c = connections[i];
      bool close_it = false;
      if (fds[i + 2].revents != 0) {
        char chunk[4096];
        ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
          close_it = n == 0 || (errno != EINTR && errno != EAGAIN);
        } else {
          c.buffer.append(chunk, static_cast<size_t>(n));
          size_t end;
          while (!close_it && (end = c.buffer.find('\n')) != std::string::npos) {
            std::string line = c.buffer.substr(0, end);
            c.buffer.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            SendAll(c.fd, AnswerRequest(recorder_, line, &c.logged_in, &close_it) + "\n");
          }
          if (!close_it && c.buffer.size() > kMaxLine) {
            SendAll(c.fd, Error(kUnknownCommand) + "\n");
            close_it = true;
          }
        }
      }
      if (close_it) {
        ::close(c.fd);
      } else {
        kept.push_back(std::move(c));
      }
    }
    connections = std::move(kept);
    if (fds[1].revents & POLLIN) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        if (connections.size() >= kMaxConnections) {
          ::close(fd);
        } else {
          timeval timeout{1, 0};  // a client that does not read its answers
          ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
          int one = 1;
          ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          connections.push_back(Connection{fd, std::string()});
        }
      }
    }
  }
  for (const Connection& c : connections) ::close(c.fd);
}

}  // namespace pqtal::recorder
