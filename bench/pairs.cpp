// The pair registry, the check that a baseline makes the plug-in's host calls, and the main of
// the suite.
#include "pairs.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "simhost/control.h"

namespace zarvbench {

namespace {

std::vector<Pair>& Pairs() {
  static std::vector<Pair> pairs;
  return pairs;
}

std::vector<std::string> HostCalls() {
  std::vector<std::string> names;
  for (const simhost::Call& c : simhost::Journal()) names.push_back(c.function);
  return names;
}

std::string Join(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

// Both sides of a pair in one benchmark, in alternating batches of 32 operations.
void Run(benchmark::State& state, const Pair* pair) {
  pair->setup();
  QuietHost();
  Alternate(
      state, 32, 1, [pair] { return pair->library() == pair->expected; },
      [pair] { return pair->direct() == pair->expected; });
  pair->teardown();
}

}  // namespace

void QuietHost() {
  simhost::SetJournalEnabled(false);
  simhost::SetLogCapture(false);
}

void AddPair(Pair pair) {
  Pairs().push_back(std::move(pair));
}

int CheckPairs() {
  int bad = 0;
  for (const Pair& p : Pairs()) {
    std::vector<std::string> calls[2];
    int status[2];
    for (int kind = 0; kind < 2; ++kind) {
      p.setup();
      simhost::SetJournalEnabled(true);
      simhost::SetLogCapture(true);
      simhost::ClearJournal();
      status[kind] = kind == 0 ? p.library() : p.direct();
      calls[kind] = HostCalls();
      p.teardown();
    }
    if (status[0] != p.expected || status[1] != p.expected || calls[0] != calls[1]) {
      ++bad;
      std::fprintf(
          stderr,
          "%s: library status %d, baseline %d, expected %d\n  library:  %s\n  baseline: %s\n",
          p.key.c_str(), status[0], status[1], p.expected, Join(calls[0]).c_str(),
          Join(calls[1]).c_str());
    }
  }
  return bad;
}

void RegisterPairs() {
  for (const Pair& p : Pairs()) {
    if (!p.checkOnly) benchmark::RegisterBenchmark(("pair/" + p.key).c_str(), Run, &p);
  }
}

}  // namespace zarvbench

// Pairs are added by the benchmark files' registrars, which run before main. With --check-only
// the suite checks the pairs and measures nothing (the ctest bench_pairs_check).
int main(int argc, char** argv) {
  bool checkOnly = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check-only") == 0)
      checkOnly = true;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (int bad = zarvbench::CheckPairs()) {
    std::fprintf(stderr, "%d baseline(s) do not make the plug-in's host calls\n", bad);
    return 1;
  }
  if (checkOnly) {
    std::printf("every baseline makes the plug-in's host calls\n");
    return 0;
  }
  zarvbench::RegisterPairs();
  zarvbench::QuietHost();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
