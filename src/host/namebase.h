// Guards over the host's name-base lock, so that a lock once taken is released on every path,
// also when a host call throws through the library.
#pragma once

#include "host/host.h"

namespace zarv {

// The name-base lock in one mode (2 read, 1 write), priority 2, for one scope. Lives on the
// stack of one call.
//
// A lock the host refused is not held: when BeginNameBaseLock fails, EndNameBaseLock is never
// called for it (neither by Release() nor at destruction). Whether the caller goes on without
// the lock is the caller's: Status() gives BeginNameBaseLock's result.
class NameBaseLock {
 public:
  explicit NameBaseLock(int mode)
      : status_(BeginNameBaseLock(mode, nullptr, nullptr, 2)), held_(status_ == 0) {}
  ~NameBaseLock() { Release(); }
  NameBaseLock(const NameBaseLock&) = delete;
  NameBaseLock& operator=(const NameBaseLock&) = delete;
  // BeginNameBaseLock's status: 0 when the lock was taken.
  int Status() const { return status_; }
  // Releases a lock that was taken and is still held; otherwise does nothing.
  void Release() {
    if (held_) EndNameBaseLock();
    held_ = false;
  }

 private:
  const int status_;
  bool held_;
};

// The read lock (mode 2), under the rule above.
class NameBaseReadLock : public NameBaseLock {
 public:
  NameBaseReadLock() : NameBaseLock(2) {}
};

// The write lock (mode 1), under the rule above.
class NameBaseWriteLock : public NameBaseLock {
 public:
  NameBaseWriteLock() : NameBaseLock(1) {}
};

}  // namespace zarv
