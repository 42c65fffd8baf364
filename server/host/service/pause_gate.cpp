#include "server/host/service/pause_gate.h"

namespace BvkStd {

void PauseGate::Pause() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!closed_) paused_ = true;
}

void PauseGate::Resume() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = false;
  }
  changed_.notify_all();
}

void PauseGate::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    paused_ = false;
  }
  changed_.notify_all();
}

bool PauseGate::WaitWhilePaused() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++waiting_;
  changed_.wait(lock, [this] { return !paused_ || closed_; });
  --waiting_;
  return !closed_;
}

bool PauseGate::paused() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return paused_;
}

bool PauseGate::holding() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_ > 0 && paused_;
}

}  // namespace BvkStd
