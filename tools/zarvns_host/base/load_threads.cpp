// The load's thread count and its parallel loop.
#include "base/load_threads.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace zhost {

namespace {

std::atomic<int> chosen{0};  // SetLoadThreads's; 0: none

}  // namespace

int CountFromEnvironment(const char* name, int max) {
  const char* text = std::getenv(name);
  // Ten digits could pass an int; no count taken here has more than four.
  if (text == nullptr || *text == '\0' || std::strlen(text) > 4) return 0;
  int n = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 0;
    n = n * 10 + (*p - '0');
  }
  return n >= 1 && n <= max ? n : 0;
}

int LoadThreads() {
  if (int n = chosen.load(std::memory_order_relaxed); n > 0) return n;
  static const int given = CountFromEnvironment("ZARVNS_LOAD_THREADS", kMaxLoadThreads);
  if (given > 0) return given;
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
