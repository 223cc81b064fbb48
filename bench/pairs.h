// Paired measurements: one operation through the plug-in, and the same host calls made directly
// with no plug-in in between, timed in alternating batches in one benchmark named "pair/<key>"
// with the counters library_ns and baseline_ns. Benchmarks measured apart are named
// "lib/<key>" and "base/<key>"; the report sets either kind side by side.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zarvbench {

struct Pair {
  std::string key;               // "verb5_guid_to_uid"
  std::function<void()> setup;   // seeds the host; runs before each measurement, untimed
  std::function<int()> library;  // one operation through the plug-in; returns its status
  std::function<int()> direct;   // the same host calls, made directly; returns its status
  int expected = 0;              // the status both must return
  bool checkOnly = false;        // measured elsewhere; only its host calls are checked here
};

// Registers a pair; call before RegisterPairs.
void AddPair(Pair pair);

// Runs each pair once of each kind with the host's journal on, and checks that
// both return the expected status and make the same host calls in the same
// order. Prints every difference; returns the number of pairs that differ.
int CheckPairs();

// Registers the benchmark of every pair that is not only checked.
void RegisterPairs();

// The simulated host in its cheapest mode: no journal, no fault checks, no
// log capture. A reset of the host turns the journal on again.
void QuietHost();

}  // namespace zarvbench
