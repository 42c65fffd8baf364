#include "tools/pqtal-web/sessions.h"

#include <algorithm>

#include "platform/random.h"

namespace pqtal::web {

std::string SessionStore::Create(const std::string& user) {
  std::string token = platform::RandomHex(32);
  if (token.empty()) return token;
  const Clock::time_point now = Clock::now();
  MutexLock hold(mutex_);
  DropExpired(now);
  if (sessions_.size() >= max_sessions_) {
    // The least recently used session makes room.
    auto oldest = sessions_.begin();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      if (it->second.last_use < oldest->second.last_use) oldest = it;
    }
    sessions_.erase(oldest);
  }
  sessions_[token] = Session{user, now};
  return token;
}

std::optional<std::string> SessionStore::Find(const std::string& token) {
  if (token.empty()) return std::nullopt;
  const Clock::time_point now = Clock::now();
  MutexLock hold(mutex_);
  const auto found = sessions_.find(token);
  if (found == sessions_.end()) return std::nullopt;
  if (now - found->second.last_use > idle_limit_) {
    sessions_.erase(found);
    return std::nullopt;
  }
  found->second.last_use = now;
  return found->second.user;
}

void SessionStore::Remove(const std::string& token) {
  MutexLock hold(mutex_);
  sessions_.erase(token);
}

void SessionStore::DropExpired(Clock::time_point now) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    it = now - it->second.last_use > idle_limit_ ? sessions_.erase(it) : std::next(it);
  }
}

int64_t SignInLimiter::WaitSeconds(const std::string& name) {
  const Clock::time_point now = Clock::now();
  MutexLock hold(mutex_);
  const auto found = failures_.find(name);
  if (found == failures_.end()) return 0;
  std::vector<Clock::time_point>& times = found->second;
  while (!times.empty() && now - times.front() >= window_) times.erase(times.begin());
  if (times.empty()) {
    failures_.erase(found);
    return 0;
  }
  if (static_cast<int>(times.size()) < max_failures_) return 0;
  const auto wait = std::chrono::ceil<std::chrono::seconds>(times.front() + window_ - now);
  return std::max<int64_t>(1, wait.count());
}

void SignInLimiter::Failed(const std::string& name) {
  const Clock::time_point now = Clock::now();
  MutexLock hold(mutex_);
  // Names nobody has count too, but the table stays bounded: when it grows
  // large, records whose failures have all aged out go.
  if (failures_.size() > 10000) {
    for (auto it = failures_.begin(); it != failures_.end();) {
      it = now - it->second.back() >= window_ ? failures_.erase(it) : std::next(it);
    }
  }
  std::vector<Clock::time_point>& times = failures_[name];
  times.push_back(now);
  if (static_cast<int>(times.size()) > max_failures_) times.erase(times.begin());
}

void SignInLimiter::Succeeded(const std::string& name) {
  MutexLock hold(mutex_);
  failures_.erase(name);
}

}  // namespace pqtal::web
