// The open stream registry's index against the list it mirrors: changes made at the head from
// outside are caught up with, not rebuilt from the whole list, and a doubt leaves the walk's
// answers; a random sequence with outside changes at every step against a plain model.
#include "nameserv/stream_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace ix = zarv::nameserv;

// The list as (handle, connection) pairs, newest first, and a record made as a writer outside
// the library makes one. Each test runs in a process of its own, with this copy of the index
// over the plug-in's list; the plug-in's own index is never called.
struct Key {
  uint32_t handle;
  int32_t connection;
  bool operator==(const Key&) const = default;
};

using zarv::nameserv::kRegistryLock;

// Holds OpenStreamsMutex for a block, as the registry does around the index's operations.
class ZARV_SCOPED_CAPABILITY Held {
 public:
  Held() ZARV_ACQUIRE(kRegistryLock) { pthread_mutex_lock(&OpenStreamsMutex); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() ZARV_RELEASE() { pthread_mutex_unlock(&OpenStreamsMutex); }
};

class StreamIndexTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Held held;
    while (OpenStreamRecord* r = OpenStreamFiles) {
      OpenStreamFiles = r->link;
      std::free(r);
    }
    // The index sees the emptied list at its next call and lets its memory go.
    EXPECT_EQ(ix::FindStream(1), nullptr);
  }

  static OpenStreamRecord* Make(uint32_t handle, int32_t connection) {
    auto* r = static_cast<OpenStreamRecord*>(std::malloc(sizeof(OpenStreamRecord)));
    *r = OpenStreamRecord{nullptr, connection, 1, 0, handle};
    return r;
  }
  // Through the index, as the registry registers.
  static void Register(uint32_t handle, int32_t connection) ZARV_REQUIRES(kRegistryLock) {
    ASSERT_TRUE(ix::PushNewStream(Make(handle, connection)));
  }
  // From outside: linked at the head, or the head unlinked and handed back.
  static void LinkOutside(OpenStreamRecord* r) {
    r->link = OpenStreamFiles;
    OpenStreamFiles = r;
  }
  static OpenStreamRecord* PopOutside() {
    OpenStreamRecord* r = OpenStreamFiles;
    OpenStreamFiles = r->link;
    r->link = nullptr;
    return r;
  }
  static std::vector<Key> List() {
    std::vector<Key> out;
    for (const OpenStreamRecord* r = OpenStreamFiles; r != nullptr; r = r->link)
      out.push_back({r->handle, r->connection});
    return out;
  }
  // Every look-up answers as the walk over the list answers: the first record of each handle, none
  // for a handle not linked.
  static void ExpectLookupsAsTheWalk(uint32_t absent) ZARV_REQUIRES(kRegistryLock) {
    for (const OpenStreamRecord* r = OpenStreamFiles; r != nullptr; r = r->link) {
      const OpenStreamRecord* first = OpenStreamFiles;
      while (first->handle != r->handle) first = first->link;
      EXPECT_EQ(ix::FindStream(r->handle), first) << "handle " << r->handle;
    }
    EXPECT_EQ(ix::FindStream(absent), nullptr);
  }
};

// One change made from outside to the list 5 4 3 2 1 (handles, newest first; connection 7 but for
// the ones noted), the list it leaves and whether the index may be built again from the whole
// list to answer (only a doubt may).
struct OutsideChange {
  const char* name;
  std::function<void()> change;
  std::vector<uint32_t> leaves;
  bool builds;
};

TEST_F(StreamIndexTest, ChangesAtTheHeadAreCaughtUpWithAndDoubtsAnsweredFromTheList) {
  Held held;
  auto popFree = [] { std::free(PopOutside()); };
  const OutsideChange kChanges[] = {
      {"one linked", [] { LinkOutside(Make(6, 7)); }, {6, 5, 4, 3, 2, 1}, false},
      {"three linked",
       [] {
         for (uint32_t h : {6, 7, 8}) LinkOutside(Make(h, 8));
       },
       {8, 7, 6, 5, 4, 3, 2, 1},
       false},
      {"head unlinked", popFree, {4, 3, 2, 1}, false},
      {"three unlinked, one linked",
       [popFree] {
         for (int i = 0; i < 3; ++i) popFree();
         LinkOutside(Make(9, 7));
       },
       {9, 2, 1},
       false},
      {"every record unlinked",
       [popFree] {
         for (int i = 0; i < 5; ++i) popFree();
       },
       {},
       false},
      {"every record unlinked, others linked",
       [popFree] {
         for (int i = 0; i < 5; ++i) popFree();
         for (uint32_t h : {11, 12}) LinkOutside(Make(h, 7));
       },
       {12, 11},
       false},
      // The same block, so the same address, as an allocator hands a freed block out again.
      {"head freed and another stream linked at its address",
       [] {
         OpenStreamRecord* r = PopOutside();
         *r = OpenStreamRecord{nullptr, 7, 1, 0, 42};
         LinkOutside(r);
       },
       {42, 4, 3, 2, 1},
       false},
      // Doubts. Records linked again after they were unlinked (moved): below them others may have
      // moved where the head does not show it.
      {"two unlinked and linked again the other way round",
       [] {
         OpenStreamRecord* five = PopOutside();
         OpenStreamRecord* four = PopOutside();
         LinkOutside(five);
         LinkOutside(four);
       },
       {4, 5, 3, 2, 1},
       true},
      {"two unlinked, the first linked again",
       [] {
         OpenStreamRecord* five = PopOutside();
         std::free(PopOutside());
         LinkOutside(five);
       },
       {5, 3, 2, 1},
       true},
      {"head's connection changed in place",
       [] { OpenStreamFiles->connection = 9; },
       {5, 4, 3, 2, 1},
       true},
      {"a handle linked twice", [] { LinkOutside(Make(3, 8)); }, {3, 5, 4, 3, 2, 1}, true},
      {"a record from inside the list moved to the head",
       [] {
         OpenStreamRecord* four = OpenStreamFiles->link;
         OpenStreamRecord* three = four->link;
         four->link = three->link;
         LinkOutside(three);
       },
       {3, 5, 4, 2, 1},
       true},
  };
  for (const OutsideChange& c : kChanges) {
    SCOPED_TRACE(c.name);
    for (uint32_t h = 1; h <= 5; ++h) Register(h, 7);
    ExpectLookupsAsTheWalk(99);
    const uint64_t builds = ix::IndexBuilds();
    c.change();
    std::vector<uint32_t> handles;
    for (const Key& k : List()) handles.push_back(k.handle);
    ASSERT_EQ(handles, c.leaves);
    ExpectLookupsAsTheWalk(99);
    if (c.builds)
      EXPECT_GT(ix::IndexBuilds(), builds);
    else
      EXPECT_EQ(ix::IndexBuilds(), builds) << "caught up, not built again";
    // What the list now holds is served as the list says: the connection's records leave together
    // in its order, the rest one by one, newest first.
    const std::vector<Key> before = List();
    std::vector<Key> ofSeven;
    for (const Key& k : before)
      if (k.connection == 7) ofSeven.push_back(k);
    std::vector<Key> unlinked;
    for (OpenStreamRecord* r = ix::UnlinkConnection(7); r != nullptr;) {
      unlinked.push_back({r->handle, r->connection});
      OpenStreamRecord* next = r->link;
      std::free(r);
      r = next;
    }
    EXPECT_EQ(unlinked, ofSeven);
    while (OpenStreamFiles != nullptr) {
      const uint32_t h = OpenStreamFiles->handle;
      OpenStreamRecord* r = ix::UnlinkStream(h);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->handle, h);
      std::free(r);
    }
  }
}

// A long random sequence of the index's operations with changes from outside at the head at every
// step: links of new records, the head unlinked and freed, a freed head's block linked again for
// another stream. The list and every answer are
// compared with a plain model after every step. Without a handle linked twice the index is never
// built again from the whole list; with some, the answers stay the walk's.
TEST_F(StreamIndexTest, RandomSequenceWithOutsideChangesAtEveryStep) {
  Held held;
  for (const bool twice : {false, true}) {
    SCOPED_TRACE(twice ? "with handles linked twice" : "every handle once");
    std::mt19937 random(twice ? 27 : 14);
    auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
    std::deque<Key> model;  // newest first, as the list
    uint32_t nextHandle = 1;
    const uint64_t builds = ix::IndexBuilds();
    size_t largest = 0;
    for (int step = 0; step < 20000; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const bool growing = (step / 2000) % 2 == 0;
      // Outside changes first: none to three.
      for (size_t k = pick(4); k > 0; --k) {
        const size_t what = pick(100);
        if (what < (growing ? 50u : 25u)) {
          const int32_t connection = 20 + static_cast<int32_t>(pick(3));
          uint32_t h = nextHandle++;
          if (twice && !model.empty() && pick(20) == 0) h = model[pick(model.size())].handle;
          LinkOutside(Make(h, connection));
          model.push_front({h, connection});
        } else if (what < 80 && !model.empty()) {
          std::free(PopOutside());
          model.pop_front();
        } else if (!model.empty()) {
          OpenStreamRecord* r = PopOutside();
          const uint32_t h = nextHandle++;
          *r = OpenStreamRecord{nullptr, r->connection, 1, 0, h};
          LinkOutside(r);
          model.front().handle = h;
        }
      }
      // Then one operation of the index.
      // Upper bounds, per thousand, of a new record, a record again, a look-up, an unlink; the
      // rest closes a connection.
      static constexpr size_t kGrow[] = {600, 650, 800, 995}, kShrink[] = {150, 200, 300, 900};
      const size_t* const at = growing ? kGrow : kShrink;
      const size_t what = pick(1000);
      auto firstOf = [&model](uint32_t h) {
        return std::find_if(model.begin(), model.end(),
                            [h](const Key& k) { return k.handle == h; });
      };
      const bool any = !model.empty();
      const uint32_t h = any && pick(4) != 0 ? model[pick(model.size())].handle : 0x7FFF0000u;
      if (what < at[0]) {
        const int32_t connection = 10 + static_cast<int32_t>(pick(4));
        const uint32_t fresh = nextHandle++;
        ASSERT_TRUE(ix::PushNewStream(Make(fresh, connection)));
        model.push_front({fresh, connection});
      } else if (what < at[1]) {
        OpenStreamRecord* again = Make(h, 10);
        const bool linked = ix::PushNewStream(again);
        ASSERT_EQ(linked, firstOf(h) == model.end());
        if (linked)
          model.push_front({h, 10});
        else
          std::free(again);
      } else if (what < at[2]) {
        const OpenStreamRecord* r = ix::FindStream(h);
        const auto m = firstOf(h);
        ASSERT_EQ(r == nullptr, m == model.end());
        if (r != nullptr) {
          ASSERT_EQ(r->connection, m->connection);
        }
      } else if (what < at[3]) {
        OpenStreamRecord* r = ix::UnlinkStream(h);
        const auto m = firstOf(h);
        ASSERT_EQ(r == nullptr, m == model.end());
        if (r != nullptr) {
          ASSERT_EQ((Key{r->handle, r->connection}), *m);
          ASSERT_EQ(r->link, nullptr);
          model.erase(m);
          std::free(r);
        }
      } else {
        const int32_t connection =
            pick(2) == 0 ? 10 + static_cast<int32_t>(pick(4)) : 20 + static_cast<int32_t>(pick(3));
        std::vector<Key> want, got;
        std::deque<Key> kept;
        for (const Key& k : model) {
          if (k.connection == connection)
            want.push_back(k);
          else
            kept.push_back(k);
        }
        for (OpenStreamRecord* r = ix::UnlinkConnection(connection); r != nullptr;) {
          got.push_back({r->handle, r->connection});
          OpenStreamRecord* next = r->link;
          std::free(r);
          r = next;
        }
        ASSERT_EQ(got, want) << "the connection's records, in the list's order";
        model = kept;
      }
      ASSERT_EQ(List(), std::vector<Key>(model.begin(), model.end()));
      if (!twice) {
        ASSERT_EQ(ix::IndexBuilds(), builds) << "built again from the whole list";
      }
      largest = std::max(largest, model.size());
    }
    EXPECT_GT(largest, 500u) << "the sequence reaches a list of some size";
    while (OpenStreamRecord* r = OpenStreamFiles) {
      OpenStreamFiles = r->link;
      std::free(r);
    }
  }
}

}  // namespace
