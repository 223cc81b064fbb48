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
        if (random() % 2 != 0) {
          EXPECT_EQ(list.erase(attr), model.erase(attr));
        } else if (auto at = list.find(attr); at != list.end() && !at->second.empty()) {
          size_t k = random() % at->second.size();
          list.EraseValue(at, k);
          model[attr].erase(model[attr].begin() + static_cast<long>(k));
        }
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

// An attribute keeps its values in order while the others grow and shrink around it in the
// entry's one block; one emptied by Clear or by its last value's removal is held or not as
// asked.
TEST(Attributes, EachAttributeKeepsItsValuesAsTheOthersChange) {
  Attributes list;
  for (uint8_t k = 0; k < 5; ++k) list[50].push_back(ValueOf(k));
  for (uint32_t attr = 0; attr < 100; attr += 3) list[attr].push_back(ValueOf(200));
  list.Add(51, ValueOf(9));
  list.EraseValue(list.find(50), 2);
  list.erase(3);
  list.Clear(51);
  auto values = list.find(50)->second;
  ASSERT_EQ(values.size(), 4u);
  uint8_t want[] = {0, 1, 3, 4};
  for (size_t k = 0; k < 4; ++k) EXPECT_TRUE(values[k].bytes == std::vector<uint8_t>{want[k]});
  ASSERT_NE(list.find(51), list.end());
  EXPECT_TRUE(list.find(51)->second.empty());
  EXPECT_EQ(list.find(3), list.end());
  EXPECT_EQ(list.upper_bound(50)->first, 51u);
  size_t held = 0;
  uint32_t last = 0;
  for (const auto& [attr, vs] : list) {
    EXPECT_TRUE(held == 0 || attr > last);
    last = attr;
    ++held;
  }
  EXPECT_EQ(held, list.size());
  EXPECT_EQ(held, 34u);  // 0, 6, 9, ... 99 (51 among them, emptied) and 50
}

// An entry's values given at once read as the same values added one by one, in any order of
// their attributes.
TEST(Attributes, ValuesGivenAtOnceReadAsAddedOneByOne) {
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::pair<uint32_t, Value>> given;
    Attributes added;
    for (int k = 0, n = static_cast<int>(random() % 30); k < n; ++k) {
      uint32_t attr = random() % 8;
      auto byte = static_cast<uint8_t>(random());
      given.emplace_back(attr, ValueOf(byte));
      added[attr].push_back(ValueOf(byte));
    }
    Attributes atOnce(std::move(given));
    ASSERT_EQ(atOnce.size(), added.size());
    auto want = added.begin();
    for (const auto& [attr, values] : atOnce) {
      ASSERT_EQ(attr, want->first);
      ASSERT_EQ(values.size(), want->second.size());
      for (size_t k = 0; k < values.size(); ++k)
        EXPECT_TRUE(values[k].bytes == want->second[k].bytes) << round;
      ++want;
    }
  }
}

// Copies are whole and independent of their source, a move leaves the source empty, and room
// reserved or given back keeps every value; values long enough for blocks of their own too.
TEST(Attributes, CopiesMovesAndRoomKeepEveryValue) {
  auto longValue = [](uint8_t k) {
    Value v;
    v.bytes = Bytes(std::vector<uint8_t>(40, k));
    return v;
  };
  Attributes source;
  for (uint8_t k = 0; k < 12; ++k) source[k % 3].push_back(k % 2 == 0 ? ValueOf(k) : longValue(k));
  auto same = [](const Attributes& a, const Attributes& b) {
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
      if (x->first != y->first || x->second.size() != y->second.size()) return false;
      for (size_t k = 0; k < x->second.size(); ++k)
        if (!(x->second[k].bytes == y->second[k].bytes)) return false;
    }
    return true;
  };
  Attributes copy(source);
  EXPECT_TRUE(same(copy, source));
  copy[1].clear();
  copy.Add(7, longValue(99));
  EXPECT_EQ(source.find(1)->second.size(), 4u);  // the source keeps its own
  EXPECT_EQ(source.find(7), source.end());
  Attributes assigned;
  assigned[5].push_back(ValueOf(5));
  assigned = source;
  EXPECT_TRUE(same(assigned, source));
  const Attributes& self = assigned;
  assigned = self;
  EXPECT_TRUE(same(assigned, source));
  Attributes moved(std::move(assigned));
  EXPECT_TRUE(same(moved, source));
  EXPECT_TRUE(assigned.empty());  // NOLINT(bugprone-use-after-move): a move leaves it empty
  moved.reserve(100, 50);
  EXPECT_TRUE(same(moved, source));
  moved.Shrink();
  EXPECT_TRUE(same(moved, source));
  Attributes emptied;  // room left over, nothing held
  emptied[3].push_back(longValue(3));
  emptied.erase(3);
  Attributes copyOfEmptied(emptied);
  EXPECT_TRUE(copyOfEmptied.empty());
  Attributes none;
  none.Shrink();
  Attributes copyOfNone(none);
  EXPECT_TRUE(copyOfNone.empty());
  EXPECT_EQ(copyOfNone.begin(), copyOfNone.end());
}

}  // namespace
}  // namespace simhost::detail
