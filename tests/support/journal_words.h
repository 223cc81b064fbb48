// A host-call argument as the simulated host's journal records it: widened to a 64-bit word.
#pragma once

#include <cstdint>

namespace zarvtest {

// The journal's word for a pointer argument: its address.
template <typename T>
uint64_t W(T* p) {
  return reinterpret_cast<uintptr_t>(p);
}
// The journal's word for an integer argument: sign-extended, as the host's calls pass it.
inline uint64_t W(int64_t v) {
  return static_cast<uint64_t>(v);
}

}  // namespace zarvtest
