// The private indexes' map against std::unordered_map: dense, strided and random keys, with
// growth and erasure.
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

TEST_P(U32MapModel, AgreesWithAPlainMapThroughPutsErasesAndGrowth) {
  std::mt19937 random(14);
  U32Map map;
  std::unordered_map<uint32_t, uint32_t> model;
  std::vector<uint32_t> keys;
  for (uint32_t i = 0; i < 6000; ++i) keys.push_back(GetParam().key(i, random));
  for (int step = 0; step < 60000; ++step) {
    const uint32_t key = keys[random() % keys.size()];
    const uint32_t what = random() % 10;
    if (what < 6) {
      const uint32_t value = random() % 1000000;
      ASSERT_TRUE(map.Put(key, value));
      model[key] = value;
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

INSTANTIATE_TEST_SUITE_P(Keys, U32MapModel, ::testing::ValuesIn(kPatterns),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
