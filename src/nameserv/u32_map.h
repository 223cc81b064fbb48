// A map from 32-bit keys to 32-bit values in one heap block, for the library's private indexes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zarv::nameserv {

// Open addressing with linear probing, at most three quarters full; throws nothing. Every
// operation costs the same whatever the number of keys, but for the doubling in Put. A cache line
// holds eight slots (the block is aligned to the line). Keys are placed in order: the six keys
// that differ only in their value modulo six (handles or connection numbers handed out in
// sequence) share a line, six of its eight slots, and their group g goes to line g modulo a prime
// just below the number of lines. So groups handed out in sequence lie in sequence in memory,
// where the processor reads ahead of a caller visiting them in order; any run of up to that prime
// number of groups in sequence (the streams open at one time, as the host hands out handles, the
// oldest closing) takes distinct lines; a key out of sequence finds one of the two slots left in
// its line, and an erasure's shift stops there; and keys with a common stride spread over the
// lines unless the stride is a multiple of six times that prime. Each line has an overflow mark,
// set when an insertion's probe passes its end and cleared only when the block is rebuilt: a
// look-up or an erasure goes on past a line's end only when the mark is set. When keys in order
// still run long (one search passing more than two lines' ends), the block's keys are
// placed hashed from then on: groups of eight spread over the lines by multiplicative hashing.
// Not thread-safe but for Prefetch: its owner's lock guards it. The destructor is trivial, so
// that a map can be a constant-initialised global; its owner frees the block with Clear().
class U32Map {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;  // no value; not storable

  U32Map() = default;
  U32Map(const U32Map&) = delete;
  U32Map& operator=(const U32Map&) = delete;

  // The key's value, or kNone.
  uint32_t Find(uint32_t key) const {
    if (slots_ == nullptr) return kNone;
    for (uint32_t i = Home(key);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.value == kNone) return kNone;
      if (s.key == key) return s.value;
      if (LineEnds(i) && !Overflowed(i)) return kNone;
    }
  }
  // Starts loading the key's slot into the cache, so that a look-up under the owner's lock does
  // not wait for memory. Needs no lock: it reads only a relaxed copy of the block's address and
  // size, and a prefetch of an address that went stale meanwhile is harmless.
  void Prefetch(uint32_t key) const {
    const Slot* slots = hintSlots_.load(std::memory_order_relaxed);
    const uint64_t shape = hintShape_.load(std::memory_order_relaxed);
    const uint64_t magic = hintMagic_.load(std::memory_order_relaxed);
    if (slots == nullptr) return;
    const uint32_t home =
        Place(key, static_cast<uint32_t>(shape), static_cast<uint32_t>(shape >> 32), magic);
    // As an address, not a pointer into the block: the copies may belong to different blocks.
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(slots) +
                                                     uintptr_t{home} * sizeof(Slot)));
  }
  // Sets the key's value (not kNone). False, with nothing changed, when the map cannot grow.
  // Setting a key that is present never allocates and never fails.
  bool Put(uint32_t key, uint32_t value) { return Store(key, value, true); }
  // Sets the value of a key not present. False, with nothing changed, when the key is present or
  // the map cannot grow.
  bool Insert(uint32_t key, uint32_t value) { return Store(key, value, false); }
  // Removes the key when present.
  void Erase(uint32_t key);
  // Removes every key and frees the block.
  void Clear();

  size_t Size() const { return size_; }
  // How many slots a look-up of the key reads, its home included: the measure of the placement.
  uint32_t Probes(uint32_t key) const {
    if (slots_ == nullptr) return 0;
    uint32_t probes = 1;
    for (uint32_t i = Home(key); slots_[i].value != kNone && slots_[i].key != key;
         i = (i + 1) & mask_) {
      if (LineEnds(i) && !Overflowed(i)) break;
      ++probes;
    }
    return probes;
  }
  // The line of slots a look-up of the key reads first: the measure of the placement's order in
  // memory.
  uint32_t HomeLine(uint32_t key) const { return slots_ == nullptr ? 0 : Home(key) >> 3; }
  // Heap bytes held.
  size_t Bytes() const { return slots_ == nullptr ? 0 : BlockBytes(mask_ + 1); }

 private:
  struct Slot {
    uint32_t key;
    uint32_t value;  // kNone in an empty slot
  };
  // The key's home slot in a block of mask + 1 slots. In order (lines not 0): its group, the key
  // divided by six, goes to the line the group modulo `lines`, the prime (`magic`, 2^64 / lines
  // rounded up, or 0 for one line, makes the division two multiplications, exact for every
  // 32-bit group), and to the place in the line its rest modulo six, turned by a hash of the
  // quotient, so that the groups sharing a line, one per quotient, do not crowd one place.
  // Hashed (lines 0): the group of eight keys goes to the line the top bits of its multiplicative
  // hash (`magic` is 64 less the number of bits the lines take, 63 for one line), and to the
  // place its low three bits folded with that hash.
  static uint32_t Place(uint32_t key, uint32_t mask, uint32_t lines, uint64_t magic) {
    __extension__ using U128 = unsigned __int128;
    uint32_t line, place;
    if (lines == 0) {
      const uint64_t product = uint64_t{key >> 3} * 0x9E3779B97F4A7C15u;
      line = static_cast<uint32_t>(product >> (magic & 63));
      place = key ^ static_cast<uint32_t>(product >> 32);
    } else {
      const uint32_t group = key / 6;
      const U128 product = static_cast<U128>(magic) * group;
      line =
          static_cast<uint32_t>((static_cast<U128>(static_cast<uint64_t>(product)) * lines) >> 64);
      place = key - group * 6 + ((static_cast<uint32_t>(product >> 64) * 0x9E3779B1u) >> 29);
    }
    return ((line << 3) | (place & 7)) & mask;
  }
  uint32_t Home(uint32_t key) const { return Place(key, mask_, lines_, magic_); }
  // Whether slot i is the last of its line, and whether a probe ever passed the end of its line.
  static bool LineEnds(uint32_t i) { return (i & 7) == 7; }
  bool Overflowed(uint32_t i) const { return (overflow_[i >> 9] >> ((i >> 3) & 63)) & 1; }
  void MarkOverflow(uint32_t i) { overflow_[i >> 9] |= uint64_t{1} << ((i >> 3) & 63); }
  // The bytes of a block of the given number of slots with their lines' overflow marks, a whole
  // number of lines; a block of at most 64 lines keeps its marks in the map (smallMarks_).
  static size_t BlockBytes(uint32_t capacity) {
    const size_t lines = capacity / 8;
    const size_t marks = lines <= 64 ? 0 : (lines + 63) / 64 * sizeof(uint64_t);
    return (size_t{capacity} * sizeof(Slot) + marks + 63) / 64 * 64;
  }
  // Puts the slot's key, not present, at the first free slot from its home, marking the lines
  // whose end the probe passes; returns how many it passed.
  uint32_t Place(Slot slot);
  // Put, or Insert when not `replace`.
  bool Store(uint32_t key, uint32_t value, bool replace);
  // Places the keys hashed from now on when a search passed more line ends than keys in order
  // should.
  void HashIfRunsLong(uint32_t passed);
  // Places every key again in a block of the given capacity, in order or hashed; false, with
  // nothing changed, when the block cannot be allocated.
  bool Rehash(uint32_t capacity, bool inOrder);

  // Read by every look-up and written only when the block changes; the count, written by every
  // Put of a new key and every Erase, is kept off this line.
  Slot* slots_ = nullptr;
  uint64_t* overflow_ = nullptr;  // a bit per line: in the block after the slots, or smallMarks_
  uint64_t smallMarks_ = 0;
  uint32_t mask_ = 0;   // capacity - 1, a power of two less one
  uint32_t lines_ = 1;  // in order, the prime the groups are placed by; 0 hashed
  uint64_t magic_ = 0;  // for Place
  alignas(64) uint32_t size_ = 0;
  // Copies of slots_, of mask_ with lines_ above it, and of magic_, for Prefetch, written under
  // the owner's lock. On a cache line of their own: other threads read them without the lock at
  // every call, and size_ beside them would take the line from those threads at every Put and
  // Erase.
  alignas(64) std::atomic<const Slot*> hintSlots_{nullptr};
  std::atomic<uint64_t> hintShape_{0};
  std::atomic<uint64_t> hintMagic_{0};
};

}  // namespace zarv::nameserv
