// An entry's attributes in one sorted block: what a map of them gave, in ID order.
#include "simhost/attributes.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace simhost::detail {
namespace {

Value ValueOf(uint8_t byte) {
  Value v;
  v.bytes = Bytes(std::vector<uint8_t>{byte});
  return v;
}

// A random sequence of additions, empty additions, erasures and look-ups, side by side with a
// std::map of the same: the same attributes, values and order after every step.
TEST(Attributes, BehavesAsAMapOfTheSameAttributes) {
  std::mt19937 random(27);
  Attributes list;
  std::map<uint32_t, std::vector<uint8_t>> model;
  for (int step = 0; step < 4000; ++step) {
    uint32_t attr = random() % 40;
    switch (random() % 5) {
      case 0:
      case 1: {
        auto byte = static_cast<uint8_t>(random());
        list[attr].push_back(ValueOf(byte));
        model[attr].push_back(byte);
        break;
      }
      case 2:  // held with no values, as an attribute added empty
        list[attr];
        model[attr];
        break;
      case 3:
        EXPECT_EQ(list.erase(attr), model.erase(attr));
        break;
      default: {
        auto it = list.upper_bound(attr);
        auto want = model.upper_bound(attr);
        ASSERT_EQ(it == list.end(), want == model.end());
        if (it != list.end()) {
          EXPECT_EQ(it->first, want->first);
        }
        if (auto found = list.find(attr); found != list.end()) list.erase(found);
        model.erase(attr);
      }
    }
    ASSERT_EQ(list.size(), model.size()) << step;
    auto want = model.begin();
    for (const auto& [id, values] : list) {
      ASSERT_EQ(id, want->first) << step;
      ASSERT_EQ(values.size(), want->second.size()) << step;
      for (size_t k = 0; k < values.size(); ++k)
        ASSERT_TRUE(values[k].bytes == std::vector<uint8_t>{want->second[k]}) << step;
      ++want;
    }
    const Attributes& shown = list;
    EXPECT_EQ(shown.find(attr) == shown.end(), model.count(attr) == 0);
  }
}

// Adding an attribute moves the others' lists, not their values: a value found before stays
// where it was.
TEST(Attributes, ValuesStayWhereTheyAreWhenAttributesAreAdded) {
  Attributes list;
  list[50].push_back(ValueOf(5));
  const Value* held = &list[50][0];
  for (uint32_t attr = 0; attr < 50; ++attr) list[attr].push_back(ValueOf(1));
  list.Shrink();
  EXPECT_EQ(&list.find(50)->second[0], held);
  EXPECT_TRUE(held->bytes == std::vector<uint8_t>{5});
}

}  // namespace
}  // namespace simhost::detail
