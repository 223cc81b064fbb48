// Small guards over the host's DSA client scope, name-base lock and transaction, so that each is
// closed on every path, also when a host call throws through the library.
#pragma once

#include "host/host.h"
#include "host/namebase.h"
#include "host/scope.h"

namespace zarv::nameserv {

using zarv::ClientScope;
using zarv::HostScope;
using zarv::kAllOnes32;

// The name-base write lock (host/namebase.h); the timestamp updates go on whatever its status.
using zarv::NameBaseWriteLock;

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
