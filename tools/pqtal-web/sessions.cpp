#include "tools/pqtal-web/sessions.h"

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

}  // namespace pqtal::web
