// The load's parallel loop: every index of the range once, on at most the threads asked for.
#include "base/load_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace zhost {
namespace {

// Runs ForEachSlice over ranges from empty to 100003 and counts the visits to each index and the
// distinct threads that made them. The second test covers the thread count that SetLoadThreads
// sets and LoadThreads reports.
TEST(ForEachSlice, CoversTheRangeOnceOnAtMostTheThreadsAsked) {
  struct Case {
    size_t count;
    int threads;
  } cases[] = {{0, 4}, {1, 4}, {1023, 8}, {1025, 8}, {5000, 3}, {100003, 8}, {100003, 1}, {9, 64}};
  for (const Case& c : cases) {
    SetLoadThreads(c.threads);
    // Atomic, so that an index wrongly given to two threads shows as a count of 2, not as a data
    // race.
    std::vector<std::atomic<int>> seen(c.count);
    std::mutex m;
    std::set<std::thread::id> threads;
    ForEachSlice(c.count, [&](size_t begin, size_t end) {
      ASSERT_LT(begin, end);
      ASSERT_LE(end, c.count);
      for (size_t i = begin; i < end; ++i) ++seen[i];
      std::lock_guard<std::mutex> hold(m);
      threads.insert(std::this_thread::get_id());
    });
    for (size_t i = 0; i < c.count; ++i) ASSERT_EQ(seen[i].load(), 1) << c.count << " at " << i;
    EXPECT_LE(threads.size(), static_cast<size_t>(c.threads)) << c.count;
    // Only 5000 on 3 threads and 100003 on 8 must really run in parallel.
    if (c.count > 4096 && c.threads > 1) {
      EXPECT_GT(threads.size(), 1u) << c.count;
    }
  }
  SetLoadThreads(0);
}

TEST(LoadThreads, GivenCountIsCappedAndNoneGivenIsTheMachines) {
  SetLoadThreads(1000);
  EXPECT_EQ(LoadThreads(), kMaxLoadThreads);
  SetLoadThreads(3);
  EXPECT_EQ(LoadThreads(), 3);
  SetLoadThreads(0);  // the default again
  // hardware_concurrency may return 0 when unknown, which the clamp raises to 1.
  EXPECT_EQ(LoadThreads(),
            static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)));
}

}  // namespace
}  // namespace zhost
