// The pair registry, the check that a baseline makes the plug-in's host calls, and the main of
// the suite.
#include "pairs.h"

#include <benchmark/benchmark.h>

#include <cstdio>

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

void Run(benchmark::State& state, const Pair* pair, bool library) {
  pair->setup();
  QuietHost();
  const std::function<int()>& op = library ? pair->library : pair->direct;
  for (auto _ : state) {
    int status = op();
    if (status != pair->expected) {
      state.SkipWithError("unexpected status");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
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
    if (p.checkOnly) continue;
    benchmark::RegisterBenchmark(("lib/" + p.key).c_str(), Run, &p, true);
    benchmark::RegisterBenchmark(("base/" + p.key).c_str(), Run, &p, false);
  }
}

}  // namespace zarvbench

// Pairs are added by the benchmark files' registrars, which run before main.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (int bad = zarvbench::CheckPairs()) {
    std::fprintf(stderr, "%d baseline(s) do not make the plug-in's host calls\n", bad);
    return 1;
  }
  zarvbench::RegisterPairs();
  zarvbench::QuietHost();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
