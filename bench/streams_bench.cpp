// The open stream registry with 10 to 100,000 streams registered, from 1 and 8 threads: validate
// and write of registered streams, and the close of the oldest with a new stream validated in its
// place, beside the same host calls made directly. Each thread works on its own share of the
// registered streams.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include "host/host.h"
#include "nameserv/nameserv.h"
#include "pairs.h"
#include "simhost/control.h"
#include "simhost/control_nameserv.h"

namespace {

constexpr int kConnection = 10;
constexpr int kTask = 1;

// The registered streams, oldest first, cut into one share per thread.
std::vector<uint32_t> gHandles;

// Registers a stream as NameServFIOValidate would, without its search: filling a registry of
// 100,000 through the library costs a walk of the list per stream.
void Link(uint32_t handle) {
  auto* r = static_cast<OpenStreamRecord*>(std::malloc(sizeof(OpenStreamRecord)));
  pthread_mutex_lock(&OpenStreamsMutex);
  *r = OpenStreamRecord{OpenStreamFiles, kConnection, kTask, 0, handle};
  OpenStreamFiles = r;
  pthread_mutex_unlock(&OpenStreamsMutex);
}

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
    Link(gHandles.back());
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

// Closes the oldest stream and validates a new one in its place, so that the number registered
// stays the same. The direct form reports the close as the registry does.
int Replace(bool library, uint32_t oldest, uint32_t fresh) {
  if (int status = Validate(library, fresh)) return status;
  if (library) return NameServFIOClose(oldest);
  int status = FIOClose(oldest);
  THREADDATA threadData;
  if (DSAClientStart(1, kConnection, kTask, 0, &threadData) == 0) {
    CloseStream(kConnection, kTask, oldest, 0);
    DSAClientEnd(0, 0xFFFFFFFFu, 0xFFFFFFFFu);
  }
  return status;
}

template <bool kLibrary>
void ValidateRegistered(benchmark::State& state) {
  std::vector<uint32_t> share = Share(state);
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
  size_t i = 0;
  for (auto _ : state) {
    if (Write(kLibrary, share[i]) != 0) state.SkipWithError("status");
    if (++i == share.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

template <bool kLibrary>
void CloseOldest(benchmark::State& state) {
  std::vector<uint32_t> share = Share(state);
  std::deque<uint32_t> open(share.begin(), share.end());
  for (auto _ : state) {
    uint32_t fresh = simhost::OpenHostStream(kConnection, kTask);
    if (Replace(kLibrary, open.front(), fresh) != 0) state.SkipWithError("status");
    open.pop_front();
    open.push_back(fresh);
  }
  state.SetItemsProcessed(state.iterations());
}

// ---- Every stream of a connection closed at once ----

constexpr int kOtherConnection = 11;

// Registers n streams, every second one for another connection, oldest first; returns the
// streams of kConnection.
std::vector<uint32_t> FillTwoConnections(int64_t n) {
  std::vector<uint32_t> mine;
  for (int64_t i = 0; i < n; ++i) {
    int connection = i % 2 == 0 ? kConnection : kOtherConnection;
    uint32_t h = simhost::OpenHostStream(connection, kTask);
    auto* r = static_cast<OpenStreamRecord*>(std::malloc(sizeof(OpenStreamRecord)));
    pthread_mutex_lock(&OpenStreamsMutex);
    *r = OpenStreamRecord{OpenStreamFiles, connection, kTask, 0, h};
    OpenStreamFiles = r;
    pthread_mutex_unlock(&OpenStreamsMutex);
    if (connection == kConnection) mine.push_back(h);
  }
  return mine;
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

// The registry and its baseline in alternating turns, each turn every stream of kConnection
// among n. Before a turn of the registry the streams are registered again, untimed; before a turn
// of the baseline the host opens them again.
void CloseConnection(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<uint32_t> mine;
  zarvbench::Alternate(
      state, 1, static_cast<double>(n / 2),
      [] {
        NameServCheckForOpenStreamFiles(kConnection);
        return true;
      },
      [&mine] { return CloseAllDirect(mine) == 0; },
      [&mine, n](bool library) {
        EmptyRegistry();
        simhost::ResetNameServ();  // the host keeps the closed streams until then
        mine = FillTwoConnections(n);
        if (!library) EmptyRegistry();
      });
  EmptyRegistry();
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Setup(SetUp)->Teardown(TearDown)->UseRealTime();
  for (int64_t n : {10, 1000, 10000, 100000}) b->Arg(n);
  b->Threads(1)->Threads(8);
}

BENCHMARK(ValidateRegistered<true>)->Name("lib/streams_validate_registered")->Apply(Sizes);
BENCHMARK(ValidateRegistered<false>)->Name("base/streams_validate_registered")->Apply(Sizes);
BENCHMARK(WriteRegistered<true>)->Name("lib/streams_write_registered")->Apply(Sizes);
BENCHMARK(WriteRegistered<false>)->Name("base/streams_write_registered")->Apply(Sizes);
BENCHMARK(CloseOldest<true>)->Name("lib/streams_close_oldest_validate_new")->Apply(Sizes);
BENCHMARK(CloseOldest<false>)->Name("base/streams_close_oldest_validate_new")->Apply(Sizes);

BENCHMARK(CloseConnection)
    ->Name("pair/streams_close_connection_per_stream")
    ->Setup([](const benchmark::State&) { Fill(0); })
    ->Teardown(TearDown)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->UseRealTime();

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
  auto mine = std::make_shared<std::vector<uint32_t>>();
  zarvbench::AddPair({.key = "streams_close_connection_check",
                      .setup =
                          [mine] {
                            Fill(0);
                            *mine = FillTwoConnections(6);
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
