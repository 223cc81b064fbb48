// A map from 32-bit keys to 32-bit values in one heap block, for the library's private indexes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zarv::nameserv {

// Open addressing with linear probing, at most three quarters full; throws nothing. Every
// operation costs the same whatever the number of keys, but for the doubling in Put. Keys are
// placed in groups of eight, one cache line of slots (the block is aligned to the line): the eight
// keys that differ only in their low three bits (handles or connection numbers handed out in
// sequence) share a line, and the groups spread over the lines by multiplicative hashing, as do
// keys with a common stride. Not thread-safe but for Prefetch: its owner's lock guards it. The
// destructor is trivial, so that a map can be a constant-initialised global; its owner frees the
// block with Clear().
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
    }
  }
  // Starts loading the key's slot into the cache, so that a look-up under the owner's lock does
  // not wait for memory. Needs no lock: it reads only a relaxed copy of the block's address and
  // size, and a prefetch of an address that went stale meanwhile is harmless.
  void Prefetch(uint32_t key) const {
    const Slot* slots = hintSlots_.load(std::memory_order_relaxed);
    const uint64_t shape = hintShape_.load(std::memory_order_relaxed);
    if (slots == nullptr) return;
    const uint32_t home =
        Place(key, static_cast<uint32_t>(shape), static_cast<unsigned>(shape >> 32));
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
         i = (i + 1) & mask_)
      ++probes;
    return probes;
  }
  // Heap bytes held.
  size_t Bytes() const { return slots_ == nullptr ? 0 : (size_t{mask_} + 1) * sizeof(Slot); }

 private:
  struct Slot {
    uint32_t key;
    uint32_t value;  // kNone in an empty slot
  };
  // The key's home slot in a block of mask + 1 slots: its group's line from the top bits of a
  // multiplicative hash of the group (as many bits as the block has lines, `shift` being 64 less
  // that number, 63 for one line), which spreads groups handed out in sequence evenly over the
  // lines; its place in the line from its low three bits folded with the hash, so that keys with
  // a stride of two, four or eight do not crowd one place.
  static uint32_t Place(uint32_t key, uint32_t mask, unsigned shift) {
    const uint64_t product = uint64_t{key >> 3} * 0x9E3779B97F4A7C15u;
    const uint32_t line = static_cast<uint32_t>(product >> shift) & (mask >> 3);
    return ((line << 3) | ((key ^ static_cast<uint32_t>(product >> 32)) & 7)) & mask;
  }
  uint32_t Home(uint32_t key) const { return Place(key, mask_, shift_); }
  // Put, or Insert when not `replace`.
  bool Store(uint32_t key, uint32_t value, bool replace);
  // Places every key again in a block of the given capacity; false, with nothing changed, when
  // the block cannot be allocated.
  bool Rehash(uint32_t capacity);

  // Read by every look-up and written only when the block changes; the count, written by every
  // Put of a new key and every Erase, is kept off this line.
  Slot* slots_ = nullptr;
  uint32_t mask_ = 0;    // capacity - 1, a power of two less one
  unsigned shift_ = 63;  // for Place
  alignas(64) uint32_t size_ = 0;
  // Copies of slots_, and of mask_ with shift_ above it, for Prefetch, written under the owner's
  // lock. On a cache line of their own: other threads read them without the lock at every call,
  // and size_ beside them would take the line from those threads at every Put and Erase.
  alignas(64) std::atomic<const Slot*> hintSlots_{nullptr};
  std::atomic<uint64_t> hintShape_{0};
};

}  // namespace zarv::nameserv
