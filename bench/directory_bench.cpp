// The simulated host's entry changes in directories of 10,000 and 1,000,000 users: a create and
// a remove of a leaf below a unit of 1,000, made locally (DCCreateEntry, DCRemoveEntry) and from
// elsewhere in the directory (ApplyAddedEntry, ApplyRemovedEntry). Their cost should not grow
// with the directory.
#include <benchmark/benchmark.h>

#include <string>

#include "host/host.h"
#include "pairs.h"
#include "simhost/control.h"
#include "simhost/control_replica.h"

namespace {

constexpr int64_t kPerUnit = 1000;

std::string UserDN(int64_t n) {
  return "cn=u" + std::to_string(n) + ",ou=unit" + std::to_string(n / kPerUnit) + ",o=org";
}

// A model of `users` users in units of 1,000 below the organisation; the first unit's ID. The
// model is loaded once for each size and kept while it is there (the benchmark library calls
// each benchmark several times).
uint32_t LoadUsers(int64_t users) {
  static int64_t loaded = -1;
  static uint32_t first = 0;
  zarvbench::QuietHost();
  if (loaded == users && simhost::FindEntry(UserDN(users - 1))) return first;
  simhost::Reset();
  zarvbench::QuietHost();
  simhost::ReserveEntries(static_cast<size_t>(users + users / kPerUnit + 1));
  uint32_t unit = 0;
  first = 0;
  for (int64_t n = 0; n < users; ++n) {
    simhost::EntryContent c;
    if (n % kPerUnit == 0) {
      c.parent = simhost::OrganisationEntry();
      c.rdn = "OU=unit" + std::to_string(n / kPerUnit);
      c.objectClass = "organizationalUnit";
      unit = simhost::SeedEntry(c);
      if (first == 0) first = unit;
    }
    c.parent = unit;
    c.rdn = "CN=u" + std::to_string(n);
    c.objectClass = "inetOrgPerson";
    c.uid = static_cast<uint32_t>(1000 + n);
    simhost::SeedEntry(c);
  }
  loaded = users;
  return first;
}

void LocalCreateRemove(benchmark::State& state) {
  uint32_t unit = LoadUsers(state.range(0));
  int context = -1;
  if (CreateAgentContext(&context) != 0 || DCAuthenticateConnection(context) != 0)
    return state.SkipWithError("no context");
  std::u16string rdn = simhost::U("CN=new"), objectClass = u"Volume", attr = u"objectClass";
  AttributeChange cls{};
  cls.operation = ADD_ATTRIBUTE;
  cls.syntax = 20;
  cls.attrName = reinterpret_cast<const unicode*>(attr.c_str());
  cls.value = objectClass.c_str();
  cls.valueLength = static_cast<uint32_t>((objectClass.size() + 1) * 2);
  for (auto _ : state) {
    uint32_t id = simhost::NextEntryID();
    if (DCSetContextEntryID(context, unit) != 0 ||
        DCCreateEntry(context, reinterpret_cast<const unicode*>(rdn.c_str()), 1, &cls) != 0 ||
        DCSetContextEntryID(context, id) != 0 || DCRemoveEntry(context) != 0)
      return state.SkipWithError("create or remove failed");
  }
  DCFreeContext(context);
}

void ReplicaAddRemove(benchmark::State& state) {
  simhost::EntryContent c;
  c.parent = LoadUsers(state.range(0));
  c.rdn = "CN=new";
  c.objectClass = "inetOrgPerson";
  for (auto _ : state) {
    uint32_t id = 0;
    if (simhost::ApplyAddedEntry(c, &id) != 0 || simhost::ApplyRemovedEntry(id) != 0)
      return state.SkipWithError("add or remove failed");
  }
}

BENCHMARK(LocalCreateRemove)->Name("host/create-remove")->Arg(10000)->Arg(1000000);
BENCHMARK(ReplicaAddRemove)->Name("host/replica-add-remove")->Arg(10000)->Arg(1000000);

}  // namespace
