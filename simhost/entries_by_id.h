// The model's entries under their IDs, in pages of consecutive IDs rather than a node each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <utility>

namespace simhost::detail {

// A map of 32-bit IDs to values, in ascending ID order, with the part of std::map's interface the
// model uses. The values sit in pages of kSlots consecutive IDs (a page made on its first value,
// freed with its last), each slot a pair of the ID and its value beside a bit saying whether it
// is held: about the pair's own size an entry where a map's node adds some 40 bytes, however
// sparse the IDs. A value's address stays valid until it is erased, as a map's does; an iterator
// stays valid until its own value is erased. Iterators go forward only. Not thread-safe: the
// model's lock guards it.
template <typename T>
class EntriesById {
 public:
  using value_type = std::pair<const uint32_t, T>;
  static constexpr uint32_t kBits = 8, kSlots = 1u << kBits, kMask = kSlots - 1;

 private:
  struct Page {
    Page() = default;
    Page(const Page& o) : count(o.count) {
      for (uint32_t i = 0; i < kSlots; ++i)
        if (o.Held(i)) {
          new (Slot(i)) value_type(*o.At(i));
          held[i / 64] |= uint64_t{1} << (i % 64);
        }
    }
    Page& operator=(const Page&) = delete;
    ~Page() {
      for (uint32_t i = 0; i < kSlots; ++i)
        if (Held(i)) At(i)->~value_type();
    }
    bool Held(uint32_t i) const { return (held[i / 64] >> (i % 64) & 1) != 0; }
    void* Slot(uint32_t i) { return bytes + i * sizeof(value_type); }
    value_type* At(uint32_t i) { return std::launder(reinterpret_cast<value_type*>(Slot(i))); }
    const value_type* At(uint32_t i) const {
      return std::launder(reinterpret_cast<const value_type*>(bytes + i * sizeof(value_type)));
    }
    // The first held slot at or after i, else kSlots.
    uint32_t NextHeld(uint32_t i) const {
      while (i < kSlots && !Held(i)) ++i;
      return i;
    }

    alignas(value_type) unsigned char bytes[kSlots * sizeof(value_type)];
    uint64_t held[kSlots / 64] = {};
    uint32_t count = 0;
  };
  using Pages = std::map<uint32_t, std::unique_ptr<Page>>;  // by ID >> kBits

 public:
  class iterator {
   public:
    iterator() = default;
    value_type& operator*() const { return *page_->second->At(slot_); }
    value_type* operator->() const { return page_->second->At(slot_); }
    iterator& operator++() {
      slot_ = page_->second->NextHeld(slot_ + 1);
      // A page in the map holds a value, so the next page's first is found in it.
      if (slot_ == kSlots && ++page_ != end_) slot_ = page_->second->NextHeld(0);
      if (page_ == end_) slot_ = 0;
      return *this;
    }
    bool operator==(const iterator& o) const { return page_ == o.page_ && slot_ == o.slot_; }
    bool operator!=(const iterator& o) const { return !(*this == o); }

   private:
    friend class EntriesById;
    iterator(typename Pages::iterator page, uint32_t slot, typename Pages::iterator end)
        : page_(page), slot_(slot), end_(end) {}
    typename Pages::iterator page_{};
    uint32_t slot_ = 0;
    typename Pages::iterator end_{};
  };

  EntriesById() = default;
  EntriesById(const EntriesById& o) : size_(o.size_) {
    for (const auto& [key, page] : o.pages_)
      pages_.emplace_hint(pages_.end(), key, std::make_unique<Page>(*page));
  }
  EntriesById(EntriesById&&) noexcept = default;
  EntriesById& operator=(const EntriesById& o) {
    if (this != &o) *this = EntriesById(o);
    return *this;
  }
  EntriesById& operator=(EntriesById&&) noexcept = default;
  ~EntriesById() = default;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  iterator begin() {
    auto p = pages_.begin();
    return p == pages_.end() ? end() : iterator(p, p->second->NextHeld(0), pages_.end());
  }
  iterator end() { return iterator(pages_.end(), 0, pages_.end()); }

  iterator find(uint32_t id) {
    auto p = pages_.find(id >> kBits);
    if (p == pages_.end() || !p->second->Held(id & kMask)) return end();
    return iterator(p, id & kMask, pages_.end());
  }
  // The first value whose ID is above id.
  iterator upper_bound(uint32_t id) {
    if (id == UINT32_MAX) return end();
    uint32_t next = id + 1;
    auto p = pages_.lower_bound(next >> kBits);
    if (p == pages_.end()) return end();
    uint32_t slot =
        p->first == next >> kBits ? p->second->NextHeld(next & kMask) : p->second->NextHeld(0);
    if (slot == kSlots && ++p != pages_.end()) slot = p->second->NextHeld(0);
    return p == pages_.end() ? end() : iterator(p, slot, pages_.end());
  }
  // The value under id, made from args when there is none (the hint is not needed).
  template <typename... Args>
  iterator emplace_hint(iterator /*hint*/, uint32_t id, Args&&... args) {
    auto [p, made] = pages_.try_emplace(id >> kBits);
    if (made) p->second = std::make_unique<Page>();
    Page* page = p->second.get();
    uint32_t slot = id & kMask;
    if (!page->Held(slot)) {
      new (page->Slot(slot)) value_type(std::piecewise_construct, std::forward_as_tuple(id),
                                        std::forward_as_tuple(std::forward<Args>(args)...));
      page->held[slot / 64] |= uint64_t{1} << (slot % 64);
      ++page->count;
      ++size_;
    }
    return iterator(p, slot, pages_.end());
  }
  T& operator[](uint32_t id) { return emplace_hint(end(), id)->second; }
  // Drops the value under id; how many were dropped (0 or 1).
  size_t erase(uint32_t id) {
    auto p = pages_.find(id >> kBits);
    uint32_t slot = id & kMask;
    if (p == pages_.end() || !p->second->Held(slot)) return 0;
    p->second->At(slot)->~value_type();
    p->second->held[slot / 64] &= ~(uint64_t{1} << (slot % 64));
    --size_;
    if (--p->second->count == 0) pages_.erase(p);
    return 1;
  }

 private:
  Pages pages_;
  size_t size_ = 0;
};

}  // namespace simhost::detail
