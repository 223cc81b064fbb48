// The tool's mutex and its scoped lock, annotated for clang's thread-safety analysis.
#pragma once

#include <mutex>

#include "host/thread_annotations.h"

namespace zhost {

// A std::mutex the analysis knows as a lock, so that what it guards can say so
// (ZARV_GUARDED_BY) and the functions that take it or need it held can say that too
// (ZARV_EXCLUDES, ZARV_REQUIRES). Not recursive.
class ZARV_CAPABILITY("mutex") Mutex {
 public:
  void lock() ZARV_ACQUIRE() { mutex_.lock(); }
  void unlock() ZARV_RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// Holds a Mutex from its construction to the end of its block. A std::condition_variable_any
// waits with it as its lock: the wait releases the mutex and holds it again before it returns.
class ZARV_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ZARV_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() ZARV_RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;
  // For the condition variable's wait only.
  void lock() ZARV_NO_THREAD_SAFETY_ANALYSIS { mutex_.lock(); }
  void unlock() ZARV_NO_THREAD_SAFETY_ANALYSIS { mutex_.unlock(); }

 private:
  Mutex& mutex_;
};

}  // namespace zhost
