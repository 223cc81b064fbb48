// The private indexes' map against std::unordered_map: dense, strided and random keys, with
// growth, insertion of absent keys only, and erasure.
#include "nameserv/u32_map.h"

#include <gtest/gtest.h>

#include <deque>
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
    // Two runs in sequence whose groups share lines when the block has 1,024 lines (1,021 being
    // the prime they are placed by): full lines overflow into the next ones.
    {"two_runs_sharing_lines",
     [](uint32_t i, std::mt19937&) { return (i / 2) + (i % 2) * 8 * 1021; }},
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

// The streams open at one time are a window of the handles the host handed out, the newest
// opened as the oldest close. Such keys lie in sequence in memory (the line of six keys on is
// the next line but where the lines wrap), each is found at its home, and a key absent from
// among them, or erased, is known absent within its line, however long the run of full lines,
// at every size from one line to 100,000 keys.
TEST(U32MapPlacement, AWindowOfKeysSlidingForwardStaysInSequenceAtHome) {
  for (uint32_t window : {5u, 60u, 1000u, 100000u}) {
    U32Map map;
    const uint32_t first = 0x7000;
    uint32_t next = first;
    for (; next < first + window; ++next) ASSERT_TRUE(map.Insert(next, next));
    // Slide the window three times its length, checking along the way.
    for (uint32_t step = 0; step < 3 * window; ++step) {
      map.Erase(next - window);
      ASSERT_TRUE(map.Insert(next, next));
      ++next;
      if (step % (window / 5 + 1) != 0) continue;
      uint32_t inSequence = 0, groups = 0, probes = 0;
      for (uint32_t key = next - window; key < next; ++key) {
        ASSERT_EQ(map.Find(key), key);
        probes += map.Probes(key);
        if (key + 6 < next) {
          ++groups;
          inSequence += map.HomeLine(key + 6) == map.HomeLine(key) + 1;
        }
      }
      EXPECT_EQ(probes, window) << window << " " << step;
      if (groups >= 1000) {
        EXPECT_GE(inSequence, groups * 99 / 100) << window << " " << step;
      }
      // The key just erased and one never inserted, among the window's.
      EXPECT_EQ(map.Find(next - window - 1), U32Map::kNone);
      EXPECT_LE(map.Probes(next - window - 1), 8u) << window << " " << step;
      EXPECT_EQ(map.Size(), window);
    }
    map.Clear();
  }
}

// Streams of long ago stay open while new ones open and close: two of every three streams opened
// together stay, the third is closed and a new one opened in its place, one of every three the
// host hands out. Slid far enough, the window of new keys wraps onto the lines the old keys hold;
// both are still found within 2 probes on average, and a key absent from among them within two
// lines.
TEST(U32MapPlacement, AWindowWrappingOntoLongLivedKeysStaysNearItsHome) {
  U32Map map;
  std::deque<uint32_t> window;
  std::vector<uint32_t> old;
  const uint32_t first = 0x9000, opened = 10000;
  for (uint32_t key = first; key < first + opened; ++key) {
    ASSERT_TRUE(map.Insert(key, 1));
    if (key % 3 == 0)
      window.push_back(key);
    else
      old.push_back(key);
  }
  uint32_t next = first + opened;
  for (uint32_t step = 0; step < 30000; ++step) {
    map.Erase(window.front());
    window.pop_front();
    next += 3;
    ASSERT_TRUE(map.Insert(next, 1));
    window.push_back(next);
  }
  uint64_t probes = 0;
  std::vector<uint32_t> open(window.begin(), window.end());
  open.insert(open.end(), old.begin(), old.end());
  for (uint32_t key : open) {
    ASSERT_EQ(map.Find(key), 1u);
    probes += map.Probes(key);
  }
  EXPECT_LE(static_cast<double>(probes) / static_cast<double>(open.size()), 2.0);
  uint64_t absent = 0;
  for (uint32_t key : window) absent += map.Probes(key + 1);
  EXPECT_LE(static_cast<double>(absent) / static_cast<double>(window.size()), 16.0);
  map.Clear();
}

INSTANTIATE_TEST_SUITE_P(Keys, U32MapModel, ::testing::ValuesIn(kPatterns),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
