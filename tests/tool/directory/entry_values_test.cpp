// The compact value lists of entries and the run's shared attribute names.
#include "directory/entry_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "directory/error.h"

namespace zhost {
namespace {

std::vector<AttributeValue> Read(const EntryValues& list) {
  std::vector<AttributeValue> out;
  for (ValueView v : list) out.push_back(v);
  return out;
}

// Every value comes back as it went in, in order, whatever its bytes and length: empty values,
// NUL bytes, values whose lengths take one, two and three bytes to write, and long names.
TEST(EntryValues, GivesBackEveryValueInOrder) {
  std::string binary("\0\x01\xff\0\x80 ", 6);
  std::vector<AttributeValue> cases = {
      {"cn", ""},
      {"jpegPhoto", binary},
      {"description", std::string(127, 'a')},
      {"description", std::string(128, 'b')},
      {"cn", "u1"},
      {"description", std::string(16384, 'c')},
      {"", "a value of no name"},
      {std::string(300, 'n'), std::string(1 << 20, '\0')},
      {"Description", "the name as written, another case"},
  };
  EntryValues list;
  for (const AttributeValue& v : cases) list.push_back(v);
  list.Shrink();
  ASSERT_EQ(list.size(), cases.size());
  std::vector<AttributeValue> back = Read(list);
  ASSERT_EQ(back.size(), cases.size());
  for (size_t k = 0; k < cases.size(); ++k) {
    EXPECT_EQ(back[k].name, cases[k].name) << k;
    EXPECT_EQ(back[k].value, cases[k].value) << k;
    EXPECT_EQ(list[k].name, cases[k].name) << k;
    EXPECT_EQ(list[k].value, cases[k].value) << k;
  }
  EXPECT_EQ(Read(EntryValues{cases[1], cases[4]}).back().value, "u1");
  EXPECT_TRUE(EntryValues().empty());
  EXPECT_TRUE(EntryValues().begin() == EntryValues().end());
}

// Many values of a few names: about their bytes and three more each, once shrunk, while a
// thousand pairs of strings would take some 70 bytes each beside them.
TEST(EntryValues, HoldsItsValuesInAboutTheirBytes) {
  EntryValues list;
  size_t bytes = 0;
  const char* names[] = {"mail", "telephoneNumber", "description", "cn"};
  for (int k = 0; k < 1000; ++k) {
    std::string value = "value " + std::to_string(k) + std::string(k % 50, 'x');
    bytes += value.size();
    list.Add(names[k % 4], value);
  }
  list.Shrink();
  EXPECT_EQ(list.size(), 1000u);
  EXPECT_LE(list.HeapBytes(), bytes + 3 * 1000 + 16);
  EXPECT_GE(list.HeapBytes(), bytes);
  int k = 0;
  for (ValueView v : list) {
    EXPECT_EQ(v.name, names[k % 4]);
    EXPECT_EQ(v.value, "value " + std::to_string(k) + std::string(k % 50, 'x'));
    ++k;
  }
}

// Keeping some values gives back the room of the others: a list left with one short value holds
// no heap block at all, one left with long values a block of their size.
TEST(EntryValues, KeepsOnlyTheValuesAskedForInTheirRoom) {
  EntryValues list;
  for (int k = 0; k < 40; ++k)
    list.Add(k % 2 ? "description" : "mail", std::string(200, 'a' + k % 26));
  list.Add("uid", "ann");
  EntryValues longOnes = list;
  list.KeepOnly([](std::string_view name) { return name == "uid"; });
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].value, "ann");
  EXPECT_EQ(list.HeapBytes(), 0u);
  longOnes.KeepOnly([](std::string_view name) { return name == "mail"; });
  ASSERT_EQ(longOnes.size(), 20u);
  for (ValueView v : longOnes) EXPECT_EQ(v.name, "mail");
  EXPECT_LE(longOnes.HeapBytes(), 20 * (200 + 3) + 16);
}

// A name is held once and keeps its number; names met by several threads at once get one number
// each, the same in every thread.
TEST(AttributeNames, NumbersEachNameOnceAcrossThreads) {
  uint32_t a = AttributeNames::Number("entryValuesTestName");
  EXPECT_EQ(AttributeNames::Number("entryValuesTestName"), a);
  EXPECT_NE(AttributeNames::Number("EntryValuesTestName"), a);
  EXPECT_EQ(AttributeNames::Name(a), "entryValuesTestName");
  EXPECT_EQ(&AttributeNames::Name(a),
            &AttributeNames::Name(AttributeNames::Number(std::string("entryValuesTest") + "Name")));

  constexpr int kThreads = 8, kNames = 5000;  // more names than one chunk of the table
  std::vector<std::vector<uint32_t>> got(kThreads, std::vector<uint32_t>(kNames));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &got] {
      for (int n = 0; n < kNames; ++n) {
        int k = (n * 7 + t * 613) % kNames;  // each thread in its own order
        got[t][k] = AttributeNames::Number("threadName" + std::to_string(k));
      }
    });
  for (std::thread& th : threads) th.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(got[t], got[0]) << t;
  for (int k = 0; k < kNames; ++k)
    ASSERT_EQ(AttributeNames::Name(got[0][k]), "threadName" + std::to_string(k)) << k;
  std::vector<uint32_t> sorted = got[0];
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
}

}  // namespace
}  // namespace zhost
