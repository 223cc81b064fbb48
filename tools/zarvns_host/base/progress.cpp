// The progress line of long commands.
#include "base/progress.h"

#include <cstdio>

namespace zhost {

// Draws one line on standard error that is overwritten at each redraw and erased by the
// destructor; the constructor starts the clock for the time estimate.
Progress::Progress(bool shown, std::string what, size_t total)
    : shown_(shown), what_(std::move(what)), total_(total), start_(Clock::now()) {}

Progress::~Progress() {
  if (drawn_) std::fprintf(stderr, "\r\033[K");
}

void Progress::Update(size_t done) {
  if (!shown_) return;
  Clock::time_point now = Clock::now();
  // The first call always draws; later ones within 100 ms are dropped, so the last count may not
  // be shown.
  if (drawn_ && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
  lastDrawn_ = now;
  drawn_ = true;
  double elapsed = std::chrono::duration<double>(now - start_).count();
  std::fprintf(stderr, "\r%s\033[K", Line(what_, done, total_, elapsed).c_str());
  std::fflush(stderr);
}

std::string Progress::Line(const std::string& what, size_t done, size_t total, double elapsed) {
  constexpr size_t kWidth = 30;
  // Keeps the filled part within the width; otherwise the unsigned subtraction below would wrap.
  if (done > total) done = total;
  // An empty total gives a full bar and avoids dividing by zero.
  size_t filled = total == 0 ? kWidth : done * kWidth / total;
  std::string bar = "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "]";
  std::string line = what + " " + bar + " " + std::to_string(done) + "/" + std::to_string(total);
  if (done > 0 && done < total) {
    // Assumes a steady pace: 25 of 100 done in 10 s leaves 10 * 75 / 25 = 30 s.
    double left = elapsed * static_cast<double>(total - done) / static_cast<double>(done);
    line += ", about " + std::to_string(static_cast<long>(left + 0.5)) + " s left";
  }
  return line;
}

}  // namespace zhost
