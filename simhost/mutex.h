// The simulated host's mutex and its scoped lock, annotated for clang's thread-safety analysis.
#pragma once

#include <mutex>

#include "host/thread_annotations.h"

namespace simhost::detail {

// A std::mutex the analysis knows as a lock, so that what it guards can say so (ZARV_GUARDED_BY).
class ZARV_CAPABILITY("mutex") Mutex {
 public:
  void lock() ZARV_ACQUIRE() { mutex_.lock(); }
  void unlock() ZARV_RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// Holds a Mutex for one block. Waits of a std::condition_variable_any take it as their lock.
class ZARV_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ZARV_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() ZARV_RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;
  // For the condition variable's wait, which releases and retakes the lock around the wait.
  void lock() ZARV_NO_THREAD_SAFETY_ANALYSIS { mutex_.lock(); }
  void unlock() ZARV_NO_THREAD_SAFETY_ANALYSIS { mutex_.unlock(); }

 private:
  Mutex& mutex_;
};

}  // namespace simhost::detail
