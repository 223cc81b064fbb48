// The model's entries by ID: after any sequence of insertions and erasures it holds, walks and
// bounds what a std::map holds, across pages, sparse and extreme IDs, and copies.
#include "simhost/entries_by_id.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using simhost::detail::EntriesById;
using ByIdMap = EntriesById<std::string>;
constexpr uint32_t kPage = ByIdMap::kSlots;

std::vector<std::pair<uint32_t, std::string>> WalkById(ByIdMap& m) {
  std::vector<std::pair<uint32_t, std::string>> out;
  for (auto& [id, v] : m) out.emplace_back(id, v);
  return out;
}

std::vector<std::pair<uint32_t, std::string>> WalkById(const std::map<uint32_t, std::string>& m) {
  return {m.begin(), m.end()};
}

TEST(EntriesById, HoldsWalksAndBoundsWhatAMapDoes) {
  // IDs from a few pages, both ends of the range and the edges of pages, so that pages empty
  // and fill again and walks cross empty stretches.
  std::vector<uint32_t> ids{0,         1,         kPage - 1,  kPage,
                            kPage + 1, 5 * kPage, UINT32_MAX, UINT32_MAX - 1};
  for (uint32_t i = 0; i < 40; ++i) ids.push_back(2 * kPage + i * 7);
  std::mt19937 rng(27);
  ByIdMap m;
  std::map<uint32_t, std::string> want;
  for (int step = 0; step < 20000; ++step) {
    uint32_t id = ids[rng() % ids.size()];
    switch (rng() % 4) {
      case 0:
        m[id] = std::string(20, static_cast<char>('a' + step % 26));  // a block of its own
        want[id] = m[id];
        break;
      case 1:
        m.emplace_hint(m.end(), id, "kept if held");
        want.emplace(id, "kept if held");
        break;
      default:
        ASSERT_EQ(m.erase(id), want.erase(id)) << id;
    }
    ASSERT_EQ(m.size(), want.size());
    uint32_t probe = ids[rng() % ids.size()];
    auto found = m.find(probe);
    ASSERT_EQ(found == m.end(), want.count(probe) == 0) << probe;
    if (found != m.end()) {
      EXPECT_EQ(found->second, want[probe]);
    }
    auto above = m.upper_bound(probe);
    auto wantAbove = want.upper_bound(probe);
    ASSERT_EQ(above == m.end(), wantAbove == want.end()) << probe;
    if (above != m.end()) {
      EXPECT_EQ(above->first, wantAbove->first) << probe;
    }
    if (step % 500 == 0) {
      ASSERT_EQ(WalkById(m), WalkById(want));
    }
  }
  EXPECT_EQ(WalkById(m), WalkById(want));
}

TEST(EntriesById, AValueStaysWhereItIsAndACopyStandsApart) {
  ByIdMap m;
  m[3] = "three";
  std::string* three = &m[3];
  for (uint32_t id = 4; id < 4 * kPage; ++id) m[id] = "filler";
  for (uint32_t id = 4; id < 4 * kPage; ++id) m.erase(id);
  EXPECT_EQ(three, &m.find(3)->second);  // as a map's node would

  ByIdMap copy(m);
  copy[3] = "changed";
  copy[kPage * 9] = "only in the copy";
  EXPECT_EQ(m[3], "three");
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(WalkById(copy), (std::vector<std::pair<uint32_t, std::string>>{
                                {3, "changed"}, {kPage * 9, "only in the copy"}}));
  m = copy;
  EXPECT_EQ(WalkById(m), WalkById(copy));
  ByIdMap moved(std::move(copy));
  EXPECT_EQ(WalkById(moved), WalkById(m));
  ByIdMap none;
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(none.begin() == none.end());
  EXPECT_TRUE(none.upper_bound(0) == none.end());
}

}  // namespace
