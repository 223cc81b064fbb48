// Sweep runner: one run of a table entry under one fault, and every check made after it.
#include <gtest/gtest.h>
#include <pthread.h>

#include <sstream>

#include "simhost/control.h"
#include "simhost/control_faults.h"
#include "simhost/control_nameserv.h"
#include "support/alloc_fault.h"
#include "sweep/sweep.h"
#include "zarvns.h"

namespace zarvtest::sweep {

// Stays unchecked while the operation's own scope was not reached: with ownScope = 3, a call that
// fails after opening one scope gives 1 < 3, and the last DSAClientEnd then belongs to an earlier
// step.
std::optional<int> Op::EndStatus(const Fault& f, int status, int64_t scopesOpened) const {
  if (!endsWithStatus || scopesOpened < ownScope) return std::nullopt;
  if (f.kind == Fault::Kind::kHost && f.function == "DSAClientEnd") return std::nullopt;
  return status;
}

namespace {

// Puts a space before each name, so the text can follow a colon directly; an empty list gives an
// empty string.
std::string Joined(const std::vector<std::string>& names) {
  std::ostringstream s;
  for (const std::string& n : names) s << ' ' << n;
  return s.str();
}

// The status given to the last DSAClientEnd of the journal, if there is one.
std::optional<int> LastEndStatus(const std::vector<simhost::Call>& journal) {
  // Searches from the back because one run can end several scopes, and only the last end is
  // compared.
  for (auto it = journal.rbegin(); it != journal.rend(); ++it)
    if (it->function == "DSAClientEnd") return static_cast<int>(it->args[0]);
  return std::nullopt;
}

}  // namespace

RunResult RunOnce(const Entry& entry, const Fault& f, std::optional<int> clean) {
  SCOPED_TRACE(f.Describe());
  simhost::SetHandOutObserver(&alloc::AdoptHostBlock);
  RunResult r;
  simhost::Reset();
  simhost::ResetNameServ();
  std::unique_ptr<Op> op = entry.make();
  // Taken before Setup, unlike blocksBefore, because it is compared only after Teardown has undone
  // what Setup built as well.
  const int64_t blocksAtStart = alloc::LiveBlocks();
  op->Setup();
  // Work started by Setup must finish first, or its calls would land in the call's journal and
  // shift the baselines below.
  simhost::WaitForTasks();
  simhost::ClearJournal();
  const simhost::Balance before = simhost::GetBalance();
  const size_t unpairedBefore = simhost::UnpairedReleases().size();
  const int depthBefore = simhost::ThreadScopeDepth();
  const int64_t blocksBefore = alloc::LiveBlocks();
  const int64_t hostBlocksBefore = alloc::LiveHostBlocks();
  const int64_t retainedBefore = op->Retained();

  switch (f.kind) {
    case Fault::Kind::kNone:
      // Allocation numbers start at 1, so 0 fails none, while the run's allocations are still
      // counted for Seen().
      alloc::Arm(0, alloc::Mode::kTransient);
      break;
    case Fault::Kind::kAlloc:
      alloc::Arm(f.allocation, f.persistent ? alloc::Mode::kPersistent : alloc::Mode::kTransient);
      break;
    case Fault::Kind::kHost:
      alloc::Arm(0, alloc::Mode::kTransient);
      if (f.persistent)
        simhost::FailAlways(f.function, kInjected);
      else
        simhost::FailNth(f.function, f.occurrence, kInjected);
      break;
    case Fault::Kind::kThrow:
      alloc::Arm(0, alloc::Mode::kTransient);
      simhost::ThrowNth(f.function, f.occurrence);
      break;
  }
  try {
    r.status = op->Call();
  } catch (const simhost::HostException& e) {
    r.threw = true;
    EXPECT_EQ(f.kind, Fault::Kind::kThrow) << "unexpected host exception from " << e.function;
    EXPECT_EQ(e.function, f.function);
  }
  // Tasks started by the call must run under the same fault, so they finish before the counters
  // are read and the faults cleared.
  simhost::WaitForTasks();
  r.allocations = alloc::Seen();
  r.failed = alloc::Failed();
  alloc::Disarm();
  simhost::ClearFaults();
  r.journal = simhost::Journal();

  // An allocation number past the last allocation fails nothing: a clean run.
  const Fault seen = f.kind == Fault::Kind::kAlloc && r.failed == 0 ? Fault{} : f;
  // Read before Release, so the scope count passed to EndStatus covers the call and its tasks
  // alone.
  const simhost::Balance after = simhost::GetBalance();
  if (f.kind == Fault::Kind::kThrow) {
    EXPECT_TRUE(r.threw) << "the host's exception did not reach the caller";
  } else if (std::optional<int> want = op->Expected(seen, clean.value_or(r.status))) {
    EXPECT_EQ(r.status, *want) << "status";
  }
  if (!r.threw) {
    op->CheckOutputs(seen, r.status);
    if (auto want = op->EndStatus(seen, r.status, after.scopesOpened - before.scopesOpened)) {
      std::optional<int> ended = LastEndStatus(r.journal);
      EXPECT_TRUE(ended.has_value()) << "no DSAClientEnd";
      if (ended) {
        EXPECT_EQ(*ended, *want) << "the status the scope was ended with";
      }
    }
  }
  // Runs after an exception too, when CheckOutputs was skipped, so Release must cope with outputs
  // the call never completed.
  op->Release();

  // A second reading, since what the call handed to its caller counts as given back only after
  // Release.
  const simhost::Balance released = simhost::GetBalance();
  EXPECT_EQ(released.liveHandles, 0) << "store handles outlive the call";
  EXPECT_EQ(released.scopesOpened - before.scopesOpened, released.scopesEnded - before.scopesEnded)
      << "DSA client scopes";
  EXPECT_EQ(released.contextsCreated - before.contextsCreated,
            released.contextsFreed - before.contextsFreed)
      << "agent contexts";
  EXPECT_EQ(released.locksTaken - before.locksTaken, released.locksReleased - before.locksReleased)
      << "name-base locks";
  EXPECT_EQ(released.transactionsBegun - before.transactionsBegun,
            released.transactionsFinished - before.transactionsFinished)
      << "transactions";
  EXPECT_EQ(released.mutexesAcquired - before.mutexesAcquired,
            released.mutexesReleased - before.mutexesReleased)
      << "host mutexes";
  const std::vector<std::string> unpaired = simhost::UnpairedReleases();
  EXPECT_EQ(unpaired.size(), unpairedBefore)
      << "unpaired releases (a release without a take):" << Joined(unpaired);
  EXPECT_EQ(simhost::ThreadScopeDepth(), depthBefore) << "scopes left open on this thread";
  // Growth the plug-in's lists don't explain: live blocks going from 10 to 13 while Retained()
  // goes from 1 to 3 gives 3 - 2 = 1, one block left behind. A negative result means too many were
  // freed.
  const int64_t extra = (alloc::LiveBlocks() - blocksBefore) - (op->Retained() - retainedBefore);
  if (op->indexBlocks == 0) {
    EXPECT_EQ(extra, 0) << "heap blocks of the plug-in left behind (or freed twice)";
  } else {
    // The index can shrink as well as grow during the call, so the allowance applies in both
    // directions.
    EXPECT_GE(extra, -op->indexBlocks) << "heap blocks of the plug-in freed twice";
    EXPECT_LE(extra, op->indexBlocks) << "heap blocks of the plug-in left behind";
  }
  EXPECT_EQ(alloc::LiveHostBlocks() - hostBlocksBefore, 0)
      << "host blocks handed to the plug-in and not freed";
  // Trylock reports a held mutex instead of blocking the sweep; when it succeeds, the lock is
  // given back at once for the next run.
  if (pthread_mutex_trylock(&OpenStreamsMutex) == 0)
    pthread_mutex_unlock(&OpenStreamsMutex);
  else
    ADD_FAILURE() << "OpenStreamsMutex left held";
  // Must follow the block checks above, which rely on the lists still holding what Retained()
  // counts.
  op->Teardown();
  simhost::WaitForTasks();
  if (op->indexBlocks != 0 && !r.threw) {
    EXPECT_EQ(alloc::LiveBlocks(), blocksAtStart) << "blocks left once the lists are empty";
  }
  return r;
}

}  // namespace zarvtest::sweep
