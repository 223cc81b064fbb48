// Counts the heap allocations made on the calling thread and tells whose code made each: the
// plug-in's, the simulated host's, or neither (the test itself, the C++ runtime on its own).
//
// Beside support/alloc_fault.h, which fails the plug-in's own calls of malloc (those whose return
// address lies in the plug-in), this counter looks up the whole stack: a block the plug-in gets
// through the C++ runtime (operator new, a std::string) counts as the plug-in's too, and one the
// host allocates while serving the plug-in counts as the host's. It counts only on the thread
// that started it.
#pragma once

#include <cstddef>

namespace zarvalloc {

struct Count {
  int library = 0;              // made by code of libzarvns.so
  int host = 0;                 // made by code of libzarvsimhost.so
  int other = 0;                // made by neither
  void* lastLibrary = nullptr;  // the block of the last allocation the plug-in made
  int total() const { return library + host + other; }
  // The block given to Start was given back (free, or operator delete, which reaches free) on
  // the calling thread, by whatever code.
  bool watchedFreed = false;
};

// Starts counting the calling thread's allocations (malloc, calloc, realloc,
// aligned forms and operator new, which all reach malloc), and watching for the
// free of `watched` when it is not null. Not nestable.
// False when the two libraries' code could not be located: nothing can then be
// attributed, and the caller must not trust a count.
bool Start(const void* watched = nullptr);
// Stops counting and returns what was counted since Start.
Count Stop();

}  // namespace zarvalloc
