// A malloc that counts: the test binary defines the C allocation functions, so that every
// allocation of the process, the plug-in's and the host's included, comes through here. It
// forwards to the C library's own allocator and, while the calling thread counts, attributes each
// block to the innermost caller on the stack that belongs to the plug-in or the simulated host;
// it also tells whether one watched block was freed.
#include "alloc/alloc_counter.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* block);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

struct Range {
  uintptr_t begin = 0, end = 0;
};
// The executable segments of the two libraries, found once before counting starts.
constexpr int kMaxRanges = 8;
Range gLibrary[kMaxRanges], gHost[kMaxRanges];
int gLibraryRanges = 0, gHostRanges = 0;

thread_local bool tCounting = false;
thread_local bool tInside = false;  // an allocation of our own bookkeeping is not counted
thread_local zarvalloc::Count tCount;
thread_local const void* tWatched = nullptr;

// The file name of the object that defines a symbol.
const char* FileOf(const char* symbol) {
  Dl_info info{};
  void* address = dlsym(RTLD_DEFAULT, symbol);
  if (address == nullptr || dladdr(address, &info) == 0) return nullptr;
  return info.dli_fname;
}

struct Want {
  const char* file;
  Range* ranges;
  int* count;
};

int CollectSegments(dl_phdr_info* info, size_t, void* data) {
  auto* want = static_cast<Want*>(data);
  for (Want* w = want; w < want + 2; ++w) {
    if (w->file == nullptr || info->dlpi_name == nullptr ||
        std::strcmp(info->dlpi_name, w->file) != 0)
      continue;
    for (int i = 0; i < info->dlpi_phnum && *w->count < kMaxRanges; ++i) {
      const ElfW(Phdr)& ph = info->dlpi_phdr[i];
      if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
      uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
      w->ranges[(*w->count)++] = Range{begin, begin + ph.p_memsz};
    }
  }
  return 0;
}

void FindLibraries() {
  if (gLibraryRanges != 0) return;
  Want want[2] = {
      {FileOf("zarv_idbroker_handler"), gLibrary, &gLibraryRanges},
      {FileOf("DSAClientStart"), gHost, &gHostRanges},
  };
  dl_iterate_phdr(CollectSegments, want);
  // backtrace loads its unwinder on first use, which allocates: do it now.
  void* frames[4];
  backtrace(frames, 4);
}

bool In(const Range* ranges, int n, uintptr_t pc) {
  for (int i = 0; i < n; ++i)
    if (pc >= ranges[i].begin && pc < ranges[i].end) return true;
  return false;
}

void Note(void* block) {
  if (!tCounting || tInside || block == nullptr) return;
  tInside = true;
  void* frames[64];
  int n = backtrace(frames, 64);
  bool counted = false;
  for (int i = 0; i < n && !counted; ++i) {
    auto pc = reinterpret_cast<uintptr_t>(frames[i]);
    if (In(gLibrary, gLibraryRanges, pc)) {
      ++tCount.library;
      tCount.lastLibrary = block;
      counted = true;
    } else if (In(gHost, gHostRanges, pc)) {
      ++tCount.host;
      counted = true;
    }
  }
  if (!counted) ++tCount.other;
  tInside = false;
}

}  // namespace

namespace zarvalloc {

bool Start(const void* watched) {
  FindLibraries();
  tCount = Count{};
  tWatched = watched;
  tCounting = true;
  return gLibraryRanges > 0 && gHostRanges > 0;
}

Count Stop() {
  tCounting = false;
  return tCount;
}

}  // namespace zarvalloc

extern "C" {

void* malloc(size_t size) {
  void* block = __libc_malloc(size);
  Note(block);
  return block;
}

void free(void* block) {
  if (tCounting && block != nullptr && block == tWatched) tCount.watchedFreed = true;
  __libc_free(block);
}

void* calloc(size_t count, size_t size) {
  void* block = __libc_calloc(count, size);
  Note(block);
  return block;
}

void* realloc(void* block, size_t size) {
  void* grown = __libc_realloc(block, size);
  Note(grown);
  return grown;
}

void* memalign(size_t alignment, size_t size) {
  void* block = __libc_memalign(alignment, size);
  Note(block);
  return block;
}

void* aligned_alloc(size_t alignment, size_t size) {
  return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block = memalign(alignment, size);
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}

}  // extern "C"
