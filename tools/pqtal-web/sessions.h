// Signed-in sessions of pqtal-web: a random token (the session cookie's
// value) per sign-in, valid for a fixed time after its last use and
// forgotten at sign-out or restart.

#ifndef PQTAL_TOOLS_PQTAL_WEB_SESSIONS_H_
#define PQTAL_TOOLS_PQTAL_WEB_SESSIONS_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/thread_annotations.h"

namespace pqtal::web {

class SessionStore {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SessionStore(std::chrono::seconds idle_limit, size_t max_sessions = 10000)
      : idle_limit_(idle_limit), max_sessions_(max_sessions) {}

  // A new session of `user`: its token (64 hex characters), or empty when
  // no random bytes could be had.
  std::string Create(const std::string& user);

  // The user of a live session, renewing it; nothing for an unknown or
  // expired token.
  std::optional<std::string> Find(const std::string& token);

  void Remove(const std::string& token);

 private:
  struct Session {
    std::string user;
    Clock::time_point last_use;
  };
  void DropExpired(Clock::time_point now) PQTAL_REQUIRES(mutex_);

  const std::chrono::seconds idle_limit_;
  const size_t max_sessions_;
  Mutex mutex_;
  std::map<std::string, Session> sessions_ PQTAL_GUARDED_BY(mutex_);
};

// Failed sign-ins per user name: after `max_failures` within `window`, the
// name is refused until the oldest of them is older than the window, which
// slows password guessing far below what the hash alone allows. A
// successful sign-in clears the name's record.
class SignInLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  SignInLimiter(int max_failures, std::chrono::seconds window)
      : max_failures_(max_failures), window_(window) {}

  // Zero when `name` may try now, else the seconds to wait.
  int64_t WaitSeconds(const std::string& name);
  void Failed(const std::string& name);
  void Succeeded(const std::string& name);

 private:
  const int max_failures_;
  const std::chrono::seconds window_;
  Mutex mutex_;
  std::map<std::string, std::vector<Clock::time_point>> failures_ PQTAL_GUARDED_BY(mutex_);
};

}  // namespace pqtal::web

#endif  // PQTAL_TOOLS_PQTAL_WEB_SESSIONS_H_
