// Test allocator: interposes the heap functions, counts and fails the plug-in's allocations.
#include "support/alloc_fault.h"

#include <dlfcn.h>
#include <link.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

using MallocFn = void* (*)(size_t);
using CallocFn = void* (*)(size_t, size_t);
using ReallocFn = void* (*)(void*, size_t);
using FreeFn = void (*)(void*);

// The allocator that follows this one in symbol order, found once with
// dlsym(RTLD_NEXT). dlsym itself may allocate; while it runs, that thread is
// served from a small static arena whose blocks are never given back.
MallocFn gRealMalloc = nullptr;
CallocFn gRealCalloc = nullptr;
ReallocFn gRealRealloc = nullptr;
FreeFn gRealFree = nullptr;
std::atomic<int> gResolveState{0};  // 0 not yet, 1 resolving, 2 done
thread_local bool tResolving = false;

alignas(16) char gArena[1 << 16];
std::atomic<size_t> gArenaUsed{0};

bool InArena(const void* p) {
  auto* c = static_cast<const char*>(p);
  return c >= gArena && c < gArena + sizeof gArena;
}

// Arena blocks carry their size in front, so that realloc can copy them.
void* ArenaAlloc(size_t n) {
  size_t need = (n + sizeof(size_t) + 15) & ~size_t{15};
  size_t at = gArenaUsed.fetch_add(need);
  if (at + need > sizeof gArena) return nullptr;
  std::memcpy(gArena + at, &n, sizeof n);
  return gArena + at + sizeof(size_t);
}

size_t ArenaSize(const void* p) {
  size_t n;
  std::memcpy(&n, static_cast<const char*>(p) - sizeof(size_t), sizeof n);
  return n;
}

// False while this thread is inside dlsym (the caller then uses the arena).
bool Resolve() {
  if (gResolveState.load(std::memory_order_acquire) == 2) return true;
  if (tResolving) return false;
  int expected = 0;
  if (gResolveState.compare_exchange_strong(expected, 1)) {
    tResolving = true;
    gRealMalloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
    gRealCalloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
    gRealRealloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
    gRealFree = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
    tResolving = false;
    gResolveState.store(2, std::memory_order_release);
    return true;
  }
  while (gResolveState.load(std::memory_order_acquire) != 2) sched_yield();
  return true;
}

// ---- Where the plug-in's code lies ----
struct Range {
  uintptr_t lo, hi;
};
constexpr int kMaxRanges = 4;
Range gRanges[kMaxRanges];
std::atomic<int> gRangeCount{-1};  // -1: not looked for yet

int FindPlugin(dl_phdr_info* info, size_t, void* data) {
  auto* count = static_cast<int*>(data);
  const char* name = info->dlpi_name;
  size_t len = name != nullptr ? std::strlen(name) : 0;
  static constexpr char kSuffix[] = "libzarvns.so";
  constexpr size_t kSuffixLen = sizeof kSuffix - 1;
  if (len < kSuffixLen || std::strcmp(name + len - kSuffixLen, kSuffix) != 0) return 0;
  for (int i = 0; i < info->dlpi_phnum && *count < kMaxRanges; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
    uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
    gRanges[(*count)++] = Range{lo, lo + ph.p_memsz};
  }
  return 1;
}

bool FromPlugin(const void* returnAddress) {
  int n = gRangeCount.load(std::memory_order_acquire);
  auto ra = reinterpret_cast<uintptr_t>(returnAddress);
  for (int i = 0; i < n; ++i)
    if (ra >= gRanges[i].lo && ra < gRanges[i].hi) return true;
  return false;
}

// ---- Failure schedule ----
std::atomic<bool> gArmed{false};
std::atomic<uint64_t> gFailAt{0};
std::atomic<bool> gPersistent{false};
std::atomic<uint64_t> gSeen{0};
std::atomic<uint64_t> gFailed{0};

bool ShouldFail() {
  uint64_t n = gSeen.fetch_add(1) + 1;
  if (!gArmed.load()) return false;
  uint64_t k = gFailAt.load();
  if (k == 0) return false;
  bool fail = gPersistent.load() ? n >= k : n == k;
  if (fail) gFailed.fetch_add(1);
  return fail;
}

// ---- Live blocks: open-addressed sets of addresses ----
// Each set is guarded by gSetLock, a spin lock (a heap-free lock, usable inside
// malloc). Addresses are kept masked (the top bits set, so never a valid user
// address, nor 0 or 1): LeakSanitizer, which scans globals for pointers, must
// not take these tables for references that keep a leaked block alive.
constexpr size_t kSlots = 1 << 15;
constexpr uintptr_t kEmpty = 0, kGone = 1;
constexpr uintptr_t kMask = 0xFFFF000000000000ull;
uintptr_t Masked(const void* p) {
  return reinterpret_cast<uintptr_t>(p) ^ kMask;
}
std::atomic_flag gSetLock = ATOMIC_FLAG_INIT;

struct SetGuard {
  SetGuard() {
    while (gSetLock.test_and_set(std::memory_order_acquire)) sched_yield();
  }
  ~SetGuard() { gSetLock.clear(std::memory_order_release); }
};

size_t Hash(uintptr_t p) {
  return (p >> 4) * 0x9E3779B97F4A7C15ull >> 49;
}

struct BlockSet {
  uintptr_t slots[kSlots] = {};
  size_t live = 0, gone = 0;

  void Rebuild() {
    static uintptr_t keep[kSlots];
    size_t n = 0;
    for (uintptr_t v : slots)
      if (v > kGone) keep[n++] = v;
    std::memset(slots, 0, sizeof slots);
    for (size_t i = 0; i < n; ++i) {
      size_t at = Hash(keep[i]) & (kSlots - 1);
      while (slots[at] != kEmpty) at = (at + 1) & (kSlots - 1);
      slots[at] = keep[i];
    }
    gone = 0;
  }
  // The caller holds gSetLock.
  void Insert(void* p) {
    if (live + gone >= kSlots / 2) Rebuild();
    if (live >= kSlots / 2) return;  // full: the block is not tracked
    size_t at = Hash(Masked(p)) & (kSlots - 1);
    while (slots[at] > kGone) {
      if (slots[at] == Masked(p)) return;  // already tracked
      at = (at + 1) & (kSlots - 1);
    }
    if (slots[at] == kGone) --gone;
    slots[at] = Masked(p);
    ++live;
  }
  // The caller holds gSetLock.
  void Erase(void* p) {
    if (live == 0) return;
    size_t at = Hash(Masked(p)) & (kSlots - 1);
    for (size_t probes = 0; probes < kSlots && slots[at] != kEmpty; ++probes) {
      if (slots[at] == Masked(p)) {
        slots[at] = kGone;
        --live;
        ++gone;
        return;
      }
      at = (at + 1) & (kSlots - 1);
    }
  }
};

constinit BlockSet gPluginBlocks;  // allocated by the plug-in's code
constinit BlockSet gHostBlocks;    // allocated by the host and handed to the plug-in to free

void Remember(void* p) {
  if (p == nullptr) return;
  SetGuard guard;
  gPluginBlocks.Insert(p);
}

// Forgets p before it is handed back, so that a block reused at once is not confused with it.
void Forget(void* p) {
  if (p == nullptr) return;
  SetGuard guard;
  gPluginBlocks.Erase(p);
  gHostBlocks.Erase(p);
}

bool Tracking() {
  return gRangeCount.load(std::memory_order_acquire) > 0;
}

}  // namespace

extern "C" {

void* malloc(size_t n) {
  if (!Resolve()) return ArenaAlloc(n);
  if (Tracking() && FromPlugin(__builtin_return_address(0))) {
    if (ShouldFail()) {
      errno = ENOMEM;
      return nullptr;
    }
    void* p = gRealMalloc(n);
    Remember(p);
    return p;
  }
  return gRealMalloc(n);
}

void* calloc(size_t count, size_t size) {
  if (!Resolve()) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    return ArenaAlloc(count * size);  // the arena is zero: never reused
  }
  if (Tracking() && FromPlugin(__builtin_return_address(0))) {
    if (ShouldFail()) {
      errno = ENOMEM;
      return nullptr;
    }
    void* p = gRealCalloc(count, size);
    Remember(p);
    return p;
  }
  return gRealCalloc(count, size);
}

void* realloc(void* old, size_t n) {
  if (!Resolve() || InArena(old)) {
    void* p = Resolve() ? gRealMalloc(n) : ArenaAlloc(n);
    if (p != nullptr && old != nullptr) {
      size_t have = ArenaSize(old);
      std::memcpy(p, old, have < n ? have : n);
    }
    return p;
  }
  if (Tracking() && FromPlugin(__builtin_return_address(0))) {
    if (ShouldFail()) {
      errno = ENOMEM;
      return nullptr;  // the old block stays valid and owned by the caller
    }
    Forget(old);
    void* p = gRealRealloc(old, n);
    Remember(p != nullptr ? p : (n != 0 ? old : nullptr));
    return p;
  }
  Forget(old);
  void* p = gRealRealloc(old, n);
  return p;
}

void free(void* p) {
  if (p == nullptr || InArena(p)) return;
  if (!Resolve()) return;  // cannot happen: nothing was handed out before
  if (Tracking()) Forget(p);
  gRealFree(p);
}

}  // extern "C"

namespace zarvtest::alloc {

bool Init() {
  if (!Resolve()) return false;
  int n = gRangeCount.load();
  if (n < 0) {
    int count = 0;
    dl_iterate_phdr(&FindPlugin, &count);
    gRangeCount.store(count, std::memory_order_release);
    n = count;
  }
  return n > 0 && gRealMalloc != nullptr;
}

void Arm(uint64_t k, Mode mode) {
  Init();
  gArmed.store(false);
  gSeen.store(0);
  gFailed.store(0);
  gFailAt.store(k);
  gPersistent.store(mode == Mode::kPersistent);
  gArmed.store(true);
}

void Disarm() {
  gArmed.store(false);
}

uint64_t Seen() {
  return gSeen.load();
}
uint64_t Failed() {
  return gFailed.load();
}

int64_t LiveBlocks() {
  SetGuard guard;
  return static_cast<int64_t>(gPluginBlocks.live);
}

void AdoptHostBlock(void* block) {
  if (block == nullptr) return;
  SetGuard guard;
  gHostBlocks.Insert(block);
}

int64_t LiveHostBlocks() {
  SetGuard guard;
  return static_cast<int64_t>(gHostBlocks.live);
}

}  // namespace zarvtest::alloc
