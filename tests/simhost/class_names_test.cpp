// The model's class names: an entry's class reads back as the name it was given, from any thread.
#include "simhost/class_names.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using simhost::detail::ClassName;

// Each name is held once and read back through str(), empty() and a comparison with a second
// ClassName made from the same text.
TEST(ClassNames, AClassReadsAsTheNameItWasGiven) {
  struct Case {
    // A std::string rather than a character pointer, so the case with a zero byte inside keeps all
    // three of its bytes.
    std::string name;
  } cases[] = {{""},
               {"inetOrgPerson"},
               {"InetOrgPerson"},
               {std::string("a\0b", 3)},
               {std::string(300, 'x')}};
  for (const Case& c : cases) {
    ClassName held(c.name);
    EXPECT_EQ(held.str(), c.name);
    EXPECT_EQ(held.empty(), c.name.empty());
    EXPECT_TRUE(held == ClassName(c.name));  // one number a name
  }
  EXPECT_FALSE(ClassName("inetOrgPerson") == ClassName("InetOrgPerson"));  // exact bytes
  EXPECT_TRUE(ClassName().empty());
  ClassName changed = "Volume";
  changed = std::string("Server");
  const std::string& read = changed;
  EXPECT_EQ(read, "Server");
}

TEST(ClassNames, NamesTakenFromManyThreadsReadBackAsGiven) {
  std::vector<std::thread> threads;
  // One vector a thread, all four made before any thread starts, so no two threads write to the
  // same vector.
  std::vector<std::vector<ClassName>> held(4);
  for (size_t t = 0; t < held.size(); ++t)
    threads.emplace_back([t, &held] {
      // The ranges overlap: thread 0 takes class0 to class49 and thread 3 takes class3 to class52,
      // each name ten times.
      for (int k = 0; k < 500; ++k) held[t].emplace_back("class" + std::to_string(k % 50 + t));
    });
  for (std::thread& t : threads) t.join();
  for (size_t t = 0; t < held.size(); ++t)
    for (int k = 0; k < 500; ++k)
      ASSERT_EQ(held[t][k].str(), "class" + std::to_string(k % 50 + t)) << t << " " << k;
}

}  // namespace
