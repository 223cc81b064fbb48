// How many threads a load of the tree uses (--load-threads), and the loop that spreads a range
// of work over them.
#pragma once

#include <cstddef>
#include <functional>

namespace zhost {

// The largest --load-threads taken.
constexpr int kMaxLoadThreads = 64;

// The threads a load uses: --load-threads when given, else the machine's processors, at most 8.
// Set before the load begins (the program's options), at most kMaxLoadThreads; below 1 back to
// the default. Any thread may read it.
int LoadThreads();
void SetLoadThreads(int threads);

// Calls part(begin, end) for consecutive slices of [0, count) that together cover it, each slice
// on a thread of its own, LoadThreads() of them at most (one: on the calling thread, in order),
// and returns once every slice is done. `part` must not throw; what the slices write must be
// theirs alone.
void ForEachSlice(size_t count, const std::function<void(size_t begin, size_t end)>& part);

}  // namespace zhost
