// Shared helpers of the simulated host's store handle functions (handles_host.cpp,
// store_entry.cpp, store_partition.cpp).
#pragma once

#include "host/handles.h"
#include "simhost/control_handles.h"
#include "simhost/internal.h"

// Journal a store call under an explicit name ("Class::member"); the status variant
// returns an injected status.
#define SIM_HOOK_AS(name, ...)                                                     \
  do {                                                                             \
    if (auto injected_ = ::simhost::detail::Hook(name __VA_OPT__(, ) __VA_ARGS__)) \
      return *injected_;                                                           \
  } while (0)
#define SIM_RECORD_AS(name, ...) ::simhost::detail::Record(name __VA_OPT__(, ) __VA_ARGS__)

namespace simhost::detail {

// The value at (entry, attribute, index), or null. The caller holds gDirMutex.
Value* FindValue(uint32_t entryID, uint32_t attrID, uint64_t index);
// Copies at most units - 1 units of s and a terminator into dest.
void CopyBounded(const std::u16string& s, unicode* dest, size_t units);
// Partition of the model, or null. The caller holds gDirMutex.
Partition* FindPartition(uint32_t id);

}  // namespace simhost::detail
