// An open-addressed table of entry IDs under 32-bit hashes of their keys: the model's indexes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace simhost::detail {

// What a slot of a table without payload carries beside its hash and ID: nothing.
struct NoPayload {};

// Pairs of (hash, entry ID), each held once, with a payload per pair, in one array of slots with
// linear probing (8 bytes a slot without payload, at most four fifths full, grown by half): a
// look-up by hash visits only the slots of that hash's run, whatever the table's size. An ID may
// stand under several hashes and a hash over several IDs; a hash stands for its key only probably,
// so a caller checks each ID against the model. Hash() never gives 0, which marks an empty slot.
// Slot addresses do not outlive the next Insert or Erase. Not thread-safe: the model's lock
// guards every table.
template <typename Payload = NoPayload>
class IdTable {
 public:
  // A key's 64 bits folded into a well-mixed hash of 32, never 0.
  static uint32_t Hash(uint64_t key) {
    key ^= key >> 33;
    key *= 0xFF51AFD7ED558CCDull;
    key ^= key >> 33;
    key *= 0xC4CEB9FE1A85EC53ull;
    key ^= key >> 33;
    uint32_t h = static_cast<uint32_t>(key ^ (key >> 32));
    return h == 0 ? 1 : h;
  }

  size_t size() const { return size_; }
  // Room for this many pairs without growing.
  void Reserve(size_t pairs) {
    if (pairs * 5 > slots_.size() * 4) Rehash(pairs * 5 / 4 + 1);
  }
  // The payload of the pair, or null.
  Payload* Find(uint32_t hash, uint32_t id) {
    if (slots_.empty()) return nullptr;
    for (size_t i = Home(hash); slots_[i].hash != 0; i = Next(i))
      if (slots_[i].hash == hash && slots_[i].id == id) return &slots_[i].payload;
    return nullptr;
  }
  // Holds the pair with this payload; false (the payload left as it was) when held already.
  bool Insert(uint32_t hash, uint32_t id, Payload payload = {}) {
    if (Find(hash, id) != nullptr) return false;
    // Grown by half rather than doubled: a large table stands between 53% and 80% full.
    if ((size_ + 1) * 5 > slots_.size() * 4)
      Rehash(slots_.size() < 16 ? 16 : slots_.size() + slots_.size() / 2);
    size_t i = Home(hash);
    while (slots_[i].hash != 0) i = Next(i);
    slots_[i] = Slot{hash, id, payload};
    ++size_;
    return true;
  }
  // Drops the pair; false when it was not held.
  bool Erase(uint32_t hash, uint32_t id) {
    if (slots_.empty()) return false;
    size_t i = Home(hash);
    while (slots_[i].hash != 0 && !(slots_[i].hash == hash && slots_[i].id == id)) i = Next(i);
    if (slots_[i].hash == 0) return false;
    // Backward shift: each later slot of the run whose home is not between the hole and it
    // moves into the hole, so that no run is cut and no tombstone is left.
    for (size_t j = Next(i);; j = Next(j)) {
      if (slots_[j].hash == 0) break;
      size_t home = Home(slots_[j].hash);
      bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (stays) continue;
      slots_[i] = slots_[j];
      i = j;
    }
    slots_[i] = Slot{};
    --size_;
    return true;
  }
  // Calls f(id, payload) for each pair of the hash, in no set order.
  template <typename F>
  void ForEach(uint32_t hash, F&& f) const {
    if (slots_.empty()) return;
    for (size_t i = Home(hash); slots_[i].hash != 0; i = Next(i))
      if (slots_[i].hash == hash) f(slots_[i].id, slots_[i].payload);
  }

 private:
  struct Slot {
    uint32_t hash = 0;  // 0: empty
    uint32_t id = 0;
    [[no_unique_address]] Payload payload{};
  };
  // The hash scaled onto the slots (its high bits choose), so any count of slots will do.
  size_t Home(uint32_t hash) const {
    return static_cast<size_t>((static_cast<uint64_t>(hash) * slots_.size()) >> 32);
  }
  size_t Next(size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }
  void Rehash(size_t count) {
    std::vector<Slot> old(count);
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.hash == 0) continue;
      size_t i = Home(s.hash);
      while (slots_[i].hash != 0) i = Next(i);
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
};

}  // namespace simhost::detail
