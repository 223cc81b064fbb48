// The load's thread count and its parallel loop.
#include "base/load_threads.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace zhost {

namespace {

std::atomic<int> chosen{0};  // 0: none given

}  // namespace

int LoadThreads() {
  if (int n = chosen.load(std::memory_order_relaxed); n > 0) return n;
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

void SetLoadThreads(int threads) {
  chosen.store(std::min(std::max(threads, 0), kMaxLoadThreads), std::memory_order_relaxed);
}

void ForEachSlice(size_t count, const std::function<void(size_t, size_t)>& part) {
  // Slices too small to pay for a thread are not made.
  constexpr size_t kSmallest = 1024;
  size_t slices = std::min(static_cast<size_t>(LoadThreads()), (count + kSmallest - 1) / kSmallest);
  if (slices <= 1) {
    if (count > 0) part(0, count);
    return;
  }
  std::vector<std::thread> threads;
  threads.reserve(slices - 1);
  size_t step = (count + slices - 1) / slices;
  for (size_t begin = step; begin < count; begin += step)
    threads.emplace_back([&part, begin, end = std::min(count, begin + step)] { part(begin, end); });
  part(0, std::min(count, step));
  for (std::thread& t : threads) t.join();
}

}  // namespace zhost
