// AutoResetEvent: a flag one thread waits for and another sets; a
// successful wait clears it again. Thread-safe.

#ifndef PQTAL_SERVER_HOST_SERVICE_AUTO_RESET_EVENT_H_
#define PQTAL_SERVER_HOST_SERVICE_AUTO_RESET_EVENT_H_

#include <condition_variable>
#include <mutex>

namespace BvkStd {

class AutoResetEvent {
 public:
  void Set() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      signalled_ = true;
    }
    changed_.notify_one();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return signalled_; });
    signalled_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

}  // namespace BvkStd

#endif  // PQTAL_SERVER_HOST_SERVICE_AUTO_RESET_EVENT_H_
