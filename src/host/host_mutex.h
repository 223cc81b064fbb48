// A guard over a host mutex, so that a mutex once acquired is released on every path, also when a
// host call throws through the library.
#pragma once

#include "host/host.h"
#include "host/thread_annotations.h"

namespace zarv {

// Holds the host mutex behind a handle (Rix_MutexAcquire at construction, Rix_MutexRelease at
// destruction; their results are not examined). `name` is the lock as the thread-safety analysis
// knows it. Lives on the stack of one call.
class ZARV_SCOPED_CAPABILITY HostMutexLock {
 public:
  HostMutexLock(RixMutex mutex, const LockName& name) ZARV_ACQUIRE(name) : mutex_(mutex) {
    Rix_MutexAcquire(mutex_);
  }
  HostMutexLock(const HostMutexLock&) = delete;
  HostMutexLock& operator=(const HostMutexLock&) = delete;
  ~HostMutexLock() ZARV_RELEASE() {
    if (mutex_ != nullptr) Rix_MutexRelease(mutex_);
  }
  // Destroys the mutex while it is held (the host accepts that); nothing is released afterwards.
  // When Rix_MutexDestroy throws, the mutex is taken as not destroyed and is released.
  void DestroyHeld(RixMutex* handle) ZARV_RELEASE() {
    Rix_MutexDestroy(handle);
    mutex_ = nullptr;
  }

 private:
  RixMutex mutex_;
};

}  // namespace zarv
