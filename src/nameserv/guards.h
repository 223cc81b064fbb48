// Small guards over the host's DSA client scope, name-base lock and transaction, so that each is
// closed on every path, also when a host call throws through the library.
#pragma once

#include "host/host.h"

namespace zarv::nameserv {

// Both further arguments of DSAClientEnd: the 32-bit all-ones value widened without sign.
inline constexpr uint64_t kAllOnes32 = 0xFFFFFFFFu;

// A DSA client scope on one connection and task. Started() tells whether it opened; End() closes
// it with a status and returns the host's result. A scope still open at destruction (an
// exception passing through) is ended with ERR_INVALID_REQUEST.
class ClientScope {
 public:
  ClientScope(int mode, int connection, int task)
      : start_(DSAClientStart(mode, connection, task, 0, &threadData_)) {}
  ClientScope(const ClientScope&) = delete;
  ClientScope& operator=(const ClientScope&) = delete;
  ~ClientScope() {
    if (start_ == 0 && !ended_) DSAClientEnd(ERR_INVALID_REQUEST, kAllOnes32, kAllOnes32);
  }
  // DSAClientStart's status: 0 when the scope is open.
  int StartStatus() const { return start_; }
  bool Started() const { return start_ == 0; }
  int End(int status) {
    ended_ = true;
    return DSAClientEnd(status, kAllOnes32, kAllOnes32);
  }

 private:
  THREADDATA threadData_;
  int start_;
  bool ended_ = false;
};

// A scope on the host's own directory connection and task (asked for in that order: the braces
// sequence the calls).
class HostScope : public ClientScope {
 public:
  explicit HostScope(int mode) : ClientScope{mode, CTDSConnID(), CTDSTaskID()} {}
};

// The name-base lock in write mode, priority 2; its result is not examined.
class NameBaseWriteLock {
 public:
  NameBaseWriteLock() { BeginNameBaseLock(1, nullptr, nullptr, 2); }
  NameBaseWriteLock(const NameBaseWriteLock&) = delete;
  NameBaseWriteLock& operator=(const NameBaseWriteLock&) = delete;
  ~NameBaseWriteLock() { Release(); }
  void Release() {
    if (held_) EndNameBaseLock();
    held_ = false;
  }

 private:
  bool held_ = true;
};

// A name-base transaction; Begun() tells whether it began. One still open at destruction (an
// exception passing through) is aborted.
class NameBaseTransaction {
 public:
  NameBaseTransaction() : begin_(BeginNameBaseTransaction(2)) {}
  NameBaseTransaction(const NameBaseTransaction&) = delete;
  NameBaseTransaction& operator=(const NameBaseTransaction&) = delete;
  ~NameBaseTransaction() {
    if (begin_ == 0 && !finished_) AbortNameBaseTransaction(kAbortReason);
  }
  int BeginStatus() const { return begin_; }
  // Commits on status 0, aborts otherwise; returns whether it committed.
  bool Finish(int status) {
    finished_ = true;
    if (status == 0) {
      EndNameBaseTransaction();
      return true;
    }
    AbortNameBaseTransaction(kAbortReason);
    return false;
  }

 private:
  static constexpr int kAbortReason = -255;
  int begin_;
  bool finished_ = false;
};

}  // namespace zarv::nameserv
