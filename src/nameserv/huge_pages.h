// Advice to the kernel that a large private index block be backed by huge pages.
#pragma once

#include <cstddef>

namespace zarv::nameserv {

// Asks for transparent huge pages over the whole 2 MiB pages inside the block, so that random
// look-ups in a large index miss the TLB less often. Only advice: nothing changes when the kernel
// declines, and small blocks are left alone.
void AdviseHugePages(void* block, size_t bytes);

}  // namespace zarv::nameserv
