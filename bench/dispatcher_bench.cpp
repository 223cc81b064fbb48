// The identity-broker dispatcher around a verb of the suite's own that does nothing, beside the
// same scope calls made directly; from 1, 2, 4 and 8 threads for throughput and scaling.
#include <benchmark/benchmark.h>

#include <memory>

#include "host/host.h"
#include "host/scope.h"
#include "idbroker/dispatcher.h"
#include "pairs.h"
#include "simhost/control.h"
#include "tools/zarvns_host/plugin/request.h"

namespace {

// The table slot the empty verb borrows while the dispatcher is measured.
constexpr int kSlot = kBroxLocalTree;

int EmptyVerb(int, char*, int*, char**) {
  return 0;
}
// Read through a volatile so that the baseline calls the verb as the dispatcher does.
RpcVerbHandler volatile gEmptyVerb = &EmptyVerb;
RpcVerbHandler gSaved = nullptr;

// The smallest well-formed message: the header and four payload bytes.
struct Request {
  zhost::Request message = zhost::Request(kSlot).Int(0);
};

void Borrow() {
  gSaved = BroxRPCs[kSlot];
  BroxRPCs[kSlot] = &EmptyVerb;
}
void GiveBack() {
  BroxRPCs[kSlot] = gSaved;
}

int ThroughLibrary(Request& r) {
  int length = 0;
  char* reply = nullptr;
  return zarv_idbroker_handler(r.message.size(), r.message.data(), &length, &reply);
}

int Direct(Request& r) {
  int length = 0;
  char* reply = nullptr;
  zarv::HostScope scope(1);
  if (!scope.Started()) return scope.StartStatus();
  return scope.End(gEmptyVerb(4, r.message.payload(), &length, &reply));
}

void SetUpHost(const benchmark::State&) {
  simhost::Reset();
  zarvbench::QuietHost();
  Borrow();
}
void TearDownHost(const benchmark::State&) {
  GiveBack();
}

template <bool kLibrary>
void Dispatch(benchmark::State& state) {
  Request r;
  for (auto _ : state)
    if ((kLibrary ? ThroughLibrary(r) : Direct(r)) != 0) state.SkipWithError("status");
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(Dispatch<true>)
    ->Name("lib/dispatch_empty_verb")
    ->Setup(SetUpHost)
    ->Teardown(TearDownHost)
    ->ThreadRange(1, 8)
    ->UseRealTime();
BENCHMARK(Dispatch<false>)
    ->Name("base/dispatch_empty_verb")
    ->Setup(SetUpHost)
    ->Teardown(TearDownHost)
    ->ThreadRange(1, 8)
    ->UseRealTime();

// One thread, both sides timed in alternating batches; the pair check holds the baseline to the
// dispatcher's host calls.
const bool kRegistered = [] {
  auto request = std::make_shared<Request>();
  zarvbench::AddPair({.key = "dispatch_empty_verb_paired",
                      .setup =
                          [] {
                            simhost::Reset();
                            Borrow();
                          },
                      .library = [request] { return ThroughLibrary(*request); },
                      .direct = [request] { return Direct(*request); },
                      .teardown = GiveBack});
  return true;
}();

}  // namespace
