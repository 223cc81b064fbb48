// The private indexes' map from 32-bit keys to 32-bit values: open addressing, linear probing.
#include "nameserv/u32_map.h"

#include <bit>
#include <cstdlib>

#include "nameserv/huge_pages.h"

namespace zarv::nameserv {

namespace {
constexpr uint32_t kFirstCapacity = 8;  // one line of slots: every block a whole number of lines
constexpr size_t kLine = 64;
}  // namespace

bool U32Map::Rehash(uint32_t capacity) {
  // Aligned to the cache line, so that each group of eight slots is one line.
  auto* fresh = static_cast<Slot*>(std::aligned_alloc(kLine, size_t{capacity} * sizeof(Slot)));
  if (fresh == nullptr) return false;
  AdviseHugePages(fresh, size_t{capacity} * sizeof(Slot));
  for (uint32_t i = 0; i < capacity; ++i) fresh[i].value = kNone;
  Slot* const old = slots_;
  const uint32_t oldCapacity = old == nullptr ? 0 : mask_ + 1;
  slots_ = fresh;
  mask_ = capacity - 1;
  const int bits = std::countr_zero(capacity);
  shift_ = bits > 3 ? 67 - bits : 63;
  hintSlots_.store(slots_, std::memory_order_relaxed);
  hintShape_.store(uint64_t{mask_} | uint64_t{shift_} << 32, std::memory_order_relaxed);
  for (uint32_t i = 0; i < oldCapacity; ++i) {
    if (old[i].value == kNone) continue;
    uint32_t j = Home(old[i].key);
    while (slots_[j].value != kNone) j = (j + 1) & mask_;
    slots_[j] = old[i];
  }
  std::free(old);
  return true;
}

bool U32Map::Store(uint32_t key, uint32_t value, bool replace) {
  if (slots_ != nullptr) {
    for (uint32_t i = Home(key);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.value == kNone) break;
      if (s.key == key) {
        if (!replace) return false;
        s.value = value;
        return true;
      }
    }
  }
  if (slots_ == nullptr || (uint64_t{size_} + 1) * 4 > (uint64_t{mask_} + 1) * 3) {
    const uint64_t capacity = slots_ == nullptr ? kFirstCapacity : (uint64_t{mask_} + 1) * 2;
    if (capacity > (uint32_t{1} << 31) || !Rehash(static_cast<uint32_t>(capacity))) return false;
  }
  uint32_t i = Home(key);
  while (slots_[i].value != kNone) i = (i + 1) & mask_;
  slots_[i] = Slot{key, value};
  ++size_;
  return true;
}

void U32Map::Erase(uint32_t key) {
  if (slots_ == nullptr) return;
  uint32_t i = Home(key);
  for (;; i = (i + 1) & mask_) {
    if (slots_[i].value == kNone) return;
    if (slots_[i].key == key) break;
  }
  // Backward shift: every later slot of the run that may move into the hole moves, so that no
  // search stops early at the hole and no tombstones pile up.
  for (uint32_t j = i;;) {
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
}

void U32Map::Clear() {
  hintSlots_.store(nullptr, std::memory_order_relaxed);
  std::free(slots_);
  slots_ = nullptr;
  mask_ = 0;
  shift_ = 63;
  size_ = 0;
}

}  // namespace zarv::nameserv
