// A guard over a name-base transaction of the host, so that a transaction once begun is ended or
// aborted on every path, also when a host call throws through the library.
#pragma once

#include "host/host.h"

namespace zarv {

// A name-base transaction (kind 2), begun at construction; BeginStatus() is 0 when it began.
// Finish(status) commits on status 0 and aborts otherwise; one still open at destruction (an
// exception passing through) is aborted. Aborts give the host the reason -255. Lives on the
// stack of one call, inside the name-base write lock.
//
// A commit can fail: a host whose directory refuses the transaction's changes ends it undone and
// says so in EndNameBaseTransaction's result. Finish then answers that status, so that the caller
// reports the operation failed and nothing as done.
class NameBaseTransaction {
 public:
  NameBaseTransaction() : begin_(BeginNameBaseTransaction(2)) {}
  NameBaseTransaction(const NameBaseTransaction&) = delete;
  NameBaseTransaction& operator=(const NameBaseTransaction&) = delete;
  ~NameBaseTransaction() {
    if (begin_ == 0 && !finished_) AbortNameBaseTransaction(kAbortReason);
  }
  int BeginStatus() const { return begin_; }
  // Commits (status 0) or aborts. Returns 0 when the transaction committed, the commit's status
  // when the host refused it, and `status` itself when it was aborted.
  int Finish(int status) {
    finished_ = true;
    if (status == 0) return EndNameBaseTransaction();
    AbortNameBaseTransaction(kAbortReason);
    return status;
  }

 private:
  static constexpr int kAbortReason = -255;
  const int begin_;
  bool finished_ = false;
};

}  // namespace zarv
