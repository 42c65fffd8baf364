#include "server/host/service/pause_gate.h"

namespace BvkStd {

void PauseGate::Pause() {
  pqtal::MutexLock lock(mutex_);
  if (!closed_) paused_ = true;
}

void PauseGate::Resume() {
  {
    pqtal::MutexLock lock(mutex_);
    paused_ = false;
  }
  changed_.notify_all();
}

void PauseGate::Close() {
  {
    pqtal::MutexLock lock(mutex_);
    closed_ = true;
    paused_ = false;
  }
  changed_.notify_all();
}

bool PauseGate::WaitWhilePaused() {
  pqtal::MutexLock lock(mutex_);
  ++waiting_;
  while (paused_ && !closed_) lock.wait(changed_);
  --waiting_;
  return !closed_;
}

bool PauseGate::paused() const {
  pqtal::MutexLock lock(mutex_);
  return paused_;
}

bool PauseGate::holding() const {
  pqtal::MutexLock lock(mutex_);
  return waiting_ > 0 && paused_;
}

}  // namespace BvkStd
