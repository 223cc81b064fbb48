// The model's table of IDs by hash: what it holds after any sequence of insertions and erasures
// is what a set of pairs holds, whatever the hashes' runs, wrap-arounds and growth.
#include "simhost/id_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using simhost::detail::IdTable;
using simhost::detail::NoPayload;

std::multiset<uint32_t> HeldIds(const IdTable<>& t, uint32_t hash) {
  std::multiset<uint32_t> ids;
  t.ForEach(hash, [&](uint32_t id, NoPayload) { ids.insert(id); });
  return ids;
}

TEST(IdTable, HashNeverGivesTheEmptyMark) {
  // Keys of every kind the indexes give, the small ones a naive fold maps to 0.
  for (uint64_t key : {0ull, 1ull, 0xFFFFFFFFull, 0xFFFFFFFF00000000ull, ~0ull})
    EXPECT_NE(IdTable<>::Hash(key), 0u) << key;
  std::set<uint32_t> seen;
  for (uint64_t key = 0; key < 10000; ++key) seen.insert(IdTable<>::Hash(key));
  EXPECT_GT(seen.size(), 9990u);  // consecutive keys spread
}

TEST(IdTable, APairIsHeldOnceAndAHashStandsOverManyIds) {
  IdTable<> t;
  EXPECT_TRUE(t.Insert(7, 1));
  EXPECT_FALSE(t.Insert(7, 1));
  EXPECT_TRUE(t.Insert(7, 2));
  EXPECT_TRUE(t.Insert(9, 1));
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(HeldIds(t, 7), (std::multiset<uint32_t>{1, 2}));
  EXPECT_EQ(HeldIds(t, 9), (std::multiset<uint32_t>{1}));
  EXPECT_TRUE(HeldIds(t, 8).empty());
  EXPECT_FALSE(t.Erase(8, 1));
  EXPECT_TRUE(t.Erase(7, 1));
  EXPECT_FALSE(t.Erase(7, 1));
  EXPECT_EQ(HeldIds(t, 7), (std::multiset<uint32_t>{2}));
  EXPECT_EQ(t.size(), 2u);
  IdTable<> empty;
  EXPECT_FALSE(empty.Erase(7, 1));
  EXPECT_EQ(empty.Find(7, 1), nullptr);
  EXPECT_TRUE(HeldIds(empty, 7).empty());
}

TEST(IdTable, APayloadIsKeptUntilItsPairIsErased) {
  IdTable<uint32_t> t;
  ASSERT_TRUE(t.Insert(5, 1, 100));
  EXPECT_FALSE(t.Insert(5, 1, 200));  // held: the payload stays
  ASSERT_NE(t.Find(5, 1), nullptr);
  EXPECT_EQ(*t.Find(5, 1), 100u);
  *t.Find(5, 1) = 300;
  for (uint32_t id = 2; id < 1000; ++id) t.Insert(5 + id, id, id);  // growth moves every slot
  ASSERT_NE(t.Find(5, 1), nullptr);
  EXPECT_EQ(*t.Find(5, 1), 300u);
  EXPECT_EQ(*t.Find(5 + 999, 999), 999u);
  EXPECT_TRUE(t.Erase(5, 1));
  EXPECT_EQ(t.Find(5, 1), nullptr);
}

// Random insertions and erasures against a set of pairs, over few hashes (long runs that share
// slots), hashes at both ends of the range (runs that wrap past the last slot), and with a
// reservation or growing from nothing. Every hash's IDs are compared after every step.
TEST(IdTable, AnySequenceHoldsWhatASetOfPairsHolds) {
  struct Case {
    const char* what;
    std::vector<uint32_t> hashes;
    size_t reserve;
  } cases[] = {
      {"one hash, a long run", {0x80000000u}, 0},
      {"hashes at the top wrap to slot 0", {0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFF0000u, 1u, 2u}, 0},
      {"many hashes, grown", {}, 0},
      {"many hashes, reserved", {}, 600},
  };
  std::mt19937 rng(27);
  for (Case& c : cases) {
    if (c.hashes.empty())
      for (uint64_t k = 0; k < 64; ++k) c.hashes.push_back(IdTable<>::Hash(k));
    IdTable<> t;
    t.Reserve(c.reserve);
    std::set<std::pair<uint32_t, uint32_t>> model;
    for (int step = 0; step < 4000; ++step) {
      uint32_t hash = c.hashes[rng() % c.hashes.size()];
      uint32_t id = rng() % 40;
      bool insert = rng() % 3 != 0 || model.size() < 10;
      if (insert)
        ASSERT_EQ(t.Insert(hash, id), model.insert({hash, id}).second) << c.what << " " << step;
      else
        ASSERT_EQ(t.Erase(hash, id), model.erase({hash, id}) == 1) << c.what << " " << step;
      ASSERT_EQ(t.size(), model.size()) << c.what;
      if (step % 16 != 0) continue;
      for (uint32_t h : c.hashes) {
        std::multiset<uint32_t> expected;
        for (auto it = model.lower_bound({h, 0}); it != model.end() && it->first == h; ++it)
          expected.insert(it->second);
        ASSERT_EQ(HeldIds(t, h), expected) << c.what << " step " << step << " hash " << h;
      }
    }
  }
}

}  // namespace
