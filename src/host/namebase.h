// A guard over the host's name-base read lock, so that a lock once taken is released on every
// path, also when a host call throws through the library.
#pragma once

#include "host/host.h"

namespace zarv {

// The name-base read lock (mode 2, priority 2) for one scope; released at destruction, and
// only when it was taken. Lives on the stack of one call.
class NameBaseReadLock {
 public:
  NameBaseReadLock() : status_(BeginNameBaseLock(2, nullptr, nullptr, 2)) {}
  ~NameBaseReadLock() {
    if (status_ == 0) EndNameBaseLock();
  }
  NameBaseReadLock(const NameBaseReadLock&) = delete;
  NameBaseReadLock& operator=(const NameBaseReadLock&) = delete;
  // BeginNameBaseLock's status: 0 when the lock is held.
  int Status() const { return status_; }

 private:
  const int status_;
};

}  // namespace zarv
