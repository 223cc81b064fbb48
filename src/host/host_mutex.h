// A guard over a host mutex, so that a mutex once acquired is released on every path, also when a
// host call throws through the library.
#pragma once

#include "host/host.h"
#include "host/thread_annotations.h"

namespace zarv {

// Takes the host mutex behind a handle (Rix_MutexAcquire at construction) and, when the host gave
// it, releases it at destruction (Rix_MutexRelease, whose result is not examined). A refused
// acquire is never followed by a release: the caller checks Status() first and, when it is not 0,
// touches nothing the mutex guards and fails with that status. `name` is the lock as the
// thread-safety analysis knows it. Lives on the stack of one call.
class ZARV_SCOPED_CAPABILITY HostMutexLock {
 public:
  HostMutexLock(RixMutex mutex, const LockName& name) ZARV_ACQUIRE(name)
      : mutex_(mutex), status_(Rix_MutexAcquire(mutex)) {}
  HostMutexLock(const HostMutexLock&) = delete;
  HostMutexLock& operator=(const HostMutexLock&) = delete;
  ~HostMutexLock() ZARV_RELEASE() {
    if (mutex_ != nullptr && status_ == 0) Rix_MutexRelease(mutex_);
  }
  // Rix_MutexAcquire's status: 0 when the mutex is held.
  int Status() const { return status_; }
  // Destroys the mutex while it is held (the host accepts that); nothing is released afterwards.
  // When Rix_MutexDestroy throws, the mutex is taken as not destroyed and is released.
  void DestroyHeld(RixMutex* handle) ZARV_RELEASE() {
    Rix_MutexDestroy(handle);
    mutex_ = nullptr;
  }

 private:
  RixMutex mutex_;
  int status_;
};

}  // namespace zarv
