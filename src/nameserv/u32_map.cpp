// The private indexes' map from 32-bit keys to 32-bit values: open addressing, linear probing.
#include "nameserv/u32_map.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "nameserv/huge_pages.h"

namespace zarv::nameserv {

namespace {
constexpr uint32_t kFirstCapacity = 8;  // one line of slots: every block a whole number of lines
constexpr size_t kLine = 64;
constexpr uint32_t kMostLinesPassed = 2;
// The largest prime at most 2^k, for k from 0 to 28 (1 for one line): a block of 2^k lines
// places its groups by it.
constexpr uint32_t kLinePrimes[] = {
    1,       2,       3,       7,       13,       31,       61,       127,       251,      509,
    1021,    2039,    4093,    8191,    16381,    32749,    65521,    131071,    262139,   524287,
    1048573, 2097143, 4194301, 8388593, 16777213, 33554393, 67108859, 134217689, 268435399};
}  // namespace

bool U32Map::Rehash(uint32_t capacity, bool inOrder) {
  // Aligned to the cache line, so that each group of eight slots is one line.
  const size_t bytes = BlockBytes(capacity);
  auto* fresh = static_cast<Slot*>(std::aligned_alloc(kLine, bytes));
  if (fresh == nullptr) return false;
  AdviseHugePages(fresh, bytes);
  for (uint32_t i = 0; i < capacity; ++i) fresh[i].value = kNone;
  uint64_t* marks = &smallMarks_;
  if (bytes > size_t{capacity} * sizeof(Slot)) {
    marks = reinterpret_cast<uint64_t*>(fresh + capacity);
    std::memset(marks, 0, bytes - size_t{capacity} * sizeof(Slot));
  }
  // The old block's marks, when kept here, are no longer read: the keys are placed again below.
  *marks = 0;
  Slot* const old = slots_;
  const uint32_t oldCapacity = old == nullptr ? 0 : mask_ + 1;
  slots_ = fresh;
  overflow_ = marks;
  mask_ = capacity - 1;
  const int lineBits = std::countr_zero(capacity) - 3;
  if (inOrder) {
    lines_ = kLinePrimes[lineBits];
    magic_ = lines_ == 1 ? 0 : ~uint64_t{0} / lines_ + 1;
  } else {
    lines_ = 0;
    magic_ = lineBits == 0 ? 63 : 64 - lineBits;
  }
  hintSlots_.store(slots_, std::memory_order_relaxed);
  hintShape_.store(uint64_t{mask_} | uint64_t{lines_} << 32, std::memory_order_relaxed);
  hintMagic_.store(magic_, std::memory_order_relaxed);
  for (uint32_t i = 0; i < oldCapacity; ++i)
    if (old[i].value != kNone) Place(old[i]);
  std::free(old);
  return true;
}

uint32_t U32Map::Place(Slot slot) {
  uint32_t i = Home(slot.key), passed = 0;
  while (slots_[i].value != kNone) {
    if (LineEnds(i)) {
      MarkOverflow(i);
      ++passed;
    }
    i = (i + 1) & mask_;
  }
  slots_[i] = slot;
  return passed;
}

bool U32Map::Store(uint32_t key, uint32_t value, bool replace) {
  uint32_t passed = 0;    // line ends the search passed, all of them marked
  uint32_t free = kNone;  // the free slot the search ended at, where the key goes
  if (slots_ != nullptr) {
    for (uint32_t i = Home(key);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.value == kNone) {
        free = i;
        break;
      }
      if (s.key == key) {
        if (!replace) return false;
        s.value = value;
        return true;
      }
      if (LineEnds(i) && (++passed, !Overflowed(i))) break;
    }
  }
  const bool inOrder = slots_ == nullptr || lines_ != 0;
  // At most three quarters full; in order, also at most six keys a line of the prime's, so that
  // keys in sequence fill the lines once round and never wrap onto their own.
  uint64_t most = (uint64_t{mask_} + 1) * 3 / 4;
  if (lines_ != 0 && uint64_t{lines_} * 6 < most) most = uint64_t{lines_} * 6;
  if (slots_ == nullptr || uint64_t{size_} + 1 > most) {
    const uint64_t capacity = slots_ == nullptr ? kFirstCapacity : (uint64_t{mask_} + 1) * 2;
    if (capacity > (uint32_t{1} << 31) || !Rehash(static_cast<uint32_t>(capacity), inOrder))
      return false;
    free = kNone;
  }
  if (free != kNone)
    slots_[free] = Slot{key, value};
  else
    passed = Place(Slot{key, value});
  ++size_;
  HashIfRunsLong(passed);
  return true;
}

void U32Map::HashIfRunsLong(uint32_t passed) {
  // Keys in order pack whole lines: when they wrap onto lines other keys hold (streams of long
  // ago beside new ones), the overflow runs on from full line to full line, and the marks stay.
  // The first insertion or erasure that passes more than kMostLinesPassed lines' ends places the
  // block's keys hashed from then on, at the cost of a doubling (without memory the block stays
  // as it is).
  if (passed > kMostLinesPassed && lines_ != 0) Rehash(mask_ + 1, false);
}

void U32Map::Erase(uint32_t key) {
  if (slots_ == nullptr) return;
  uint32_t i = Home(key), passed = 0;
  for (;; i = (i + 1) & mask_) {
    if (slots_[i].value == kNone) return HashIfRunsLong(passed);
    if (slots_[i].key == key) break;
    if (LineEnds(i) && (++passed, !Overflowed(i))) return HashIfRunsLong(passed);
  }
  // Backward shift: every later slot of the run that may move into the hole moves, so that no
  // search stops early at the hole and no tombstones pile up. A key that may move into the hole
  // has its home at or before the hole, so it passed the end of every line from the hole's to
  // its own: the scan ends at a line whose end no probe passed.
  for (uint32_t j = i;;) {
    if (LineEnds(j) && (++passed, !Overflowed(j))) break;
    j = (j + 1) & mask_;
    if (slots_[j].value == kNone) break;
    const uint32_t home = Home(slots_[j].key);
    // The entry at j may fill the hole at i when its home does not lie in (i, j] cyclically.
    const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (stays) continue;
    slots_[i] = slots_[j];
    i = j;
  }
  slots_[i].value = kNone;
  --size_;
  HashIfRunsLong(passed);
}

void U32Map::Clear() {
  hintSlots_.store(nullptr, std::memory_order_relaxed);
  std::free(slots_);
  slots_ = nullptr;
  overflow_ = nullptr;
  mask_ = 0;
  lines_ = 1;
  magic_ = 0;
  size_ = 0;
}

}  // namespace zarv::nameserv
