// An entry's attribute values held compactly: names shared by the whole run, the values in one
// block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "directory/entry_record.h"

namespace zhost {

// The attribute names of the run, each held once and numbered in the order first seen (the exact
// bytes: "Description" and "description" are two). Thread-safe: names are taken and read from
// any thread; a name, once taken, stays for the run at the same place.
class AttributeNames {
 public:
  // The number of `name`, taken on first sight. Throws DirectoryError past kMaxNames names.
  static uint32_t Number(std::string_view name);
  // The name of a number Number gave.
  static const std::string& Name(uint32_t number);
  static constexpr uint32_t kMaxNames = 1u << 24;
};

// One value as a list holds it: views into the list's block and the shared name, valid while the
// list is neither changed nor destroyed.
struct ValueView {
  std::string_view name;
  std::string_view value;
  // A copy, for a caller that keeps it.
  operator AttributeValue() const { return AttributeValue{std::string(name), std::string(value)}; }
};

// The values of one entry in the order added (the values of one attribute need not stand
// together): per value its name's number and its length, as variable-length integers, and its
// bytes, all in one block. About 3 bytes a value beside its bytes, against some 70 for a pair of
// strings. Not thread-safe; a list that is not changed may be read from several threads.
class EntryValues {
 public:
  class const_iterator {
   public:
    using value_type = ValueView;
    using difference_type = std::ptrdiff_t;
    ValueView operator*() const { return current_; }
    const ValueView* operator->() const { return &current_; }
    const_iterator& operator++();
    bool operator==(const const_iterator& o) const { return at_ == o.at_; }
    bool operator!=(const const_iterator& o) const { return at_ != o.at_; }

   private:
    friend class EntryValues;
    const_iterator(const std::string& block, size_t at);
    const std::string* block_;
    size_t at_;        // where current_ begins in the block (its size: the end)
    size_t next_ = 0;  // where the value after it begins
    ValueView current_;
  };

  EntryValues() = default;
  EntryValues(std::initializer_list<AttributeValue> values);

  void push_back(const AttributeValue& v) { Add(v.name, v.value); }
  void Add(std::string_view name, std::string_view value);
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The k-th value (k < size()), found by walking from the first: for short lists and tests.
  ValueView operator[](size_t k) const;
  const_iterator begin() const { return const_iterator(block_, 0); }
  const_iterator end() const { return const_iterator(block_, block_.size()); }
  // Gives back the room left for values to come, once the entry is read whole.
  void Shrink() { block_.shrink_to_fit(); }
  // Keeps the values whose name `keep` answers true for, in their order, in a block of their size.
  template <typename Keep>
  void KeepOnly(Keep keep) {
    EntryValues kept;
    for (ValueView v : *this)
      if (keep(v.name)) kept.Add(v.name, v.value);
    kept.Shrink();
    // Swapped, not moved: a short string moved into a long one keeps the long one's block.
    std::swap(block_, kept.block_);
    count_ = kept.count_;
  }
  // The bytes the list holds on the heap, its block's capacity (for measurements).
  size_t HeapBytes() const { return block_.capacity() > 15 ? block_.capacity() + 1 : 0; }

 private:
  std::string block_;
  uint32_t count_ = 0;
};

}  // namespace zhost
