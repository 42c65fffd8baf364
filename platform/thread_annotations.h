// Clang's thread-safety analysis: the attribute macros, and a mutex and
// scoped lock that carry them (libstdc++'s std::mutex carries none).
//
//   class Counter {
//    public:
//     void add() { pqtal::MutexLock hold(lock_); ++value_; }
//    private:
//     pqtal::Mutex lock_;
//     int value_ PQTAL_GUARDED_BY(lock_) = 0;
//   };
//
// With clang and -Wthread-safety, reading value_ without holding lock_ is a
// compile error in the builds that turn the warning into one; other
// compilers see plain code. Only locks that are not recursive by design are
// annotated: the analysis cannot follow a recursive lock taken again.

#ifndef PQTAL_PLATFORM_THREAD_ANNOTATIONS_H_
#define PQTAL_PLATFORM_THREAD_ANNOTATIONS_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define PQTAL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define PQTAL_THREAD_ANNOTATION(x)
#endif

#define PQTAL_CAPABILITY(x) PQTAL_THREAD_ANNOTATION(capability(x))
#define PQTAL_SCOPED_CAPABILITY PQTAL_THREAD_ANNOTATION(scoped_lockable)
#define PQTAL_GUARDED_BY(x) PQTAL_THREAD_ANNOTATION(guarded_by(x))
#define PQTAL_PT_GUARDED_BY(x) PQTAL_THREAD_ANNOTATION(pt_guarded_by(x))
#define PQTAL_REQUIRES(...) PQTAL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define PQTAL_EXCLUDES(...) PQTAL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define PQTAL_ACQUIRE(...) PQTAL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define PQTAL_RELEASE(...) PQTAL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define PQTAL_TRY_ACQUIRE(...) PQTAL_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define PQTAL_RETURN_CAPABILITY(x) PQTAL_THREAD_ANNOTATION(lock_returned(x))
#define PQTAL_NO_THREAD_SAFETY_ANALYSIS PQTAL_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace pqtal {

// A plain (non-recursive) mutex the analysis knows about.
class PQTAL_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() PQTAL_ACQUIRE() { mutex_.lock(); }
  void unlock() PQTAL_RELEASE() { mutex_.unlock(); }
  bool try_lock() PQTAL_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

  // For std::condition_variable, which waits on a std::unique_lock of the
  // standard mutex: see MutexLock::wait.
  std::mutex& native() PQTAL_RETURN_CAPABILITY(this) { return mutex_; }

 private:
  std::mutex mutex_;
};

// Holds a Mutex for its scope; can wait on a condition variable while
// holding it (the wait releases and re-takes it; to the analysis the scope
// holds the lock throughout). Waits go in a loop that tests the guarded
// condition itself, so that the test is checked against the lock:
//
//   pqtal::MutexLock hold(lock_);
//   while (!ready_) hold.wait(changed_);
class PQTAL_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) PQTAL_ACQUIRE(mutex) : lock_(mutex.native()) {}
  ~MutexLock() PQTAL_RELEASE() = default;
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void wait(std::condition_variable& condition) { condition.wait(lock_); }
  template <class Clock, class Duration>
  std::cv_status waitUntil(std::condition_variable& condition,
                           const std::chrono::time_point<Clock, Duration>& deadline) {
    return condition.wait_until(lock_, deadline);
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace pqtal

#endif  // PQTAL_PLATFORM_THREAD_ANNOTATIONS_H_
