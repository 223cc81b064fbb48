// How many threads a load of the tree uses (ZARVNS_LOAD_THREADS), and the loop that spreads a
// range of work over them.
#pragma once

#include <cstddef>
#include <functional>

namespace zhost {

// The largest --load-threads taken.
constexpr int kMaxLoadThreads = 64;

// The threads a load uses: the count SetLoadThreads gave, else ZARVNS_LOAD_THREADS when it
// holds 1 to kMaxLoadThreads, else the machine's processors, at most 8. A load gives the same
// tree and IDs whatever the count. SetLoadThreads (a test's) caps the count at kMaxLoadThreads;
// below 1 it goes back to the default. Any thread may call either.
int LoadThreads();
void SetLoadThreads(int threads);

// The count the environment variable NAME holds when it is 1 to `max` in decimal, else 0.
int CountFromEnvironment(const char* name, int max);

// Calls part(begin, end) for consecutive slices of [0, count) that together cover it, each slice
// on a thread of its own, LoadThreads() of them at most (one: on the calling thread, in order),
// and returns once every slice is done. `part` must not throw; what the slices write must be
// theirs alone.
void ForEachSlice(size_t count, const std::function<void(size_t begin, size_t end)>& part);

}  // namespace zhost
