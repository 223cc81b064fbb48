// An open-addressed index of small integers under their keys' hashes, the keys held by its user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zhost {

// Values (0 to 2^31 - 1) under the 64-bit hashes of keys that the user keeps elsewhere, 8 bytes a
// slot, at most half the slots taken: a look-up costs about one cache line, and the whole is one
// allocation however many keys it holds, freed at once. The user says which value's key is the
// one looked for, and gives a value's hash again when the index grows. Not thread-safe; an index
// not changed may be read from several threads.
class FlatIndex {
 public:
  // Room for `count` values in all without growing; `hashOf(value)` as for Add.
  template <typename HashOf>
  void Reserve(size_t count, HashOf hashOf) {
    size_t want = 16;
    while (want < count * 2) want *= 2;
    if (want > slots_.size()) Grow(want, hashOf);
  }
  size_t size() const { return count_; }
  // The first value under `hash` for which `same(value)` says its key is the one looked for,
  // or -1.
  template <typename Same>
  int Find(uint64_t hash, Same same) const {
    if (slots_.empty()) return -1;
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const Slot& s = slots_[at];
      if (s.value < 0) return -1;
      if (s.tag == Tag(hash) && same(s.value)) return s.value;
    }
  }
  // Adds `value` under `hash`; `hashOf(v)` gives the hash of any value added before.
  template <typename HashOf>
  void Add(uint64_t hash, int value, HashOf hashOf) {
    if ((count_ + 1) * 2 > slots_.size()) Grow(slots_.empty() ? 16 : slots_.size() * 2, hashOf);
    Put(hash, value);
    ++count_;
  }

 private:
  struct Slot {
    uint32_t tag;   // the hash's high half: most keys that differ are told apart by it alone
    int32_t value;  // -1: empty
  };
  static uint32_t Tag(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }
  void Put(uint64_t hash, int value) {
    size_t at = hash & mask_;
    while (slots_[at].value >= 0) at = (at + 1) & mask_;
    slots_[at] = Slot{Tag(hash), value};
  }
  template <typename HashOf>
  void Grow(size_t size, HashOf hashOf) {
    std::vector<Slot> old(size, Slot{0, -1});
    old.swap(slots_);
    mask_ = size - 1;
    for (const Slot& s : old)
      if (s.value >= 0) Put(hashOf(s.value), s.value);
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

}  // namespace zhost
