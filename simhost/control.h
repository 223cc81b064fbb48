// Test control API of the simulated directory host: seed the directory, inject
// faults, read the call journal and the captured log. The plug-in never
// includes this header.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/types.h"

namespace simhost {

using Guid = std::array<uint8_t, 16>;

// Size of the DN buffers the host writes into when a call passes no size.
constexpr uint64_t kDNBytesForHost = 514;

// ---- Life cycle ----
// Clears the directory, the journal, the faults, the log and the counters, and
// seeds the default tree: tree name "T1", the root, and a server entry
// ".CN=SRV1.O=org.T1." under an "O=org" organisation.
void Reset();
// Clears only the directory (keeps the root), leaving journal and log.
void ResetDirectory();

// ---- Directory seeding and reading ----
struct EntrySeed {
  uint32_t parent = 0;          // 0: the root
  std::string rdn;              // "CN=u1", typed, UTF-8
  std::string objectClass;      // "inetOrgPerson", "groupOfNames", "Server", "Volume", ...
  std::optional<Guid> guid;     // stored as the "GUID" attribute
  std::optional<uint32_t> uid;  // stored as the "uidNumber" attribute
  bool remoteOnly = false;      // known only to remote replicas until MapRemoteIDToLocal
};
uint32_t AddEntry(const EntrySeed& seed);
void RemoveEntry(uint32_t id);
uint32_t RootEntry();
uint32_t ServerEntry();
uint32_t OrganisationEntry();  // the "O=org" entry of the default tree
void SetServerEntry(uint32_t id);
void SetTreeName(const std::string& utf8);
std::optional<uint32_t> FindEntry(const std::string& dottedName);  // resolves as WGetDN does
std::string DistName(uint32_t id);                                 // BuildDistName's form, UTF-8
bool EntryExists(uint32_t id);
bool IsRemoteOnly(uint32_t id);
Guid MakeGuid(uint8_t seed);  // a GUID whose 16 bytes are seed, seed+1, ...

// Attribute values. Strings are stored as Unicode values with their terminator.
void AddValue(uint32_t id, const std::string& attr, int syntax, const std::vector<uint8_t>& bytes);
void AddStringValue(uint32_t id, const std::string& attr, int syntax, const std::string& utf8);
void ClearAttribute(uint32_t id, const std::string& attr);
std::vector<std::vector<uint8_t>> Values(uint32_t id, const std::string& attr);
std::vector<std::string> StringValues(uint32_t id, const std::string& attr);  // UTF-8
uint32_t AttributeID(const std::string& attr);  // the schema ID, created on first use

// Identity facts.
// The stored "uidNumber"; 0, or the status of a write-through hook that refused it.
int SetUidNumber(uint32_t id, std::optional<uint32_t> uid);
void MapUidTo(uint32_t uid, uint32_t entry);  // MapUIDToLocalID answers entry for uid
bool UidCached(uint32_t id);                  // the local UID map holds a value for id
void GrantManagement(uint32_t trustee, uint32_t target);
// The word _GlobalCheckManagement stores for a grant: any non-zero value (1 until then).
void SetGrantedWord(int word);
void SetSecurityEquivalence(uint32_t id, const std::vector<uint32_t>& ids);

// ---- Faults ----
// Make calls of the named host function return status instead of running:
// the next `times` calls, every call from now on, or only the k-th (1-based)
// call from now on.
void FailNext(const std::string& function, int status, int times = 1);
void FailAlways(const std::string& function, int status);
void FailNth(const std::string& function, int k, int status);
// Make the k-th call from now on of the named function on the calling thread throw
// HostException (calls on other threads, such as background tasks, are not counted: an
// exception there could reach no caller). "ZarvServLog" names the log sink: its k-th line of any
// level throws (log lines are not journalled).
void ThrowNth(const std::string& function, int k);
void ClearFaults();
struct HostException {
  std::string function;
};

// ---- Journal ----
struct Call {
  std::string function;
  std::vector<uint64_t> args;  // integers widened; pointers as addresses
  std::thread::id thread{};    // the thread that made the call
};
std::vector<Call> Journal();
std::vector<Call> CallsOf(const std::string& function);
size_t CountCalls(const std::string& function);
// Waits until the journal holds `count` calls of the function (from any thread); false on timeout.
bool WaitForCalls(const std::string& function, size_t count, int timeoutMs = 10000);
void ClearJournal();
// Calls and log lines are numbered from 0 in the order they were made, from the
// last Reset() (or ClearJournal(), ClearLogs()) on; trimming keeps the numbers.
// The calls numbered `from` on that are still held; *end receives the number
// the next call will have. A reader that passes its last *end back reads only
// what is new, however long the journal has grown.
std::vector<Call> JournalSince(size_t from, size_t* end = nullptr);
// Forgets the calls numbered below `upTo` (Journal() and CallsOf() no longer list them).
void TrimJournal(size_t upTo);
// Off: no journal and no fault checks, for benchmarks.
void SetJournalEnabled(bool on);

// ---- Captured log ----
enum class Level { kDebug, kInfo, kError, kDebugOutput };
struct LogLine {
  Level level;
  std::string text;
};
std::vector<LogLine> Logs();
std::vector<std::string> LogTexts();  // texts only, in order
void ClearLogs();
// As JournalSince and TrimJournal, for the captured log lines.
std::vector<LogLine> LogsSince(size_t from, size_t* end = nullptr);
void TrimLogs(size_t upTo);
void SetLogEcho(bool on);  // also print each line to stderr
void SetLogCapture(bool on);

// ---- Balance of what the plug-in opened and closed ----
struct Balance {
  int64_t scopesOpened, scopesEnded;
  int64_t contextsCreated, contextsFreed;
  int64_t locksTaken, locksReleased;
  int64_t transactionsBegun, transactionsFinished;
  int64_t liveHandles;
  int64_t tasksRequested, tasksFinished;
  int64_t mutexesAcquired, mutexesReleased;  // host mutexes
  // Releases without a take: EndNameBaseLock with no lock held, DSAClientEnd with no scope open
  // on the thread, a transaction ended or aborted with none begun, DCFreeContext of a handle
  // that is not live (-1, the handle as CreateAgentContext leaves it unset, excepted), and
  // Rix_MutexRelease of a mutex the thread does not hold. Each still returns its error.
  int64_t unpairedReleases;
  // Heap blocks handed to the plug-in to be freed with free (ID lists, attribute-ID vectors).
  int64_t hostBlocksHandedOut;
};
Balance GetBalance();
// The functions of the unpaired releases since Reset(), in order.
std::vector<std::string> UnpairedReleases();
// Called with every heap block handed to the plug-in to be freed, right after it was allocated
// or grown (a test allocator tracks it until it is freed); null: none. Kept across Reset().
void SetHandOutObserver(void (*observer)(void* block));
// Open scopes of the calling thread.
int ThreadScopeDepth();
// Waits until every requested background task has finished (held ones too).
void WaitForTasks();
// Holds background tasks: from now on a requested task starts its thread but waits, before
// running its procedure, until ReleaseTasks(); the tasks held so far then run. Not undone by
// Reset(): a test that holds tasks releases them.
void HoldTasks();
void ReleaseTasks();
// Waits until at least `held` tasks wait at the hold and at least `waiters` threads wait in
// WaitForTasks(); false when that has not happened within the time.
bool WaitUntilTasks(int64_t held, int64_t waiters, int timeoutMs = 10000);

// Unicode helpers for tests.
std::u16string U(const std::string& utf8);
std::string Utf8(const unicode* s);
std::string Utf8(const std::u16string& s);

}  // namespace simhost
