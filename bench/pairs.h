// Paired measurements: one operation through the plug-in, and the same host calls made directly
// with no plug-in in between, timed in alternating batches in one benchmark named "pair/<key>"
// with the counters library_ns and baseline_ns. Benchmarks measured apart are named
// "lib/<key>" and "base/<key>"; the report sets either kind side by side.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace zarvbench {

struct Pair {
  std::string key;                         // "verb5_guid_to_uid"
  std::function<void()> setup;             // seeds the host; runs before each measurement, untimed
  std::function<int()> library;            // one operation through the plug-in; returns its status
  std::function<int()> direct;             // the same host calls, made directly; returns its status
  std::function<void()> teardown = [] {};  // undoes what setup did beyond the host, untimed
  int expected = 0;                        // the status both must return
  bool checkOnly = false;  // measured elsewhere; only its host calls are checked here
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

// Times two sides of one measurement in alternating batches inside one benchmark, so that
// whatever else the machine does weighs on both alike, and reports the time of one operation of
// each side in the counters library_ns and baseline_ns. A side is a callable returning true on
// success; one call does `opsPerCall` operations and a batch is `batch` calls. `prepare(library)`
// runs untimed before each batch of that side. The order of the sides changes every iteration.
// No preparation: the benchmark's own clock then runs on through both sides.
struct NoPrepare {
  void operator()(bool) const {}
};
// No floor: two sides only.
struct NoFloor {
  bool operator()() const { return true; }
};

// As Alternate below, with a third side, the floor (the host's calls with one lock and unlock of
// the registry's mutex each), reported in floor_ns; `prepare(false)` runs before its batches too.
template <typename Library, typename Baseline, typename Floor, typename Prepare>
void AlternateWithFloor(benchmark::State& state, int batch, double opsPerCall, Library&& library,
                        Baseline&& baseline, Floor&& floor, Prepare&& prepare) {
  constexpr bool kFloor = !std::is_same_v<std::decay_t<Floor>, NoFloor>;
  constexpr int kSides = kFloor ? 3 : 2;
  double ns[3] = {0, 0, 0};
  int first = 0;
  // One side's batch, timed; false on a failure.
  auto run = [&](int side, auto&& operation) {
    if constexpr (!std::is_same_v<std::decay_t<Prepare>, NoPrepare>) {
      state.PauseTiming();
      prepare(side == 0);
      state.ResumeTiming();
    }
    bool ok = true;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < batch; ++i) ok &= operation();
    auto took = std::chrono::steady_clock::now() - start;
    ns[side] += std::chrono::duration<double, std::nano>(took).count();
    return ok;
  };
  for (auto _ : state) {
    for (int k = 0; k < kSides; ++k) {
      const int side = (first + k) % kSides;
      const bool ok = side == 0 ? run(0, library) : side == 1 ? run(1, baseline) : run(2, floor);
      if (!ok) {
        state.SkipWithError("unexpected status");
        return;
      }
    }
    first = (first + 1) % kSides;
  }
  const double ops = static_cast<double>(state.iterations()) * batch * opsPerCall;
  state.counters["library_ns"] = ns[0] / ops;
  state.counters["baseline_ns"] = ns[1] / ops;
  if (kFloor) state.counters["floor_ns"] = ns[2] / ops;
}

template <typename Library, typename Baseline, typename Prepare>
void Alternate(benchmark::State& state, int batch, double opsPerCall, Library&& library,
               Baseline&& baseline, Prepare&& prepare) {
  AlternateWithFloor(state, batch, opsPerCall, library, baseline, NoFloor{}, prepare);
}

template <typename Library, typename Baseline>
void Alternate(benchmark::State& state, int batch, double opsPerCall, Library&& library,
               Baseline&& baseline) {
  Alternate(state, batch, opsPerCall, library, baseline, NoPrepare{});
}

}  // namespace zarvbench
