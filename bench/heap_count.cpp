// A heap count for the benchmarks: the benchmark binary defines the C allocation functions, which
// forward to the C library's own and, while the calling thread counts, add or take away each
// block's usable size.
#include "heap_count.h"

#include <malloc.h>

#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* block);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

thread_local bool tCounting = false;
thread_local int64_t tBytes = 0;

int64_t Usable(void* block) {
  return block == nullptr ? 0 : static_cast<int64_t>(malloc_usable_size(block));
}

void* Added(void* block) {
  if (tCounting) tBytes += Usable(block);
  return block;
}

}  // namespace

namespace zarvbench {

void StartHeapCount() {
  tBytes = 0;
  tCounting = true;
}

int64_t StopHeapCount() {
  tCounting = false;
  return tBytes;
}

}  // namespace zarvbench

extern "C" {

void* malloc(size_t size) {
  return Added(__libc_malloc(size));
}

void free(void* block) {
  if (tCounting) tBytes -= Usable(block);
  __libc_free(block);
}

void* calloc(size_t count, size_t size) {
  return Added(__libc_calloc(count, size));
}

void* realloc(void* block, size_t size) {
  const int64_t before = tCounting ? Usable(block) : 0;
  void* grown = __libc_realloc(block, size);
  // A failed realloc leaves the block as it was; realloc(block, 0) frees it.
  if (tCounting && (grown != nullptr || size == 0)) tBytes += Usable(grown) - before;
  return grown;
}

void* memalign(size_t alignment, size_t size) {
  return Added(__libc_memalign(alignment, size));
}

void* aligned_alloc(size_t alignment, size_t size) {
  return Added(__libc_memalign(alignment, size));
}

int posix_memalign(void** block, size_t alignment, size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* aligned = __libc_memalign(alignment, size);
  if (aligned == nullptr) return ENOMEM;
  *block = Added(aligned);
  return 0;
}

}  // extern "C"
