// The open stream registry with 10 to 1,000,000 streams registered: validate and write of
// registered streams, and the close of the oldest with a new stream validated in its place,
// beside the same host calls made directly and the floor (those host calls with one lock and
// unlock of the registry's mutex each), paired on one thread and from 1 to 16 threads (each on
// its own share of the registered streams); the write right after a record linked from outside;
// the close of every stream of one connection among a million others; and the heap the
// registry's index takes per record.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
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

// Who makes a call: the library; the host alone; or the floor, the host with one lock and
// unlock of the registry's mutex, the least any registry under that mutex could cost.
enum class Side { kLibrary, kHost, kFloor };

void LockOnce() {
  pthread_mutex_lock(&OpenStreamsMutex);
  pthread_mutex_unlock(&OpenStreamsMutex);
}

int Validate(Side side, uint32_t h) {
  if (side == Side::kLibrary) return NameServFIOValidate(kConnection, kTask, h);
  const int status = FIOValidate(kConnection, kTask, h);
  if (side == Side::kFloor) LockOnce();
  return status;
}

int Write(Side side, uint32_t h) {
  static const char kBytes[8] = "written";
  if (side == Side::kLibrary) return NameServFIOWrite(h, 0, sizeof kBytes, kBytes);
  if (side == Side::kFloor) LockOnce();
  return FIOWrite(h, 0, sizeof kBytes, kBytes);
}

// Closes a registered stream. The direct forms report the close as the registry does.
int Close(Side side, uint32_t h, int modified) {
  if (side == Side::kLibrary) return NameServFIOClose(h);
  if (side == Side::kFloor) LockOnce();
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
int Replace(Side side, uint32_t oldest, uint32_t fresh) {
  if (int status = Validate(side, fresh)) return status;
  return Close(side, oldest, 0);
}

// A stream's whole life, as a file server's thread makes it: a new stream validated and written,
// and the oldest one, written when it was new, closed in its place.
int Cycle(Side side, uint32_t oldest, uint32_t fresh) {
  if (int status = Validate(side, fresh)) return status;
  if (int status = Write(side, fresh)) return status;
  return Close(side, oldest, 1);
}

template <Side kSide>
void ValidateRegistered(benchmark::State& state) {
  std::vector<uint32_t> share = Share(state);
  if (share.empty()) state.SkipWithError("fewer streams than threads");
  size_t i = 0;
  for (auto _ : state) {
    if (Validate(kSide, share[i]) != 0) state.SkipWithError("status");
    if (++i == share.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

template <Side kSide>
void WriteRegistered(benchmark::State& state) {
  std::vector<uint32_t> share = Share(state);
  if (share.empty()) state.SkipWithError("fewer streams than threads");
  size_t i = 0;
  for (auto _ : state) {
    if (Write(kSide, share[i]) != 0) state.SkipWithError("status");
    if (++i == share.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// Replaces the oldest stream of the thread's share by a new one, `step(library, oldest, fresh)`,
// each thread on its own share. With kWrittenFirst the share is written first, as every stream
// that Cycle closes was written when it was new.
template <Side kSide, int (*step)(Side, uint32_t, uint32_t), bool kWrittenFirst>
void Rolling(benchmark::State& state) {
  std::vector<uint32_t> share = Share(state);
  if (share.empty()) state.SkipWithError("fewer streams than threads");
  if (kWrittenFirst)
    for (uint32_t h : share) Write(kSide, h);
  std::deque<uint32_t> open(share.begin(), share.end());
  for (auto _ : state) {
    uint32_t fresh = simhost::OpenHostStream(kConnection, kTask);
    if (step(kSide, open.front(), fresh) != 0) state.SkipWithError("status");
    open.pop_front();
    open.push_back(fresh);
  }
  state.SetItemsProcessed(state.iterations());
}

// The same three on one thread, the registry, its baseline and the floor in alternating batches.
// One operation of each side on the registered streams in the given order.
void PairedOver(benchmark::State& state, const std::vector<uint32_t>& order,
                int (*operation)(Side side, uint32_t handle)) {
  size_t at[3] = {0, 0, 0};
  auto next = [&order, &at](Side side) {
    return order[at[static_cast<int>(side)]++ % order.size()];
  };
  zarvbench::AlternateWithFloor(
      state, 32, 1, [&] { return operation(Side::kLibrary, next(Side::kLibrary)) == 0; },
      [&] { return operation(Side::kHost, next(Side::kHost)) == 0; },
      [&] { return operation(Side::kFloor, next(Side::kFloor)) == 0; }, zarvbench::NoPrepare{});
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

// Each side closes streams of its own third of the registered ones, so all keep their numbers.
void PairedCloseOldest(benchmark::State& state) {
  std::deque<uint32_t> open[3];
  for (size_t k = 0; k < gHandles.size(); ++k) open[k % 3].push_back(gHandles[k]);
  auto side = [&open](Side who) {
    std::deque<uint32_t>& mine = open[static_cast<int>(who)];
    uint32_t fresh = simhost::OpenHostStream(kConnection, kTask);
    const bool ok = Replace(who, mine.front(), fresh) == 0;
    mine.pop_front();
    mine.push_back(fresh);
    return ok;
  };
  zarvbench::AlternateWithFloor(
      state, 32, 1, [&side] { return side(Side::kLibrary); }, [&side] { return side(Side::kHost); },
      [&side] { return side(Side::kFloor); }, zarvbench::NoPrepare{});
}

// ---- The write right after a record linked at the head from outside ----

// One write of a registered stream (the streams in the order they were opened) right after code
// outside the library linked a record at the head of the list, beside the same write with
// nothing changed (plain_ns, the registry's ordinary call), the host's write and the floor. Each
// call is timed alone by the counters' own clock, the outside link made before it outside the
// timed region, and the clock's own cost (an empty timed region, measured in the same turns)
// taken off every side. After each turn the outside record is unlinked again and the registry's
// next call, untimed, sees it gone, so that the list keeps its size and the plain write is one
// with nothing changed.
void AfterOutsidePush(benchmark::State& state) {
  auto* outside = static_cast<OpenStreamRecord*>(std::malloc(sizeof(OpenStreamRecord)));
  *outside = OpenStreamRecord{nullptr, kOtherConnection, kTask, 0, 0xFFFFFFF0u};
  using Clock = std::chrono::steady_clock;
  double ns[5] = {0, 0, 0, 0, 0};  // after a push, host, floor, plain, empty
  size_t i = 0;
  int first = 0;
  for (auto _ : state) {
    for (int k = 0; k < 5; ++k) {
      const int side = (first + k) % 5;
      const uint32_t h = gHandles[i++ % gHandles.size()];
      if (side == 0) {
        pthread_mutex_lock(&OpenStreamsMutex);
        outside->link = OpenStreamFiles;
        OpenStreamFiles = outside;
        pthread_mutex_unlock(&OpenStreamsMutex);
      }
      const auto start = Clock::now();
      int status = 0;
      if (side == 0 || side == 3) status = Write(Side::kLibrary, h);
      if (side == 1) status = Write(Side::kHost, h);
      if (side == 2) status = Write(Side::kFloor, h);
      ns[side] += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
      if (status != 0) {
        state.SkipWithError("unexpected status");
        return;
      }
      if (side == 0) {
        pthread_mutex_lock(&OpenStreamsMutex);
        OpenStreamFiles = outside->link;
        pthread_mutex_unlock(&OpenStreamsMutex);
        Write(Side::kLibrary, 0xFFFFFFF1u);  // not registered: the registry only sees the pop
      }
    }
    first = (first + 1) % 5;
  }
  std::free(outside);
  const double n = static_cast<double>(state.iterations());
  auto less = [&ns, n](int side) { return (ns[side] - ns[4]) / n; };
  state.counters["library_ns"] = less(0);
  state.counters["baseline_ns"] = less(1);
  state.counters["floor_ns"] = less(2);
  state.counters["plain_ns"] = less(3);
  state.counters["after_push_over_plain"] = less(0) / less(3);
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
// finds them: validated, closed, and the close reported in a scope on the stream's connection;
// with `floor`, one lock and unlock of the registry's mutex first, as the registry's one pass.
int CloseAllDirect(const std::vector<uint32_t>& mine, bool floor = false) {
  if (floor) LockOnce();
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

// The registry, its baseline and the floor in alternating turns, each turn every stream of
// kConnection, with a million streams of another connection registered throughout. Before each
// turn the streams are opened again and, for the registry's turn, registered, untimed.
void CloseConnection(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<uint32_t> mine;
  zarvbench::AlternateWithFloor(
      state, 1, static_cast<double>(n),
      [] {
        NameServCheckForOpenStreamFiles(kConnection);
        return true;
      },
      [&mine] { return CloseAllDirect(mine) == 0; },
      [&mine] { return CloseAllDirect(mine, true) == 0; },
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

// Each from several threads as the library ("lib/"), the host alone ("base/") and the floor
// ("floor/").
#define ZARV_STREAMS_SIDES(function, key, sizes)                       \
  BENCHMARK(function<Side::kLibrary>)->Name("lib/" key)->Apply(sizes); \
  BENCHMARK(function<Side::kHost>)->Name("base/" key)->Apply(sizes);   \
  BENCHMARK(function<Side::kFloor>)->Name("floor/" key)->Apply(sizes)

template <Side kSide>
void CloseOldestValidateNew(benchmark::State& state) {
  Rolling<kSide, Replace, false>(state);
}
template <Side kSide>
void ValidateWriteClose(benchmark::State& state) {
  Rolling<kSide, Cycle, true>(state);
}

ZARV_STREAMS_SIDES(ValidateRegistered, "streams_validate_registered", Sizes);
ZARV_STREAMS_SIDES(WriteRegistered, "streams_write_registered", Sizes);
ZARV_STREAMS_SIDES(CloseOldestValidateNew, "streams_close_oldest_validate_new", Sizes);
ZARV_STREAMS_SIDES(ValidateWriteClose, "streams_validate_write_close", ThreadSizes);

BENCHMARK(PairedValidate)->Name("pair/streams_validate_registered")->Apply(PairedSizes);
BENCHMARK(PairedValidateShuffled)
    ->Name("pair/streams_validate_registered_random_order")
    ->Apply(ShuffledSizes);
BENCHMARK(PairedWriteShuffled)
    ->Name("pair/streams_write_registered_random_order")
    ->Apply(ShuffledSizes);
BENCHMARK(PairedWrite)->Name("pair/streams_write_registered")->Apply(PairedSizes);
BENCHMARK(PairedCloseOldest)->Name("pair/streams_close_oldest_validate_new")->Apply(PairedSizes);
BENCHMARK(AfterOutsidePush)->Name("pair/streams_write_after_outside_push")->Apply(PairedSizes);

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
                      .library = [done] { return done(Validate(Side::kLibrary, gHandles[0])); },
                      .direct = [done] { return done(Validate(Side::kHost, gHandles[0])); },
                      .checkOnly = true});
  zarvbench::AddPair({.key = "streams_write_check",
                      .setup = fill,
                      .library = [done] { return done(Write(Side::kLibrary, gHandles[0])); },
                      .direct = [done] { return done(Write(Side::kHost, gHandles[0])); },
                      .checkOnly = true});
  zarvbench::AddPair(
      {.key = "streams_replace_check",
       .setup = fill,
       .library = [done, fresh] { return done(Replace(Side::kLibrary, gHandles[0], *fresh)); },
       .direct = [done, fresh] { return done(Replace(Side::kHost, gHandles[0], *fresh)); },
       .checkOnly = true});
  zarvbench::AddPair(
      {.key = "streams_cycle_check",
       .setup = fill,
       .library = [done, fresh] { return done(Cycle(Side::kLibrary, gHandles[0], *fresh)); },
       .direct = [done, fresh] { return done(Cycle(Side::kHost, gHandles[0], *fresh)); },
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
