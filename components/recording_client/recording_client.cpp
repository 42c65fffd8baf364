// libPQVoIPMonClientRec.so: the recording client library the server loads
// by name. It speaks the recorder's line protocol over TCP (see
// components/recorder/control_server.h).
//
// Where the recorder is, read at each pqvmsRecLogin:
//   1. the environment: PQVMS_RECORDER_ADDRESS ("127.0.0.1:5090", "[::1]:5090")
//      and PQVMS_TIMEOUT_MS;
//   2. otherwise a configuration file: the one named by PQVMS_CLIENT_CONFIG,
//      else PQVoIPMonClientRec.conf in the library's own directory if it
//      exists, else /etc/pqtal/PQVoIPMonClientRec.conf; lines
//      "address = HOST:PORT" and "timeout-ms = N" ('#' starts a comment);
//   3. otherwise 127.0.0.1:5090 and 2000 ms.
// The address is numeric (no name lookup: a lookup could not be bounded in
// time).
//
// Every call returns within the timeout (default two seconds), also when
// the recorder accepts and never answers, or is gone: the server calls in
// under its core lock. A request that times out closes the connection (its
// answer could arrive late and be taken for the next one's).
//
// pqvmsRecAutoRecoverConnection(x, y, enable): a non-zero third argument
// makes the library reconnect and log in again on its own when the
// connection was lost (the recorder restarted), at the next call; the first
// two are not used. Without it, a lost connection gives -2 until the next
// pqvmsRecLogin.
//
// The server's log object given to pqvmsRecSetLog is kept but not used: the
// library shares no code with the server. With PQVMS_CLIENT_DEBUG set in
// the environment, failures are written to stderr.
//
// The library keeps one connection for the process; its calls are
// serialised by a lock that is itself waited for no longer than the
// timeout.

#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "components/recorder/result_codes.h"
#include "platform/thread_annotations.h"
#include "server/request/recording_client_api.h"

#define PQVMS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using pqtal::recorder::ResultCode;
using Clock = std::chrono::steady_clock;
namespace codes = pqtal::recorder;

constexpr int kDefaultTimeoutMs = 2000;
constexpr size_t kMaxAnswer = 64 * 1024;

struct Settings {
  std::string host = "127.0.0.1";
  std::string port = "5090";
  int timeout_ms = kDefaultTimeoutMs;
};

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool SetAddress(const std::string& text, Settings* settings) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  settings->host = host;
  settings->port = text.substr(colon + 1);
  return true;
}

void SetTimeout(const std::string& text, Settings* settings) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (!text.empty() && *end == '\0' && value >= 10 && value <= 600000) {
    settings->timeout_ms = static_cast<int>(value);
  }
}

// The configuration file's path (see the top of this file).
std::string ConfigPath() {
  if (const char* config = std::getenv("PQVMS_CLIENT_CONFIG")) return config;
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&ConfigPath), &info) != 0 && info.dli_fname != nullptr) {
    std::string library = info.dli_fname;
    size_t slash = library.rfind('/');
    if (slash != std::string::npos) {
      std::string beside = library.substr(0, slash + 1) + "PQVoIPMonClientRec.conf";
      if (::access(beside.c_str(), F_OK) == 0) return beside;
    }
  }
  return "/etc/pqtal/PQVoIPMonClientRec.conf";
}

Settings ReadSettings() {
  Settings settings;
  std::ifstream in(ConfigPath());
  std::string line;
  while (in && std::getline(in, line)) {
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    if (key == "address") SetAddress(value, &settings);
    if (key == "timeout-ms") SetTimeout(value, &settings);
  }
  if (const char* address = std::getenv("PQVMS_RECORDER_ADDRESS")) SetAddress(address, &settings);
  if (const char* timeout = std::getenv("PQVMS_TIMEOUT_MS")) SetTimeout(timeout, &settings);
  return settings;
}

void Debug(const char* what, int code) {
  if (std::getenv("PQVMS_CLIENT_DEBUG") != nullptr) {
    std::fprintf(stderr, "PQVoIPMonClientRec: %s: %d %s\n", what, code, codes::ResultText(code));
  }
}

int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on `fd` until the deadline: 1 ready, 0 timed out, -1 error.
int WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, MillisecondsLeft(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n;
    return 1;
  }
}

// A lock whose wait is bounded: one holder at a time, others wait until a
// deadline. (Made of a mutex and a condition variable rather than
// std::timed_mutex, whose timed wait the thread sanitizer does not follow.)
class PQTAL_CAPABILITY("mutex") BoundedLock {
 public:
  // The analysis sees these two as taking and releasing this lock; what
  // they do inside, on the mutex below, it cannot relate to that.
  bool TryLockUntil(Clock::time_point deadline) PQTAL_TRY_ACQUIRE(true)
      PQTAL_NO_THREAD_SAFETY_ANALYSIS {
    pqtal::MutexLock lock(mu_);
    while (held_) {
      if (lock.waitUntil(free_, deadline) == std::cv_status::timeout && held_) return false;
    }
    held_ = true;
    return true;
  }
  void Unlock() PQTAL_RELEASE() PQTAL_NO_THREAD_SAFETY_ANALYSIS {
    {
      pqtal::MutexLock lock(mu_);
      held_ = false;
    }
    free_.notify_one();
  }

 private:
  pqtal::Mutex mu_;
  std::condition_variable free_;
  bool held_ PQTAL_GUARDED_BY(mu_) = false;
};

// Holds a BoundedLock taken with TryLockUntil until the end of its scope:
//
//   if (!mu_.TryLockUntil(deadline)) return codes::kBusy;
//   BoundedHold hold(mu_);
class PQTAL_SCOPED_CAPABILITY BoundedHold {
 public:
  explicit BoundedHold(BoundedLock& lock) PQTAL_REQUIRES(lock) : lock_(lock) {}
  ~BoundedHold() PQTAL_RELEASE() { lock_.Unlock(); }
  BoundedHold(const BoundedHold&) = delete;
  BoundedHold& operator=(const BoundedHold&) = delete;

 private:
  BoundedLock& lock_;
};

Clock::time_point Forever() { return Clock::now() + std::chrono::hours(24); }

class Client {
 public:
  ~Client() {
    if (!mu_.TryLockUntil(Forever())) return;
    BoundedHold hold(mu_);
    Close();
  }

  void SetAutoRecover(bool enable) {
    Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(settings_timeout_ms_.load());
    if (!mu_.TryLockUntil(deadline)) return;
    BoundedHold hold(mu_);
    auto_recover_ = enable;
  }

  int Login(const char* product) {
    Settings settings = ReadSettings();
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(settings.timeout_ms);
    if (!mu_.TryLockUntil(deadline)) return codes::kBusy;
    BoundedHold hold(mu_);
    settings_ = settings;
    product_ = product != nullptr ? product : "";
    for (char& c : product_) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    logged_in_ = true;
    Close();
    return Open(deadline);
  }

  int Logout() {
    if (!mu_.TryLockUntil(Clock::now() + std::chrono::milliseconds(settings_timeout_ms_.load()))) {
      return codes::kBusy;
    }
    BoundedHold hold(mu_);
    if (fd_ >= 0) {
      // Best effort: the recorder also notices the connection closing.
      static const char kQuit[] = "QUIT\n";
      ::send(fd_, kQuit, sizeof kQuit - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    Close();
    logged_in_ = false;
    return codes::kOk;
  }

  // Sends one request and reads its first answer line.
  int Request(const std::string& request, std::string* answer) {
    Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(settings_timeout_ms_.load());
    if (!mu_.TryLockUntil(deadline)) return codes::kBusy;
    BoundedHold hold(mu_);
    if (!logged_in_) return codes::kNotLoggedIn;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (fd_ < 0) {
        if (lost_ && !auto_recover_) return codes::kUnreachable;
        int opened = Open(deadline);
        if (opened != codes::kOk) return opened;
      }
      bool fresh = just_opened_;
      just_opened_ = false;
      int code = Exchange(request, answer, deadline);
      if (code == codes::kOk) return code;
      Close();
      lost_ = true;
      // A connection that broke (the recorder restarted) is tried once
      // more on a new one; a timeout is not.
      if (code != codes::kUnreachable || fresh || !auto_recover_) return code;
    }
    return codes::kUnreachable;
  }

 private:
  void Close() PQTAL_REQUIRES(mu_) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
  }

  int Connect(Clock::time_point deadline) PQTAL_REQUIRES(mu_) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(settings_.host.c_str(), settings_.port.c_str(), &hints, &found) != 0) {
      return codes::kUnreachable;
    }
    int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int rc = fd < 0 ? -1 : ::connect(fd, found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    if (fd < 0) return codes::kUnreachable;
    if (rc != 0) {
      if (errno != EINPROGRESS || WaitFor(fd, POLLOUT, deadline) != 1) {
        int code = errno == EINPROGRESS ? codes::kTimedOut : codes::kUnreachable;
        ::close(fd);
        return code;
      }
      int error = 0;
      socklen_t length = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        ::close(fd);
        return codes::kUnreachable;
      }
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fd_ = fd;
    return codes::kOk;
  }

  // Connects and logs in.
  int Open(Clock::time_point deadline) PQTAL_REQUIRES(mu_) {
    int code = Connect(deadline);
    if (code == codes::kOk) {
      std::string answer;
      code = Exchange("LOGIN " + product_, &answer, deadline);
    }
    if (code != codes::kOk) {
      Close();
      lost_ = true;
      Debug("cannot log in to the recorder", code);
      return code;
    }
    lost_ = false;
    just_opened_ = true;
    return codes::kOk;
  }

  // One request, one answer line: 0 with the line after "OK" (or empty),
  // the recorder's code for "ERR", or a local failure.
  int Exchange(const std::string& request, std::string* answer, Clock::time_point deadline)
      PQTAL_REQUIRES(mu_) {
    std::string line = request + "\n";
    size_t sent = 0;
    while (sent < line.size()) {
      ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        if (WaitFor(fd_, POLLOUT, deadline) != 1) return codes::kTimedOut;
      } else {
        return codes::kUnreachable;
      }
    }
    size_t end;
    while ((end = buffer_.find('\n')) == std::string::npos) {
      if (buffer_.size() > kMaxAnswer) return codes::kBadAnswer;
      int ready = WaitFor(fd_, POLLIN, deadline);
      if (ready == 0) return codes::kTimedOut;
      if (ready < 0) return codes::kUnreachable;
      char chunk[4096];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n == 0) return codes::kUnreachable;
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        return codes::kUnreachable;
      }
      buffer_.append(chunk, static_cast<size_t>(n));
    }
    std::string reply = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    if (reply == "OK" || reply.rfind("OK ", 0) == 0) {
      *answer = reply.size() > 3 ? reply.substr(3) : std::string();
      return codes::kOk;
    }
    if (reply.rfind("ERR ", 0) == 0) {
      char* after = nullptr;
      long code = std::strtol(reply.c_str() + 4, &after, 10);
      if (after != reply.c_str() + 4 && code < 0 && code >= -32768) {
        // Multi-line answers are not asked for here; keep the stream in step.
        return static_cast<int>(code);
      }
    }
    return codes::kBadAnswer;
  }

 public:
  std::atomic<int> settings_timeout_ms_{kDefaultTimeoutMs};

 private:
  BoundedLock mu_;
  int fd_ PQTAL_GUARDED_BY(mu_) = -1;
  std::string buffer_ PQTAL_GUARDED_BY(mu_);
  Settings settings_ PQTAL_GUARDED_BY(mu_);
  std::string product_ PQTAL_GUARDED_BY(mu_);
  bool logged_in_ PQTAL_GUARDED_BY(mu_) = false;
  bool auto_recover_ PQTAL_GUARDED_BY(mu_) = false;
  bool lost_ PQTAL_GUARDED_BY(mu_) = false;
  bool just_opened_ PQTAL_GUARDED_BY(mu_) = false;
};

// The library's one connection: the C interface has no handle to carry it.
// It goes when the library is unloaded or the process ends.
Client& TheClient() {
  static Client client;
  return client;
}

std::atomic<void*> g_server_log{nullptr};

bool Clean(const char* text) {
  return text != nullptr && std::strpbrk(text, "\r\n") == nullptr;
}

}  // namespace

PQVMS_EXPORT int32_t pqvmsRecSetLog(void* log) {
  g_server_log.store(log);
  return 0;
}

PQVMS_EXPORT int32_t pqvmsRecAutoRecoverConnection(int32_t, int32_t, int32_t enable) {
  TheClient().SetAutoRecover(enable != 0);
  return 0;
}

PQVMS_EXPORT int32_t pqvmsRecLogin(const char* product_name) {
  Client& client = TheClient();
  client.settings_timeout_ms_.store(ReadSettings().timeout_ms);
  int code = client.Login(product_name);
  if (code != codes::kOk) Debug("login", code);
  return code;
}

PQVMS_EXPORT int16_t pqvmsRecStart(const char* extension, const char* audio_file,
                                   uint32_t* record_id) {
  if (record_id == nullptr || !Clean(extension) || !Clean(audio_file) || extension[0] == '\0' ||
      std::strchr(extension, ' ') != nullptr) {
    return codes::kBadArgument;
  }
  std::string answer;
  int code = TheClient().Request(std::string("START ") + extension + " " + audio_file, &answer);
  if (code == codes::kOk) {
    char* end = nullptr;
    unsigned long id = std::strtoul(answer.c_str(), &end, 10);
    if (end == answer.c_str() || *end != '\0' || id > UINT32_MAX) return codes::kBadAnswer;
    *record_id = static_cast<uint32_t>(id);
  } else {
    Debug("start", code);
  }
  return static_cast<int16_t>(code);
}

PQVMS_EXPORT int16_t pqvmsRecStop(uint32_t record_id) {
  std::string answer;
  int code = TheClient().Request("STOP " + std::to_string(record_id), &answer);
  if (code != codes::kOk) Debug("stop", code);
  return static_cast<int16_t>(code);
}

PQVMS_EXPORT const char* pqvmsRecErrString(int32_t code) { return codes::ResultText(code); }

PQVMS_EXPORT int32_t pqvmsRecLogout(void) { return TheClient().Logout(); }

PQVMS_EXPORT int32_t pqvmsRecSpecialMessage(const char* message) {
  if (message == nullptr || std::strcmp(message, "PING") != 0) return codes::kUnknownCommand;
  std::string answer;
  return TheClient().Request("PING", &answer);
}
