// Owners of the heap blocks the library holds: its own malloc'ed blocks, and the host's ID lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace zarv {

struct FreeBlock {
  void operator()(void* block) const { std::free(block); }
};

// A malloc'ed block, released with free when its owner goes (on every path). One owner at a
// time; release() hands the block on.
template <typename T>
using HeapBlock = std::unique_ptr<T, FreeBlock>;

// A block of the given size from malloc, or an empty owner when there is no memory.
template <typename T>
HeapBlock<T> AllocateBlock(size_t bytes) {
  return HeapBlock<T>(static_cast<T*>(std::malloc(bytes)));
}

// A host ID list (a heap array ended by 0xFFFFFFFF), released with free when its owner goes.
// The host builds or grows the list in place through Out(): the list is owned from before the
// first host call, so that a host call throwing between two appends cannot lose it.
class IDList {
 public:
  IDList() = default;
  IDList(const IDList&) = delete;
  IDList& operator=(const IDList&) = delete;
  ~IDList() { std::free(ids_); }
  // Where the host stores the list (AddIDToList, GlobalGetTemporarySEV, DSABuildSEV).
  uint32_t** Out() { return &ids_; }
  uint32_t* get() const { return ids_; }

 private:
  uint32_t* ids_ = nullptr;
};

}  // namespace zarv
