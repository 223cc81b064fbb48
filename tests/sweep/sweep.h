// Failure sweeps over the exported operations: one table entry per operation and case.
//
// An entry says how to seed the host for the operation, how to call it, what
// it hands to its caller and how to release that, and what the operation
// answers when an allocation or a host call fails. The sweep runner
// (sweep_test.cpp) then runs every entry
//  - once cleanly, recording the plug-in's allocations and the host calls;
//  - with the k-th allocation failing, for k = 1, 2, ... until a run sees no
//    injected failure, transient and persistent;
//  - with each recorded host call failing in turn (transient), and each
//    called function failing on every call (persistent);
//  - with each recorded host call throwing;
// and checks after every run (also when an exception passed through) that the
// status is the expected one, the outputs are as stated, the scope was ended
// with the status the operation states, every scope, context, lock,
// transaction and host mutex that was taken has been given back and nothing
// was given back that was not taken, no store handle is live, the plug-in
// holds no heap block beyond what its own lists keep, and every block the host
// handed to the plug-in has been freed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "simhost/control.h"

namespace zarvtest::sweep {

// The status the sweep injects into a failing host call; not one the plug-in makes itself.
constexpr int kInjected = -699;

// What a run made fail.
struct Fault {
  enum class Kind { kNone, kAlloc, kHost, kThrow };
  Kind kind = Kind::kNone;
  bool persistent = false;
  uint64_t allocation = 0;  // kAlloc: the failing allocation, 1-based
  std::string function;     // kHost, kThrow: the host function
  int occurrence = 0;       // its failing call, 1-based; 0 when every call fails
  std::string Describe() const;
};

// Whether the fault is a failure of the named host function.
inline bool IsHostFault(const Fault& f, const char* function) {
  return f.kind == Fault::Kind::kHost && f.function == function;
}

// One operation in one situation. A fresh object is made for every run.
class Op {
 public:
  virtual ~Op() = default;
  // After simhost::Reset(): seed the directory and any plug-in state the call needs.
  virtual void Setup() {}
  // Calls the operation once and returns its status (0 for operations without one).
  // Outputs are kept in the object for CheckOutputs and Release.
  virtual int Call() = 0;
  // Checks the outputs after a run that returned status under fault f (f.kind is
  // kNone for the clean run). Use gtest EXPECT_* macros.
  virtual void CheckOutputs(const Fault& f, int status) {}
  // Frees what the call handed over to its caller.
  virtual void Release() {}
  // Heap blocks of the plug-in that its own lists hold (queued reports,
  // registered streams), counted on those lists. Read after Setup and after the
  // run: the plug-in's live blocks must change by exactly the difference.
  virtual int64_t Retained() { return 0; }
  // Heap blocks the plug-in may hold beyond Retained() for the private index of those lists
  // (the stream registry's). When non-zero, the plug-in's live blocks after a run may exceed the
  // difference by up to this many, and after Teardown, with the lists empty, must be back to
  // what they were before Setup: an index holds no memory for an empty list.
  int64_t indexBlocks = 0;
  // Takes back plug-in state that Setup or the call created (queue, registry).
  virtual void Teardown() {}

  // The status expected after fault f, given the clean run's status; nullopt
  // when the operation reports no status of its own (only the outputs and the
  // balance are checked). The default applies the policy below.
  virtual std::optional<int> Expected(const Fault& f, int clean) const;

  // Policy of the default Expected():
  //  - a failed allocation gives allocStatus;
  //  - a failing host function listed in ignored gives the clean status;
  //  - one listed in fallback gives the value listed;
  //  - any other host failure passes through unchanged (kInjected).
  int allocStatus = -150;
  std::set<std::string> ignored;
  std::map<std::string, int> fallback;
  bool noStatus = false;   // the operation returns nothing: statuses are not compared
  bool allocates = false;  // the clean run allocates (checked, so that a blind allocator shows)

  // The status the run's last DSAClientEnd must carry, given the status the run
  // returned and the scopes it opened; nullopt: not checked. The default: the
  // returned status when endsWithStatus is set and at least ownScope scopes
  // were opened (the operation's own is the last of them), except when the end
  // itself was failed.
  virtual std::optional<int> EndStatus(const Fault& f, int status, int64_t scopesOpened) const;
  bool endsWithStatus = false;
  int64_t ownScope = 1;

  // Host functions the exception pass does not throw from for this entry, each with its reason
  // where it is set.
  std::set<std::string> notThrown;
};

struct Entry {
  std::string exportName;  // the exported name, as the export list spells it
  std::string caseName;    // the situation, unique within the export
  std::function<std::unique_ptr<Op>()> make;
};

std::vector<Entry>& Registry();

// What one run gave.
struct RunResult {
  int status = 0;
  bool threw = false;
  uint64_t allocations = 0;  // counted allocations of the plug-in
  uint64_t failed = 0;       // of which injected failures
  std::vector<simhost::Call> journal;
};

// One run of the entry under fault f: fresh host, fresh operation, the fault
// armed around the call (and the background work it starts), then every
// generic check, reported as gtest failures. clean: the clean run's status.
RunResult RunOnce(const Entry& entry, const Fault& f, std::optional<int> clean);

// Registers an entry at load time of the test binary.
struct Register {
  Register(std::string exportName, std::string caseName, std::function<std::unique_ptr<Op>()> make);
};

// Exports that deliberately have no sweep entry, with the reason (data objects).
struct Exempt {
  Exempt(std::string exportName, std::string reason);
};
std::map<std::string, std::string>& Exemptions();

}  // namespace zarvtest::sweep

#define ZARV_SWEEP_CONCAT2(a, b) a##b
#define ZARV_SWEEP_CONCAT(a, b) ZARV_SWEEP_CONCAT2(a, b)
// ZARV_SWEEP(exportName, caseName, OpType)
#define ZARV_SWEEP(exportName, caseName, OpType)                                  \
  static ::zarvtest::sweep::Register ZARV_SWEEP_CONCAT(sweepEntry_, __COUNTER__)( \
      exportName, caseName, [] { return std::unique_ptr<::zarvtest::sweep::Op>(new OpType); })
#define ZARV_SWEEP_EXEMPT(exportName, reason) \
  static ::zarvtest::sweep::Exempt ZARV_SWEEP_CONCAT(sweepExempt_, __COUNTER__)(exportName, reason)
