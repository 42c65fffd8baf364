// AutoResetEvent: a flag one thread waits for and another sets; a
// successful wait clears it again. Thread-safe.

#ifndef PQTAL_SERVER_HOST_SERVICE_AUTO_RESET_EVENT_H_
#define PQTAL_SERVER_HOST_SERVICE_AUTO_RESET_EVENT_H_

#include <condition_variable>

#include "platform/thread_annotations.h"

namespace BvkStd {

class AutoResetEvent {
 public:
  void Set() {
    {
      pqtal::MutexLock lock(mutex_);
      signalled_ = true;
    }
    changed_.notify_one();
  }
  void Wait() {
    pqtal::MutexLock lock(mutex_);
    while (!signalled_) lock.wait(changed_);
    signalled_ = false;
  }

 private:
  pqtal::Mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ PQTAL_GUARDED_BY(mutex_) = false;
};

}  // namespace BvkStd

#endif  // PQTAL_SERVER_HOST_SERVICE_AUTO_RESET_EVENT_H_
