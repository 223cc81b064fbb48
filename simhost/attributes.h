// An entry's values as the model holds them: by attribute ID, all of them in one sorted block.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/types.h"
#include "simhost/value_bytes.h"

namespace simhost::detail {

// One value: 24 bytes, its syntax and presence held with its bytes. Assigning bytes replaces
// them too: set the syntax and presence after the bytes.
struct Value {
  Bytes bytes;
  TIMESTAMP mts{};
  int syntax() const { return bytes.syntax(); }
  void SetSyntax(int s) { bytes.SetSyntax(s); }
  bool present() const { return bytes.present(); }  // false: kept for replication only
  void SetPresent(bool p) { bytes.SetPresent(p); }
};
static_assert(sizeof(Value) == 24);

// The values of one attribute, in order: a view into the entry's block, valid until the entry's
// attributes change (a value added or removed anywhere in the entry).
template <typename V>
class ValueSpan {
 public:
  ValueSpan() = default;
  ValueSpan(V* first, V* last) : first_(first), last_(last) {}
  V* begin() const { return first_; }
  V* end() const { return last_; }
  size_t size() const { return static_cast<size_t>(last_ - first_); }
  bool empty() const { return first_ == last_; }
  V& operator[](size_t k) const { return first_[k]; }
  V& front() const { return *first_; }

 private:
  V* first_ = nullptr;
  V* last_ = nullptr;
};

// The attributes of one entry, by ascending ID, each with its values in order: what a std::map
// from ID to a list of values gave (find, upper_bound, operator[], erase, iteration in ID order),
// with every value of the entry and 8 bytes an attribute in one heap block, behind one pointer
// (none for an entry without attributes). An attribute may be held with no values (one added
// empty). An element reads as {first: ID, second: its values}. Copies are deep; a move takes the
// block. Any change moves values: spans, iterators and value addresses do not outlive the next
// change of the entry's attributes. Not thread-safe: the model's lock guards it.
class Attributes {
  struct Group {
    uint32_t attr;
    uint32_t end;  // the index among the values after the attribute's last value
  };

 public:
  template <typename V>
  struct Element {
    uint32_t first;
    ValueSpan<V> second;
  };
  template <typename A, typename V>
  class Iterator {
   public:
    Iterator() = default;
    Iterator(A* owner, size_t group) : owner_(owner), group_(group) { Load(); }
    const Element<V>& operator*() const { return current_; }
    const Element<V>* operator->() const { return &current_; }
    Iterator& operator++() {
      ++group_;
      Load();
      return *this;
    }
    bool operator==(const Iterator& o) const { return group_ == o.group_; }
    bool operator!=(const Iterator& o) const { return group_ != o.group_; }
    size_t group() const { return group_; }

   private:
    void Load() {
      if (owner_ == nullptr || group_ >= owner_->size()) return;
      V* base = owner_->values();
      current_ = {owner_->groups()[group_].attr,
                  ValueSpan<V>(base + owner_->Begin(group_), base + owner_->groups()[group_].end)};
    }
    A* owner_ = nullptr;
    size_t group_ = 0;
    Element<V> current_{};
  };
  using iterator = Iterator<Attributes, Value>;
  using const_iterator = Iterator<const Attributes, const Value>;

  // One attribute's values for adding to them (operator[]): the attribute is held, maybe empty.
  class Values {
   public:
    void push_back(Value v) { owner_->Add(attr_, std::move(v)); }
    void clear() { owner_->Clear(attr_); }
    ValueSpan<Value> span() const { return owner_->find(attr_)->second; }
    size_t size() const { return span().size(); }
    bool empty() const { return span().empty(); }
    Value& operator[](size_t k) const { return span()[k]; }

   private:
    friend class Attributes;
    Values(Attributes* owner, uint32_t attr) : owner_(owner), attr_(attr) {}
    Attributes* owner_;
    uint32_t attr_;
  };

  Attributes() = default;
  Attributes(const Attributes& o);
  Attributes(Attributes&& o) noexcept : block_(o.block_) { o.block_ = nullptr; }
  Attributes& operator=(const Attributes& o) {
    if (this != &o) *this = Attributes(o);
    return *this;
  }
  Attributes& operator=(Attributes&& o) noexcept {
    if (this != &o) {
      Free();
      block_ = o.block_;
      o.block_ = nullptr;
    }
    return *this;
  }
  ~Attributes() { Free(); }
  // Every value of an entry at once, each beside its attribute in the order given: the values
  // of one attribute keep their order among themselves (what adding them one by one gives), in a
  // block of their size.
  explicit Attributes(std::vector<std::pair<uint32_t, Value>> values);

  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, size()); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }
  size_t size() const { return block_ == nullptr ? 0 : block_->groups; }  // empty ones too
  bool empty() const { return size() == 0; }

  iterator find(uint32_t attr) { return iterator(this, Find(attr)); }
  const_iterator find(uint32_t attr) const { return const_iterator(this, Find(attr)); }
  iterator upper_bound(uint32_t attr) { return iterator(this, After(attr)); }
  // The attribute, held from now on (with no values when it was not).
  Values operator[](uint32_t attr) {
    Hold(attr);
    return Values(this, attr);
  }
  size_t erase(uint32_t attr);
  void erase(iterator at) { erase(at->first); }
  // Removes the k-th value of the attribute at `at`; the attribute stays, maybe empty.
  void EraseValue(iterator at, size_t k);
  void Add(uint32_t attr, Value v);  // at the end of the attribute's values
  void Clear(uint32_t attr);         // no values, the attribute still held
  // Room for this many values and attributes; Shrink gives back what is left over.
  void reserve(size_t values, size_t attributes) {
    if (values > valueRoom() || attributes > groupRoom())
      Resize(std::max(values, valueRoom()), std::max(attributes, groupRoom()));
  }
  void Shrink() {
    if (block_ != nullptr) Resize(block_->values, block_->groups);
  }

 private:
  // The block: this header, the values (valueRoom of them), then the groups (groupRoom).
  struct Block {
    uint32_t values, groups, valueRoom, groupRoom;
  };
  static_assert(sizeof(Block) % alignof(Value) == 0 && sizeof(Value) % alignof(Group) == 0);
  size_t valueCount() const { return block_ == nullptr ? 0 : block_->values; }
  size_t valueRoom() const { return block_ == nullptr ? 0 : block_->valueRoom; }
  size_t groupRoom() const { return block_ == nullptr ? 0 : block_->groupRoom; }
  Value* values() { return block_ == nullptr ? nullptr : reinterpret_cast<Value*>(block_ + 1); }
  const Value* values() const {
    return block_ == nullptr ? nullptr : reinterpret_cast<const Value*>(block_ + 1);
  }
  Group* groups() {
    return block_ == nullptr ? nullptr : reinterpret_cast<Group*>(values() + block_->valueRoom);
  }
  const Group* groups() const {
    return block_ == nullptr ? nullptr
                             : reinterpret_cast<const Group*>(values() + block_->valueRoom);
  }
  size_t Begin(size_t group) const { return group == 0 ? 0 : groups()[group - 1].end; }
  size_t Find(uint32_t attr) const;   // the attribute's group, or size()
  size_t After(uint32_t attr) const;  // the first group of a larger ID
  size_t Hold(uint32_t attr);         // the attribute's group, made empty when new
  void Shift(size_t fromGroup, int delta);
  // A block of this room holding the values and groups, or none when both are 0.
  void Resize(size_t valueRoom, size_t groupRoom);
  void InsertValue(size_t at, Value v);
  void EraseValues(size_t first, size_t last);
  void InsertGroup(size_t at, Group g);
  void EraseGroup(size_t at);
  void Free();

  Block* block_ = nullptr;
};

}  // namespace simhost::detail
