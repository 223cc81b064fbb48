// Shared helpers of the fuzz targets: invariant checks that abort with a message.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "simhost/control.h"

// Aborts the run (libFuzzer keeps the input) when cond is false.
#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

namespace zarvfuzz {

// Every scope, context, lock and transaction the plug-in opened was closed, and
// no store handle is live.
inline void CheckBalanced() {
  simhost::Balance b = simhost::GetBalance();
  FUZZ_CHECK(b.scopesOpened == b.scopesEnded);
  FUZZ_CHECK(b.contextsCreated == b.contextsFreed);
  FUZZ_CHECK(b.locksTaken == b.locksReleased);
  FUZZ_CHECK(b.transactionsBegun == b.transactionsFinished);
  FUZZ_CHECK(b.liveHandles == 0);
}

// Quiet, journal-free host for long runs: the journal would grow without end.
inline void QuietHost() {
  simhost::SetJournalEnabled(false);
  simhost::SetLogCapture(false);
}

}  // namespace zarvfuzz
