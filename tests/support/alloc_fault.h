// Test allocator: counts the plug-in's heap blocks and makes a chosen allocation of it fail.
//
// A test binary that links alloc_fault.cpp replaces malloc, calloc, realloc and
// free for the whole process and forwards every call to the allocator that
// follows it in symbol order (libc's, or the sanitizer runtime's under ASan,
// which so keeps seeing every block and can still report leaks). Only calls
// made directly from the plug-in's code (the return address lies in
// libzarvns.so) are counted and can be failed; the simulated host, the test
// framework and the C++ runtime are never failed. Blocks the plug-in allocates
// are remembered until they are freed, by anyone, so that a test can see what
// the plug-in still holds.
#pragma once

#include <cstdint>

namespace zarvtest::alloc {

enum class Mode {
  kTransient,   // only the k-th counted allocation fails
  kPersistent,  // the k-th and every later counted allocation fail
};

// Finds the plug-in in the process and starts tracking. Called by Arm; idempotent.
// False when the plug-in's code cannot be located or the interposer is not linked.
bool Init();

// From now on, the k-th (1-based) allocation by the plug-in fails in the given
// mode. k = 0 counts without failing anything. Thread-safe; allocations on any
// thread count.
void Arm(uint64_t k, Mode mode);
// Stops failing; the counts stay readable until the next Arm.
void Disarm();

// Allocations by the plug-in since the last Arm, failed ones included.
uint64_t Seen();
// Allocations failed since the last Arm.
uint64_t Failed();

// Blocks allocated by the plug-in since Init and not freed yet.
int64_t LiveBlocks();

// Tracks a block the host allocated and handed to the plug-in to free, until
// it is freed or grown by anyone (the simulated host's hand-out observer).
void AdoptHostBlock(void* block);
// Blocks adopted and not freed yet.
int64_t LiveHostBlocks();

}  // namespace zarvtest::alloc
