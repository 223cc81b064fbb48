// Counts the heap bytes that the calling thread's allocations and frees add while counting is on.
#pragma once

#include <cstdint>

namespace zarvbench {

// Starts counting on the calling thread: from here on, each block allocated adds its usable size
// and each block freed takes its usable size away, whoever allocates (the plug-in, the host, the
// benchmark). Not nestable.
void StartHeapCount();
// Stops counting and returns the bytes added since StartHeapCount (negative when more was freed).
int64_t StopHeapCount();

}  // namespace zarvbench
