// A progress line on standard error for long commands: a bar, a count and an estimate.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace zhost {

// Shows "WHAT [#####.....] DONE/TOTAL, about N s left" on standard error,
// redrawn in place at most ten times a second, and erased when the work ends
// (at destruction). A hidden one (--json, or standard error not a terminal)
// writes nothing.
class Progress {
 public:
  Progress(bool shown, std::string what, size_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` of the total are finished.
  void Update(size_t done);

  // The line for `done` of `total` after `elapsed` seconds (also for tests).
  static std::string Line(const std::string& what, size_t done, size_t total, double elapsed);

 private:
  using Clock = std::chrono::steady_clock;
  bool shown_;
  bool drawn_ = false;
  std::string what_;
  size_t total_;
  Clock::time_point start_, lastDrawn_;
};

}  // namespace zhost
