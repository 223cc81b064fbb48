// The open stream registry with 10 to 1,000,000 streams registered: validate and write of
// registered streams, and the close of the oldest with a new stream validated in its place,
// beside the same host calls made directly, paired on one thread and from 1 to 16 threads (each
// on its own share of the registered streams); the close of every stream of one connection among
// a million others; and the heap the registry's index takes per record.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "heap_count.h"
#include "host/host.h"
#include "host/scope.h"
#include "pairs.h"
#include "simhost/control.h"
#include "simhost/control_nameserv.h"
#include "zarvns.h"

namespace {

constexpr int kConnection = 10;
constexpr int kOtherConnection = 11;
constexpr int kTask = 1;

// The registered streams, oldest first, cut into one share per thread.
std::vector<uint32_t> gHandles;

// Registers a stream as NameServFIOValidate does, without the host's validation: the record
// alone, linked at the head. The baseline of the index's memory.
void Link(uint32_t handle, int connection) {
  auto* r = static_cast<OpenStreamRecord*>(std::malloc(sizeof(OpenStreamRecord)));
  pthread_mutex_lock(&OpenStreamsMutex);
  *r = OpenStreamRecord{OpenStreamFiles, connection, kTask, 0, handle};
  OpenStreamFiles = r;
  pthread_mutex_unlock(&OpenStreamsMutex);
}

// Drops every record without a host call; the registry's next call sees the emptied list.
void EmptyRegistry() {
  pthread_mutex_lock(&OpenStreamsMutex);
  while (OpenStreamRecord* r = OpenStreamFiles) {
    OpenStreamFiles = r->link;
    std::free(r);
  }
  pthread_mutex_unlock(&OpenStreamsMutex);
}

void Fill(int64_t n) {
  simhost::Reset();
  simhost::ResetNameServ();  // the host keeps closed streams until then
  zarvbench::QuietHost();
  EmptyRegistry();
  gHandles.clear();
  for (int64_t i = 0; i < n; ++i) {
    gHandles.push_back(simhost::OpenHostStream(kConnection, kTask));
    NameServFIOValidate(kConnection, kTask, gHandles.back());
  }
}

void SetUp(const benchmark::State& state) {
  Fill(state.range(0));
}
void TearDown(const benchmark::State&) {
  EmptyRegistry();
}

// The calling thread's share of the registered streams.
std::vector<uint32_t> Share(const benchmark::State& state) {
  size_t n = gHandles.size(), t = state.threads(), i = state.thread_index();
  return std::vector<uint32_t>(gHandles.begin() + n * i / t, gHandles.begin() + n * (i + 1) / t);
}

int Validate(bool library, uint32_t h) {
  return library ? NameServFIOValidate(kConnection, kTask, h) : FIOValidate(kConnection, kTask, h);
}

int Write(bool library, uint32_t h) {
  static const char kBytes[8] = "written";
  return library ? NameServFIOWrite(h, 0, sizeof kBytes, kBytes)
                 : FIOWrite(h, 0, sizeof kBytes, kBytes);
}

// Closes a registered stream. The direct form reports the close as the registry does.
int Close(bool library, uint32_t h, int modified) {
  if (library) return NameServFIOClose(h);
  int status = FIOClose(h);
  zarv::ClientScope scope(1, kConnection, kTask);
  if (scope.Started()) {
    CloseStream(kConnection, kTask, h, modified);
    scope.End(0);
  }
  return status;
}

// Closes the oldest stream and validates a new one in its place, so that the number registered
// stays the same.
int Replace(bool library, uint32_t oldest, uint32_t fresh) {
  if (int status = Validate(library, fresh)) return status;
  return Close(library, oldest, 0);
}

// A stream's whole life, as a file server's thread makes it: a new stream validated and written,
// and the oldest one, written when it was new, closed in its place.
int Cycle(bool library, uint32_t oldest, uint32_t fresh) {
  if (int status = Validate(library, fresh)) return status;
  if (int status = Write(library, fresh)) return status;
  return Close(library, oldest, 1);
}

template <bool kLibrary>
void ValidateRegistered(benchmark::State& state) {
  std::vector<uint32_t> share = Share(state);
  if (share.empty()) state.SkipWithError("fewer streams than threads");
  size_t i = 0;
  for (auto _ : state) {
    if (Validate(kLibrary, share[i]) != 0) state.SkipWithError("status");
    if (++i == share.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

template <bool kLibrary>
void WriteRegistered(benchmark::State& state) {
  std::vector<uint32_t> share = Share(state);
  if (share.empty()) state.SkipWithError("fewer streams than threads");
  size_t i = 0;
  for (auto _ : state) {
    if (Write(kLibrary, share[i]) != 0) state.SkipWithError("status");
    if (++i == share.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// Replaces the oldest stream of the thread's share by a new one, `step(library, oldest, fresh)`,
// each thread on its own share. With kWrittenFirst the share is written first, as every stream
// that Cycle closes was written when it was new.
template <bool kLibrary, int (*step)(bool, uint32_t, uint32_t), bool kWrittenFirst>
void Rolling(benchmark::State& state) {
  std::vector<uint32_t> share = Share(state);
  if (share.empty()) state.SkipWithError("fewer streams than threads");
  if (kWrittenFirst)
    for (uint32_t h : share) Write(kLibrary, h);
  std::deque<uint32_t> open(share.begin(), share.end());
  for (auto _ : state) {
    uint32_t fresh = simhost::OpenHostStream(kConnection, kTask);
    if (step(kLibrary, open.front(), fresh) != 0) state.SkipWithError("status");
    open.pop_front();
    open.push_back(fresh);
  }
  state.SetItemsProcessed(state.iterations());
}

// The same three on one thread, the registry and its baseline in alternating batches. Each side
// closes streams of its own half of the registered ones, so both keep their numbers.
// One operation of each side on the registered streams in the given order, paired.
void PairedOver(benchmark::State& state, const std::vector<uint32_t>& order,
                int (*operation)(bool library, uint32_t handle)) {
  size_t i = 0, j = 0;
  zarvbench::Alternate(
      state, 32, 1, [&] { return operation(true, order[i++ % order.size()]) == 0; },
      [&] { return operation(false, order[j++ % order.size()]) == 0; });
}

void PairedValidate(benchmark::State& state) {
  PairedOver(state, gHandles, Validate);
}

void PairedWrite(benchmark::State& state) {
  PairedOver(state, gHandles, Write);
}

// Validate and write as above, visiting the registered streams in a random order rather than the
// order they were opened in: every look-up of a large registry then goes to a part of memory
// the caches do not hold, on both sides.
std::vector<uint32_t> Shuffled() {
  std::vector<uint32_t> handles = gHandles;
  std::shuffle(handles.begin(), handles.end(), std::mt19937(14));
  return handles;
}

void PairedValidateShuffled(benchmark::State& state) {
  PairedOver(state, Shuffled(), Validate);
}

void PairedWriteShuffled(benchmark::State& state) {
  PairedOver(state, Shuffled(), Write);
}

void PairedCloseOldest(benchmark::State& state) {
  std::deque<uint32_t> open[2];
  for (size_t k = 0; k < gHandles.size(); ++k) open[k % 2].push_back(gHandles[k]);
  auto side = [&open](bool library) {
    std::deque<uint32_t>& mine = open[library ? 0 : 1];
    uint32_t fresh = simhost::OpenHostStream(kConnection, kTask);
    const bool ok = Replace(library, mine.front(), fresh) == 0;
    mine.pop_front();
    mine.push_back(fresh);
    return ok;
  };
  zarvbench::Alternate(
      state, 32, 1, [&side] { return side(true); }, [&side] { return side(false); });
}

// ---- Every stream of a connection closed at once ----

// A million streams of another connection, registered once for the close benchmarks.
constexpr int64_t kOthers = 1000000;

// Registers n streams of kConnection, oldest first (only opened at the host for the baseline), and
// returns them.
std::vector<uint32_t> FillMine(int64_t n, bool library) {
  std::vector<uint32_t> mine;
  for (int64_t i = 0; i < n; ++i) {
    mine.push_back(simhost::OpenHostStream(kConnection, kTask));
    if (library) NameServFIOValidate(kConnection, kTask, mine.back());
  }
  return mine;
}

void FillOthers(int64_t n) {
  Fill(0);
  for (int64_t i = 0; i < n; ++i)
    NameServFIOValidate(kOtherConnection, kTask, simhost::OpenHostStream(kOtherConnection, kTask));
}

// The host calls of the close of every stream of kConnection, newest first as the registry
// finds them: validated, closed, and the close reported in a scope on the stream's connection.
int CloseAllDirect(const std::vector<uint32_t>& mine) {
  int bad = 0;
  for (auto h = mine.rbegin(); h != mine.rend(); ++h) {
    if (FIOValidate(kConnection, kTask, *h) != 0) {
      ++bad;
      continue;
    }
    FIOClose(*h);
    THREADDATA threadData;
    if (DSAClientStart(1, kConnection, kTask, 0, &threadData) == 0) {
      CloseStream(kConnection, kTask, *h, 0);
      DSAClientEnd(0, 0xFFFFFFFFu, 0xFFFFFFFFu);
    }
  }
  return bad;
}

// The registry and its baseline in alternating turns, each turn every stream of kConnection,
// with a million streams of another connection registered throughout. Before each turn the
// streams are opened again and, for the registry's turn, registered, untimed.
void CloseConnection(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<uint32_t> mine;
  zarvbench::Alternate(
      state, 1, static_cast<double>(n),
      [] {
        NameServCheckForOpenStreamFiles(kConnection);
        return true;
      },
      [&mine] { return CloseAllDirect(mine) == 0; },
      [&mine, n](bool library) { mine = FillMine(n, library); });
}

// The heap the registry holds beyond its records, per record: the usable bytes of the blocks
// allocated while n streams are registered through the library, less those of the same records
// linked alone (heap_count.h). The host's streams are opened before either count.
void IndexBytes(benchmark::State& state) {
  const int64_t n = state.range(0);
  double perRecord = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Fill(0);
    std::vector<uint32_t> handles;
    for (int64_t i = 0; i < n; ++i)
      handles.push_back(simhost::OpenHostStream(static_cast<int>(kConnection + i % 64), kTask));
    // The registry frees the index an earlier benchmark left when it next sees the emptied list;
    // that must happen before the count, not inside it.
    NameServFIOClose(0xFFFFFFFFu);
    state.ResumeTiming();
    zarvbench::StartHeapCount();
    for (int64_t i = 0; i < n; ++i)
      NameServFIOValidate(static_cast<int>(kConnection + i % 64), kTask, handles[i]);
    const int64_t withIndex = zarvbench::StopHeapCount();
    state.PauseTiming();
    EmptyRegistry();
    NameServFIOClose(0xFFFFFFFFu);  // the registry sees the emptied list and frees its index
    zarvbench::StartHeapCount();
    for (int64_t i = 0; i < n; ++i) Link(handles[i], static_cast<int>(kConnection + i % 64));
    const int64_t recordsOnly = zarvbench::StopHeapCount();
    EmptyRegistry();
    perRecord = static_cast<double>(withIndex - recordsOnly) / static_cast<double>(n);
    state.ResumeTiming();
  }
  state.counters["index_bytes_per_record"] = perRecord;
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Setup(SetUp)->Teardown(TearDown)->UseRealTime();
  for (int64_t n : {10, 1000, 10000, 100000, 1000000}) b->Arg(n);
  b->Threads(1)->Threads(2)->Threads(4)->Threads(8)->Threads(16);
}

// A registry that fits the caches and one that does not, from 1 to 16 threads.
void ThreadSizes(benchmark::internal::Benchmark* b) {
  b->Setup(SetUp)->Teardown(TearDown)->UseRealTime();
  for (int64_t n : {10000, 1000000}) b->Arg(n);
  b->Threads(1)->Threads(2)->Threads(4)->Threads(8)->Threads(16);
}

void ShuffledSizes(benchmark::internal::Benchmark* b) {
  b->Setup(SetUp)->Teardown(TearDown)->UseRealTime();
  for (int64_t n : {1000, 1000000}) b->Arg(n);
}

void PairedSizes(benchmark::internal::Benchmark* b) {
  b->Setup(SetUp)->Teardown(TearDown)->UseRealTime();
  for (int64_t n : {10, 1000, 10000, 100000, 1000000}) b->Arg(n);
}

BENCHMARK(ValidateRegistered<true>)->Name("lib/streams_validate_registered")->Apply(Sizes);
BENCHMARK(ValidateRegistered<false>)->Name("base/streams_validate_registered")->Apply(Sizes);
BENCHMARK(WriteRegistered<true>)->Name("lib/streams_write_registered")->Apply(Sizes);
BENCHMARK(WriteRegistered<false>)->Name("base/streams_write_registered")->Apply(Sizes);
BENCHMARK(Rolling<true, Replace, false>)
    ->Name("lib/streams_close_oldest_validate_new")
    ->Apply(Sizes);
BENCHMARK(Rolling<false, Replace, false>)
    ->Name("base/streams_close_oldest_validate_new")
    ->Apply(Sizes);

BENCHMARK(Rolling<true, Cycle, true>)->Name("lib/streams_validate_write_close")->Apply(ThreadSizes);
BENCHMARK(Rolling<false, Cycle, true>)
    ->Name("base/streams_validate_write_close")
    ->Apply(ThreadSizes);

BENCHMARK(PairedValidate)->Name("pair/streams_validate_registered")->Apply(PairedSizes);
BENCHMARK(PairedValidateShuffled)
    ->Name("pair/streams_validate_registered_random_order")
    ->Apply(ShuffledSizes);
BENCHMARK(PairedWriteShuffled)
    ->Name("pair/streams_write_registered_random_order")
    ->Apply(ShuffledSizes);
BENCHMARK(PairedWrite)->Name("pair/streams_write_registered")->Apply(PairedSizes);
BENCHMARK(PairedCloseOldest)->Name("pair/streams_close_oldest_validate_new")->Apply(PairedSizes);

BENCHMARK(CloseConnection)
    ->Name("pair/streams_close_connection_per_stream")
    ->Setup([](const benchmark::State&) { FillOthers(kOthers); })
    ->Teardown(TearDown)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseRealTime();

BENCHMARK(IndexBytes)
    ->Name("mem/streams_index_bytes")
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Teardown(TearDown);

// The baselines are held to the registry's host calls by the pair check, on a small registry.
const bool kRegistered = [] {
  auto fresh = std::make_shared<uint32_t>(0);
  auto fill = [fresh] {
    Fill(4);
    *fresh = simhost::OpenHostStream(kConnection, kTask);
  };
  auto done = [](int status) {
    EmptyRegistry();
    return status;
  };
  zarvbench::AddPair({.key = "streams_validate_check",
                      .setup = fill,
                      .library = [done] { return done(Validate(true, gHandles[0])); },
                      .direct = [done] { return done(Validate(false, gHandles[0])); },
                      .checkOnly = true});
  zarvbench::AddPair({.key = "streams_write_check",
                      .setup = fill,
                      .library = [done] { return done(Write(true, gHandles[0])); },
                      .direct = [done] { return done(Write(false, gHandles[0])); },
                      .checkOnly = true});
  zarvbench::AddPair({.key = "streams_replace_check",
                      .setup = fill,
                      .library = [done, fresh] { return done(Replace(true, gHandles[0], *fresh)); },
                      .direct = [done, fresh] { return done(Replace(false, gHandles[0], *fresh)); },
                      .checkOnly = true});
  zarvbench::AddPair({.key = "streams_cycle_check",
                      .setup = fill,
                      .library = [done, fresh] { return done(Cycle(true, gHandles[0], *fresh)); },
                      .direct = [done, fresh] { return done(Cycle(false, gHandles[0], *fresh)); },
                      .checkOnly = true});
  auto mine = std::make_shared<std::vector<uint32_t>>();
  zarvbench::AddPair({.key = "streams_close_connection_check",
                      .setup =
                          [mine] {
                            FillOthers(3);
                            *mine = FillMine(6, true);
                          },
                      .library =
                          [done] {
                            NameServCheckForOpenStreamFiles(kConnection);
                            return done(0);
                          },
                      .direct = [done, mine] { return done(CloseAllDirect(*mine)); },
                      .checkOnly = true});
  return true;
}();

}  // namespace
