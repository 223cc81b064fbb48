// An entry's values as the model holds them: by attribute ID, all of them in one sorted block.
#pragma once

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
// with every value of the entry in one block and 8 bytes an attribute beside it. An attribute may
// be held with no values (one added empty). An element reads as {first: ID, second: its values}.
// Any change moves values: spans, iterators and value addresses do not outlive the next change of
// the entry's attributes. Not thread-safe: the model's lock guards it.
class Attributes {
  struct Group {
    uint32_t attr;
    uint32_t end;  // the index in values_ after the attribute's last value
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
      if (owner_ == nullptr || group_ >= owner_->groups_.size()) return;
      V* base = owner_->values_.data();
      current_ = {owner_->groups_[group_].attr,
                  ValueSpan<V>(base + owner_->Begin(group_), base + owner_->groups_[group_].end)};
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
  // Every value of an entry at once, each beside its attribute in the order given: the values
  // of one attribute keep their order among themselves (what adding them one by one gives), in a
  // block of their size.
  explicit Attributes(std::vector<std::pair<uint32_t, Value>> values);

  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, groups_.size()); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, groups_.size()); }
  size_t size() const { return groups_.size(); }  // attributes held, empty ones too
  bool empty() const { return groups_.empty(); }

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
    values_.reserve(values);
    groups_.reserve(attributes);
  }
  void Shrink() {
    values_.shrink_to_fit();
    groups_.shrink_to_fit();
  }

 private:
  size_t Begin(size_t group) const { return group == 0 ? 0 : groups_[group - 1].end; }
  size_t Find(uint32_t attr) const;   // the attribute's group, or groups_.size()
  size_t After(uint32_t attr) const;  // the first group of a larger ID
  size_t Hold(uint32_t attr);         // the attribute's group, made empty when new
  void Shift(size_t fromGroup, int delta);

  std::vector<Value> values_;  // by attribute, in groups_' order
  std::vector<Group> groups_;  // ascending IDs
};

}  // namespace simhost::detail
