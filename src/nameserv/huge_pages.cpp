// Huge-page advice for the private indexes' large blocks.
#include "nameserv/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace zarv::nameserv {

// Advises the kernel to use huge pages for the whole 2 MiB pages inside a block.
void AdviseHugePages(void* block, size_t bytes) {
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const auto start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (start + bytes) & ~(kHugePage - 1);
  // 4 MiB starting at 3 MiB advises 4 to 6 MiB; a 1 MiB block advises nothing.
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace zarv::nameserv
