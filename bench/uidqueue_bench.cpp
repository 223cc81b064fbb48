// UID reports: a report queued and taken again with 10 to 1,000,000 reports ahead of it,
// and a queue of that depth drained by the worker, beside the same host calls made directly.
// The reported names cycle over a few users of the directory, whose UIDs the host maps already.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "pairs.h"
#include "simhost/control.h"
#include "simhost/control_nameserv.h"
#include "zarvns.h"

namespace {

constexpr int kUsers = 8;
constexpr uint32_t kFirstUid = 1000;

struct Report {
  uint32_t uid;
  std::string dn;           // as the user-management service sends it: "cn=u3,o=org"
  std::string workingText;  // as the worker hands it to the host: ",cn=u3,o=org,"
};
std::vector<Report> gReports;

void SeedDirectory() {
  CleanupMirkQueue();  // reports left by an earlier run
  simhost::Reset();
  simhost::ResetNameServ();
  gReports.clear();
  for (int i = 0; i < kUsers; ++i) {
    std::string rdn = "cn=u" + std::to_string(i);
    simhost::AddEntry({.parent = simhost::OrganisationEntry(),
                       .rdn = rdn,
                       .objectClass = "inetOrgPerson",
                       .guid = simhost::MakeGuid(static_cast<uint8_t>(16 * i)),
                       .uid = kFirstUid + i});
    std::string dn = rdn + ",o=org";
    gReports.push_back({kFirstUid + i, dn, "," + dn + ","});
  }
  InitializeMirkQueue();
  zarvbench::QuietHost();
}

// Queues n reports through AddDNToQueue, oldest first.
void Fill(int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    const Report& r = gReports[static_cast<size_t>(i) % gReports.size()];
    AddDNToQueue(r.uid, const_cast<char*>(r.dn.c_str()));
  }
}

void SetUp(const benchmark::State& state) {
  SeedDirectory();
  Fill(state.range(0));
}
void SetUpEmpty(const benchmark::State&) {
  SeedDirectory();
}
void TearDown(const benchmark::State&) {
  CleanupMirkQueue();
}

// ---- One report queued behind the others and one taken from the head ----

int QueueAndTake(bool library, const Report& r) {
  unsigned int uid;
  char dn[kQueueDNBytes];
  if (library) {
    if (int status = AddDNToQueue(r.uid, const_cast<char*>(r.dn.c_str()))) return status;
    return RemoveDNFromQueue(&uid, dn);
  }
  // The same host calls: the append's line and lock, then the take's lock and lines.
  RixMutex m = MirkQueueMutex;
  ZarvServLog::debug("%s: uid=0x%08x dn=\"%s\" element=%p", "AddDNToQueue", r.uid, r.dn.c_str(),
                     static_cast<void*>(dn));
  Rix_MutexAcquire(m);
  Rix_MutexRelease(m);
  Rix_MutexAcquire(m);
  ZarvServLog::debug("%s: start  MirkQueue = %p", "RemoveDNFromQueue",
                     static_cast<void*>(MirkQueue));
  ZarvServLog::debug("%s: element=%p uid=0x%08x dn=\"%s\"", "RemoveDNFromQueue",
                     static_cast<void*>(dn), r.uid, r.dn.c_str());
  Rix_MutexRelease(m);
  return 0;
}

// The library and its baseline in alternating batches; the depth stays n.
void QueueBehind(benchmark::State& state) {
  size_t i = 0, j = 0;
  zarvbench::Alternate(
      state, 32, 1, [&i] { return QueueAndTake(true, gReports[i++ % gReports.size()]) == 0; },
      [&j] { return QueueAndTake(false, gReports[j++ % gReports.size()]) == 0; });
}

// ---- A queue drained by the worker ----

// The host calls the worker makes for one report, made directly.
int ProcessDirect(const Report& r) {
  ZarvServLog::debug("%s: uid=0x%08x  dn=\"%s\" tempdn=\"%s\"", "ProcessUIDEvent", r.uid,
                     r.dn.c_str(), r.workingText.c_str());
  unicode name[kDNUnits] = {};
  ConvertUTF8ToUnicodeString(r.workingText.c_str(), name);
  const unicode* tree = AgentTree();
  if (DSunilen(name) + DSunilen(tree) + DSunilen(UniComma) > kDNUnits - 1)
    return ERR_BUFFER_TOO_SMALL;
  DSunicat(name, tree);
  DSunicat(name, UniComma);
  ParsedDN parsed;
  if (int status = ParseDN(name, LDAPDelims, &parsed)) return status;
  unicode translated[kDNUnits];
  if (int status = TranslateParsedDN(1, &parsed, translated, DotDelims)) return status;
  char buffer[kNameBufferBytes];
  char* cursor = buffer;
  if (int status = WPutString(&cursor, buffer + sizeof buffer, translated)) return status;
  cursor = buffer;
  uint32_t entryID = 0;
  if (int status = WGetDN(1, &cursor, buffer + sizeof buffer, &entryID, nullptr)) return status;
  uint32_t uid = 0;
  if (int status = MapLocalIDToUID(entryID, &uid)) return status;
  ZarvServLog::debug("%s: finished ok  uid=0x%08x dn=\"%s\"", "ProcessUIDEvent", r.uid,
                     r.dn.c_str());
  return uid == r.uid ? 0 : -1;
}

// The worker's host calls for n reports: one scope, and per report the take's lock and lines, the
// worker's line and the report's own calls; then the take that finds the queue empty.
int DrainDirect(int64_t n) {
  RixMutex m = MirkQueueMutex;
  ZarvServLog::debug("%s: started", "MirkQueueProc");
  THREADDATA threadData;
  const int connection = CTDSConnID();  // asked for before the task, as the plug-in does
  const int task = CTDSTaskID();
  if (int status = DSAClientStart(1, connection, task, 0, &threadData)) return status;
  int bad = 0;
  for (int64_t i = 0; i < n; ++i) {
    const Report& r = gReports[static_cast<size_t>(i) % gReports.size()];
    Rix_MutexAcquire(m);
    ZarvServLog::debug("%s: start  MirkQueue = %p", "RemoveDNFromQueue", static_cast<void*>(m));
    ZarvServLog::debug("%s: element=%p uid=0x%08x dn=\"%s\"", "RemoveDNFromQueue",
                       static_cast<void*>(m), r.uid, r.dn.c_str());
    Rix_MutexRelease(m);
    ZarvServLog::debug("%s: ProcessUIDEvent(0x%08x, \"%s\")", "MirkQueueProc", r.uid, r.dn.c_str());
    bad += ProcessDirect(r) != 0;
  }
  Rix_MutexAcquire(m);
  ZarvServLog::debug("%s: start  MirkQueue = %p", "RemoveDNFromQueue", static_cast<void*>(nullptr));
  ZarvServLog::error("%s: MirkQueue empty", "RemoveDNFromQueue");
  Rix_MutexRelease(m);
  DSAClientEnd(-1, 0xFFFFFFFFu, 0xFFFFFFFFu);
  ZarvServLog::debug("%s: finished err=%d", "MirkQueueProc", 0);
  return bad;
}

// The worker and its baseline in alternating turns, each turn a whole queue of n; the queue is
// filled again, untimed, before each turn of the worker.
void Drain(benchmark::State& state) {
  const int64_t n = state.range(0);
  zarvbench::Alternate(
      state, 1, static_cast<double>(n),
      [] {
        MirkQueueProc();
        return MirkQueue == nullptr;
      },
      [n] { return DrainDirect(n) == 0; },
      [n](bool library) {
        if (library) Fill(n);
      });
}

void Depths(benchmark::internal::Benchmark* b) {
  b->Setup(SetUp)->Teardown(TearDown)->UseRealTime();
  for (int64_t n : {10, 1000, 10000, 100000, 1000000}) b->Arg(n);
}

BENCHMARK(QueueBehind)->Name("pair/uidqueue_queue_behind_take_head")->Apply(Depths);
BENCHMARK(Drain)
    ->Name("pair/uidqueue_drain_per_report")
    ->Setup(SetUpEmpty)
    ->Teardown(TearDown)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->UseRealTime();

// The baselines are held to the queue's and the worker's host calls by the pair check.
const bool kRegistered = [] {
  zarvbench::AddPair({.key = "uidqueue_queue_check",
                      .setup =
                          [] {
                            SeedDirectory();
                            Fill(3);
                          },
                      .library = [] { return QueueAndTake(true, gReports[0]); },
                      .direct = [] { return QueueAndTake(false, gReports[0]); },
                      .checkOnly = true});
  zarvbench::AddPair({.key = "uidqueue_drain_check",
                      .setup =
                          [] {
                            SeedDirectory();
                            Fill(3);
                          },
                      .library =
                          [] {
                            MirkQueueProc();
                            return MirkQueue == nullptr ? 0 : 1;
                          },
                      .direct = [] { return DrainDirect(3); },
                      .checkOnly = true});
  return true;
}();

}  // namespace
