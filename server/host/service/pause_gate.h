// PauseGate: how a paused service holds its worker.
//
// A thread cannot be suspended from outside on this platform, and stopping
// one at an arbitrary point could leave it holding a lock. Instead the
// worker passes through the gate at points where it holds nothing:
//
//   while (gate.WaitWhilePaused()) {
//     DoOneStepOfWork();
//   }
//
// Pause closes the gate: a worker arriving at it waits until Resume. Work
// in progress finishes its step first. Close ends the service's use of the
// worker: the gate opens for good and WaitWhilePaused returns false from
// then on, also to a worker that was waiting. Thread-safe.

#ifndef PQTAL_SERVER_HOST_SERVICE_PAUSE_GATE_H_
#define PQTAL_SERVER_HOST_SERVICE_PAUSE_GATE_H_

#include <condition_variable>

#include "platform/thread_annotations.h"

namespace BvkStd {

class PauseGate {
 public:
  PauseGate() = default;
  PauseGate(const PauseGate&) = delete;
  PauseGate& operator=(const PauseGate&) = delete;

  void Pause();
  void Resume();
  void Close();

  // Returns at once while the gate is open; waits while it is paused.
  // False once the gate is closed.
  bool WaitWhilePaused();

  bool paused() const;
  // True while a worker is held at the gate.
  bool holding() const;

 private:
  mutable pqtal::Mutex mutex_;
  std::condition_variable changed_;
  bool paused_ PQTAL_GUARDED_BY(mutex_) = false;
  bool closed_ PQTAL_GUARDED_BY(mutex_) = false;
  int waiting_ PQTAL_GUARDED_BY(mutex_) = 0;
};

}  // namespace BvkStd

#endif  // PQTAL_SERVER_HOST_SERVICE_PAUSE_GATE_H_
