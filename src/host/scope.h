// A guard over the host's DSA client scope, so that a scope once opened is ended on every
// path, also when a host call throws through the library.
#pragma once

#include "host/host.h"

namespace zarv {

// Both further arguments of DSAClientEnd: the 32-bit all-ones value widened without sign.
inline constexpr uint64_t kAllOnes32 = 0xFFFFFFFFu;

// A DSA client scope on one connection and task, opened at construction. Started() tells
// whether it opened; End() closes it with a status and returns the host's result. A scope
// still open at destruction (an exception passing through) is ended with ERR_INVALID_REQUEST.
// Lives on the stack of one call; not shared between threads.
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

// A scope on the host's own directory connection and task, asked for in that order (the
// braces sequence the two calls).
class HostScope : public ClientScope {
 public:
  explicit HostScope(int mode) : ClientScope{mode, CTDSConnID(), CTDSTaskID()} {}
};

}  // namespace zarv
