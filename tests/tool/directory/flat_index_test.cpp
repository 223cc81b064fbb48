// The open-addressed index of values under their keys' hashes: found by hash and key, kept as it
// grows.
#include "directory/flat_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zhost {
namespace {

// Keys whose hashes collide or share their low bits: the index tells them apart by the key
// alone, and finds every one again after growing from its first 16 slots.
TEST(FlatIndex, FindsEveryKeyWhateverItsHashSharesAndAfterGrowing) {
  struct Case {
    const char* what;
    uint64_t (*hash)(uint64_t key);
  } cases[] = {
      {"spread hashes", [](uint64_t k) -> uint64_t { return k * 0x9E3779B97F4A7C15ull; }},
      {"one hash for all", [](uint64_t) -> uint64_t { return 42; }},
      {"the same low bits, tags apart", [](uint64_t k) -> uint64_t { return (k << 40) | 7u; }},
      {"the same tag, low bits apart",
       [](uint64_t k) -> uint64_t { return (uint64_t{5} << 32) | k; }},
  };
  for (const Case& c : cases) {
    std::vector<uint64_t> keys;  // the value is the key's place here
    FlatIndex index;
    auto rehash = [&](int v) { return c.hash(keys[static_cast<size_t>(v)]); };
    auto find = [&](uint64_t key) {
      return index.Find(c.hash(key), [&](int v) { return keys[static_cast<size_t>(v)] == key; });
    };
    for (uint64_t key = 1000; key < 1500; ++key) {
      ASSERT_EQ(find(key), -1) << c.what << ": " << key << " before it is added";
      keys.push_back(key);
      index.Add(c.hash(key), static_cast<int>(keys.size() - 1), rehash);
    }
    EXPECT_EQ(index.size(), 500u) << c.what;
    for (size_t v = 0; v < keys.size(); ++v)
      EXPECT_EQ(find(keys[v]), static_cast<int>(v)) << c.what;
    EXPECT_EQ(find(999), -1) << c.what;
    EXPECT_EQ(find(1500), -1) << c.what;
  }
}

TEST(FlatIndex, ReserveKeepsWhatIsThere) {
  std::vector<std::string> keys = {"a", "b", "c"};
  FlatIndex index;
  auto hash = [](const std::string& k) { return std::hash<std::string>()(k); };
  auto rehash = [&](int v) { return hash(keys[static_cast<size_t>(v)]); };
  for (int v = 0; v < 3; ++v) index.Add(hash(keys[v]), v, rehash);
  index.Reserve(100000, rehash);
  for (int v = 0; v < 3; ++v)
    EXPECT_EQ(index.Find(hash(keys[v]), [&](int k) { return keys[k] == keys[v]; }), v);
  EXPECT_EQ(index.Find(hash("d"), [&](int k) { return keys[k] == "d"; }), -1);
}

}  // namespace
}  // namespace zhost
