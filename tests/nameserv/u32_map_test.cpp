// The private indexes' map against std::unordered_map: dense, strided and random keys, with
// growth, insertion of absent keys only, and erasure.
#include "nameserv/u32_map.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

namespace {

using zarv::nameserv::U32Map;

struct KeyPattern {
  const char* name;
  uint32_t (*key)(uint32_t i, std::mt19937& random);
};

const KeyPattern kPatterns[] = {
    {"dense", [](uint32_t i, std::mt19937&) { return 1000 + i; }},
    {"stride_65536", [](uint32_t i, std::mt19937&) { return i << 16; }},
    {"stride_64", [](uint32_t i, std::mt19937&) { return i * 64; }},
    // Strides that keep a key's place within its group of eight fixed, or nearly.
    {"stride_8", [](uint32_t i, std::mt19937&) { return 0x5000 + i * 8; }},
    {"stride_2", [](uint32_t i, std::mt19937&) { return 0x5001 + i * 2; }},
    // Dense keys high in the range, where the group's hash wraps.
    {"dense_top", [](uint32_t i, std::mt19937&) { return 0xFFFFFFFEu - i; }},
    {
        "random",
        [](uint32_t, std::mt19937& random) { return static_cast<uint32_t>(random()); },
    },
};

class U32MapModel : public ::testing::TestWithParam<KeyPattern> {};

TEST_P(U32MapModel, AgreesWithAPlainMapThroughPutsInsertsErasesAndGrowth) {
  std::mt19937 random(14);
  U32Map map;
  std::unordered_map<uint32_t, uint32_t> model;
  std::vector<uint32_t> keys;
  for (uint32_t i = 0; i < 6000; ++i) keys.push_back(GetParam().key(i, random));
  for (int step = 0; step < 60000; ++step) {
    const uint32_t key = keys[random() % keys.size()];
    const uint32_t what = random() % 10;
    if (what < 5) {
      const uint32_t value = random() % 1000000;
      ASSERT_TRUE(map.Put(key, value));
      model[key] = value;
    } else if (what < 7) {
      // Sets only a key not present, and leaves a present one's value.
      const uint32_t value = random() % 1000000;
      ASSERT_EQ(map.Insert(key, value), model.count(key) == 0);
      model.emplace(key, value);
    } else {
      map.Erase(key);
      model.erase(key);
    }
    ASSERT_EQ(map.Size(), model.size());
    const uint32_t probe = keys[random() % keys.size()];
    auto it = model.find(probe);
    ASSERT_EQ(map.Find(probe), it == model.end() ? U32Map::kNone : it->second) << step;
  }
  for (uint32_t key : keys) {
    auto it = model.find(key);
    ASSERT_EQ(map.Find(key), it == model.end() ? U32Map::kNone : it->second);
  }
  // Never more than three quarters full.
  EXPECT_LE(map.Size() * 4, map.Bytes() / 8 * 3);
  map.Clear();
  EXPECT_EQ(map.Size(), 0u);
  EXPECT_EQ(map.Bytes(), 0u);
  EXPECT_EQ(map.Find(keys[0]), U32Map::kNone);
}

// Handles and connection numbers come in sequence: such keys must each be found at, or next to,
// their home, at every size the map passes through, and random keys as linear probing at three
// quarters full allows.
TEST(U32MapPlacement, KeysInSequenceAreFoundAtTheirHome) {
  struct Case {
    const char* name;
    uint32_t first, stride;
    double mostProbes;  // on average over the keys present
  };
  const Case cases[] = {
      {"dense", 0x5000, 1, 1.5}, {"stride_8", 0x5000, 8, 1.5}, {"dense_top", 0xFFF00000u, 1, 1.5}};
  for (const Case& c : cases) {
    U32Map map;
    uint32_t n = 0;
    for (uint32_t size : {10u, 1000u, 100000u, 300000u}) {
      for (; n < size; ++n) ASSERT_TRUE(map.Put(c.first + n * c.stride, n));
      uint64_t probes = 0;
      for (uint32_t i = 0; i < n; ++i) probes += map.Probes(c.first + i * c.stride);
      EXPECT_LE(static_cast<double>(probes) / n, c.mostProbes) << c.name << " " << n;
    }
    map.Clear();
  }
  std::mt19937 random(14);
  U32Map map;
  std::vector<uint32_t> keys;
  while (keys.size() < 100000) {
    const auto key = static_cast<uint32_t>(random());
    if (map.Find(key) != U32Map::kNone) continue;
    ASSERT_TRUE(map.Put(key, 1));
    keys.push_back(key);
  }
  uint64_t probes = 0;
  for (uint32_t key : keys) probes += map.Probes(key);
  EXPECT_LE(static_cast<double>(probes) / keys.size(), 3.0);
  map.Clear();
}

INSTANTIATE_TEST_SUITE_P(Keys, U32MapModel, ::testing::ValuesIn(kPatterns),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
