// The start-up wait of a followed directory: it goes on while the server's entries come.
#include "program/follow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zhost {
namespace {

// A refresh as the wait sees it: each wait of `stallSeconds` either ends it (the model caught
// up) or not, and the entries received grow by the step's count meanwhile.
TEST(WaitWhileComing, WaitsWhileEntriesComeAndStopsAtTheFirstStall) {
  struct Step {
    bool caughtUp;
    uint64_t came;  // entries received during that wait
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool ok;
    size_t waits;  // waits made
  } cases[] = {
      {"caught up at once", {{true, 5}}, true, 1},
      {"a long refresh that moves", {{false, 100}, {false, 1}, {false, 7}, {true, 3}}, true, 4},
      {"nothing comes", {{false, 0}, {true, 0}}, false, 1},
      {"a refresh that stops halfway", {{false, 50}, {false, 0}, {true, 9}}, false, 2},
  };
  for (const Case& c : cases) {
    uint64_t received = 0;
    size_t waits = 0;
    std::string error;
    bool ok = WaitWhileComing(
        [&](double seconds, std::string* why) {
          EXPECT_EQ(seconds, 30);
          const Step& step = c.steps.at(waits++);
          received += step.came;
          if (!step.caughtUp) *why = "not yet";
          return step.caughtUp;
        },
        [&] { return received; }, 30, &error);
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(waits, c.waits) << c.what;
    EXPECT_EQ(error, c.ok ? "" : "not yet") << c.what;
  }
}

}  // namespace
}  // namespace zhost
