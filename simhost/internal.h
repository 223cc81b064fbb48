// Internal state of the simulated directory host, shared by its source files.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "host/host.h"
#include "simhost/attributes.h"
#include "simhost/class_names.h"
#include "simhost/control.h"
#include "simhost/control_volumes.h"
#include "simhost/entries_by_id.h"
#include "simhost/relative_name.h"

namespace simhost::detail {

// ---- Journal and faults ----
extern std::atomic<bool> gHooksOn;
// Called with the function's name at every hooked call when set (SetCallProbe).
extern std::atomic<void (*)(const char*)> gCallProbe;

template <typename T>
inline uint64_t Widen(T v) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<uintptr_t>(v);
  else if constexpr (std::is_enum_v<T>)
    return static_cast<uint64_t>(v);
  else
    return static_cast<uint64_t>(static_cast<int64_t>(v));
}
inline uint64_t Widen(uint64_t v) {
  return v;
}
inline uint64_t Widen(uint32_t v) {
  return v;
}

// Records the call and returns an injected status, or throws an injected exception.
// A function whose result is not a status (injectable false) can only be made to throw.
std::optional<int> Enter(const char* function, std::vector<uint64_t>&& args,
                         bool injectable = true);

template <typename... A>
inline std::optional<int> Hook(const char* function, A... args) {
  if (auto probe = gCallProbe.load(std::memory_order_acquire)) probe(function);
  if (!gHooksOn.load(std::memory_order_relaxed)) return std::nullopt;
  return Enter(function, std::vector<uint64_t>{Widen(args)...});
}

// As Hook, with the journal's arguments given whole (a call whose records are journaled too).
inline std::optional<int> HookWith(const char* function, std::vector<uint64_t>&& args) {
  if (auto probe = gCallProbe.load(std::memory_order_acquire)) probe(function);
  if (!gHooksOn.load(std::memory_order_relaxed)) return std::nullopt;
  return Enter(function, std::move(args));
}

template <typename... A>
inline void Record(const char* function, A... args) {
  if (auto probe = gCallProbe.load(std::memory_order_acquire)) probe(function);
  if (!gHooksOn.load(std::memory_order_relaxed)) return;
  (void)Enter(function, std::vector<uint64_t>{Widen(args)...}, false);
}

// ---- Log ----
// Throws the exception ThrowNth armed for a function that is not journalled ("ZarvServLog": a
// log line of any level).
void ThrowIfArmed(const char* function);
void AddLog(Level level, const char* format, va_list ap);

// ---- Counters ----
// The calling thread's shard of every Tally, chosen once per thread.
unsigned TallyShard();

// A counter that threads bump without sharing a cache line: each thread adds
// to its own shard, and a read sums the shards. Reads and resets are exact
// once the threads that counted have been joined or have synchronised with the
// reader (as WaitForTasks does); meanwhile a read may miss increments in flight.
class Tally {
 public:
  static constexpr unsigned kShards = 64;
  // Changes return nothing: a per-thread shard has no meaningful running total.
  void operator++() { Add(1); }
  void operator--() { Add(-1); }
  void operator+=(int64_t n) { Add(n); }
  void operator-=(int64_t n) { Add(-n); }
  void fetch_add(int64_t n) { Add(n); }
  void fetch_sub(int64_t n) { Add(-n); }
  int64_t load() const {
    int64_t sum = 0;
    for (const Shard& s : shards_) sum += s.n.load(std::memory_order_relaxed);
    return sum;
  }
  void store(int64_t v) {
    for (Shard& s : shards_) s.n.store(0, std::memory_order_relaxed);
    shards_[0].n.store(v, std::memory_order_relaxed);
  }

 private:
  void Add(int64_t n) { shards_[TallyShard()].n.fetch_add(n, std::memory_order_relaxed); }
  struct alignas(64) Shard {
    std::atomic<int64_t> n{0};
  };
  Shard shards_[kShards];
};

struct Counters {
  Tally scopesOpened, scopesEnded;
  Tally contextsCreated, contextsFreed;
  Tally locksTaken, locksReleased;
  Tally transactionsBegun, transactionsFinished;
  Tally liveHandles;
  Tally tasksRequested, tasksFinished;
  Tally mutexesAcquired, mutexesReleased;
  Tally hostBlocksHandedOut;
};
extern Counters gCounters;

// A release without a take: counted and named for UnpairedReleases().
void NoteUnpaired(const char* function);
// A heap block handed to the plug-in, which frees it: counted, and shown to the observer.
void HandOut(void* block);

// ---- Directory model ----
// Its members in an order that leaves no padding between them.
struct Entry {
  uint32_t id = 0;
  uint32_t parent = 0;
  ClassName objectClass;
  uint32_t classID = 0;
  uint32_t flags = 0;
  // Store-handle facts (handles_host.cpp): unset subordinate count = counted children.
  uint32_t internalFlags = 0;
  uint32_t partitionID = 1;
  bool remoteOnly = false;
  RelativeName rdn;  // "CN=u1"
  TIMESTAMP cts{}, mts{};
  Attributes attrs;  // by attribute ID
  std::optional<uint32_t> subordinateCount;
};

// A partition of the store and its change cache (store_partition.cpp).
struct ChangeRecord {
  uint32_t entryID;
  std::vector<uint8_t> data;
  TIMESTAMP ts;
};
struct Partition {
  uint32_t id = 1;
  uint32_t rootID = 0;
  uint64_t type = 0, state = 0, flags = 0;
  TIMESTAMP lastIssued{};
  std::map<uint32_t, ChangeRecord> changeCache;  // by entry ID
};

struct SchemaAttr {
  uint32_t id;
  std::u16string name;
};

struct Directory {
  EntriesById<Entry> entries;  // by ID, in ID order
  uint32_t nextID = 1;
  uint32_t rootID = 0;
  uint32_t serverID = 0;
  uint32_t orgID = 0;
  std::u16string tree;
  std::map<std::u16string, uint32_t> attrIDs;  // upper-cased name -> ID
  std::map<uint32_t, std::u16string> attrNames;
  uint32_t nextAttrID = 0x100;
  std::map<uint32_t, uint32_t> uidCache;           // local UID map: entry -> UID
  std::map<uint32_t, uint32_t> uidOverrides;       // UID -> entry
  std::set<std::pair<uint32_t, uint32_t>> grants;  // (trustee, target)
  int grantedWord = 1;                             // what a management check stores for a grant
  std::map<uint32_t, std::vector<uint32_t>> sev;
  uint32_t timeCounter = 1000;
  std::map<uint32_t, Partition> partitions;          // by ID; the default tree seeds partition 1
  std::map<std::string, std::string> serverVolumes;  // storage service: upper-cased name -> DN
  ThreadFacts lastCompareThread;                     // the caller of the last DCCompareAttribute
  ReadToBufferFill readFill;                         // how DCReadToBuffer fills its records
};

// Guards the model (not the name-base lock, which is a separate modelled lock).
// Never held across a call back into the plug-in.
extern std::recursive_mutex gDirMutex;
extern Directory gDir;

inline std::unique_lock<std::recursive_mutex> LockDir() {
  return std::unique_lock<std::recursive_mutex>(gDirMutex);
}

// Helpers over gDir; the caller holds gDirMutex.
Entry* FindLocal(uint32_t id);  // null for unknown and remote-only entries
Entry* FindAny(uint32_t id);
uint32_t AttrID(const std::u16string& name);  // creates on first use
std::optional<uint32_t> AttrIDIfKnown(const std::u16string& name);
uint32_t GuidAttrID();
uint32_t UidAttrID();
std::optional<uint32_t> StoredUid(const Entry& e);
TIMESTAMP NextTimestamp();
void SeedDefaultTree();
// Indexes of names, GUIDs and UIDs (lookup_index.cpp), so that a look-up costs
// the same in a directory of any size. The caller holds gDirMutex.
// A host function that adds, removes, renames or moves an entry, or gives it a
// GUID or a UID, calls IndexEntry(id) after the change; one that replaces the
// model wholesale (a reset, a transaction's abort or refused write-through)
// calls ModelChanged(). Taking a GUID or UID away needs neither: look-ups
// check each candidate.
void IndexEntry(uint32_t id);
void ModelChanged();
// The model was emptied (a reset): the indexes are kept from here on as
// entries are added, so that seeding a large directory builds them once.
void ModelEmptied();
// Sizes the indexes for a model of `entries` entries (a large load ahead).
void ReserveIndexes(size_t entries);
// The first child (by ID) of `parent` that an unescaped name component names
// (typed "CN=u1" against the whole relative name, typeless "u1" against its value).
std::optional<uint32_t> ChildNamed(uint32_t parent, const std::u16string& component,
                                   bool includeRemote);
// The first child (by ID) of `parent`, local or remote-only, whose whole
// relative name is `rdn` without letter case ("cn=U1" for "CN=u1").
std::optional<uint32_t> ChildWithRdn(uint32_t parent, const std::u16string& rdn);
// The first child (by ID) of `parent`, local or remote-only, whose relative
// name's value (after its first "=") is `value` without letter case.
std::optional<uint32_t> ChildWithValue(uint32_t parent, const std::u16string& value);
// How many entries, local or remote-only, have `parent` as their parent.
uint32_t ChildCount(uint32_t parent);
// The first local entry (by ID) that holds the GUID, or that the local UID map
// answers the UID for (its cached UID, else its uidNumber).
std::optional<uint32_t> FirstLocalWithGuid(const void* guid);
std::optional<uint32_t> FirstLocalWithUid(uint32_t uid);

// The name-base lock that BeginNameBaseLock takes (scopes.cpp), for the
// model's own changes that must wait for it.
std::shared_mutex& NameBaseLock();

// Names (names.cpp). The caller holds gDirMutex.
std::optional<uint32_t> ResolveName(const std::u16string& name, bool includeRemote);
std::u16string FullName(uint32_t id);  // ".CN=u1.O=org.T1."
std::u16string UpperU(const std::u16string& s);
bool SameUnits(const std::u16string& a, const std::u16string& b);  // case-insensitive
std::u16string FromUnicode(const unicode* s);

// The names ParseDN was given and ParseRDN's length adjustment (parsed_names.cpp).
void NoteParsedName(const unicode* name);
void ResetParsing();  // no names, adjustment 0
int RDNLengthAdjust();

// Directory-client contexts (contexts.cpp).
struct Context {
  uint32_t entry = 0;  // 0: nowhere
  bool authenticated = false;
  std::u16string base;
  uint32_t readCursor = 0;  // values handed out by DCReadToBuffer so far
};
// Looks up a live context; the caller holds gDirMutex.
Context* FindContext(int handle);

}  // namespace simhost::detail

// Opens a hooked host function: records the call and returns an injected status.
#define SIM_HOOK(...)                                                                  \
  do {                                                                                 \
    if (auto injected_ = ::simhost::detail::Hook(__func__ __VA_OPT__(, ) __VA_ARGS__)) \
      return *injected_;                                                               \
  } while (0)

// Records a call of a host function that has no status to inject.
#define SIM_RECORD(...) ::simhost::detail::Record(__func__ __VA_OPT__(, ) __VA_ARGS__)
