// The progress line: its bar, count and estimate.
#include "base/progress.h"

#include <gtest/gtest.h>

namespace {

// Compares whole progress lines for given counts and elapsed seconds, so no clock is involved. The
// 30-cell bar rounds down: 25 of 100 is 7.5 cells, shown as 7. The time left scales the elapsed
// time: 10 s for 25 leaves 10 * 75 / 25 = 30 s.
TEST(Progress, TheLineShowsTheBarTheCountAndTheTimeLeft) {
  struct Case {
    size_t done, total;
    double elapsed;
    const char* line;
  } cases[] = {
      {0, 100, 0.0, "check [..............................] 0/100"},
      {25, 100, 10.0, "check [#######.......................] 25/100, about 30 s left"},
      {50, 100, 3.0, "check [###############...............] 50/100, about 3 s left"},
      {100, 100, 9.0, "check [##############################] 100/100"},
      {150, 100, 9.0, "check [##############################] 100/100"},  // never past the end
      {0, 0, 0.0, "check [##############################] 0/0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zhost::Progress::Line("check", c.done, c.total, c.elapsed), c.line) << c.done;
}

}  // namespace
