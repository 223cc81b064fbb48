// An entry's values as the model holds them: by attribute ID, in one sorted block per entry.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/types.h"
#include "simhost/value_bytes.h"

namespace simhost::detail {

struct Value {
  Bytes bytes;
  TIMESTAMP mts{};
  int syntax = 0;
  bool present = true;  // false: kept for replication but not present (store handles)
};

// The attributes of one entry, each with its values in order, by ascending attribute ID: what a
// std::map of them gives (find, upper_bound, operator[], erase, iteration in ID order), kept in
// one block instead of a node per attribute. An attribute may be held with no values (an
// attribute added empty). Adding an attribute moves the others: iterators and references to an
// attribute's value list do not outlive the next operator[] of a new ID, while the values
// themselves stay where they are (each list keeps its own block). Not thread-safe: the model's
// lock guards it.
class Attributes {
 public:
  using value_type = std::pair<uint32_t, std::vector<Value>>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  iterator begin() { return list_.begin(); }
  iterator end() { return list_.end(); }
  const_iterator begin() const { return list_.begin(); }
  const_iterator end() const { return list_.end(); }
  size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }

  iterator find(uint32_t attr) {
    auto at = lower_bound(attr);
    return at != list_.end() && at->first == attr ? at : list_.end();
  }
  const_iterator find(uint32_t attr) const {
    auto at = std::lower_bound(list_.begin(), list_.end(), attr, Before);
    return at != list_.end() && at->first == attr ? at : list_.end();
  }
  iterator upper_bound(uint32_t attr) {
    return std::upper_bound(list_.begin(), list_.end(), attr,
                            [](uint32_t a, const value_type& v) { return a < v.first; });
  }
  // The attribute's values, added empty when it is not held.
  std::vector<Value>& operator[](uint32_t attr) {
    auto at = lower_bound(attr);
    if (at == list_.end() || at->first != attr) at = list_.emplace(at, attr, std::vector<Value>());
    return at->second;
  }
  size_t erase(uint32_t attr) {
    auto at = find(attr);
    if (at == list_.end()) return 0;
    list_.erase(at);
    return 1;
  }
  iterator erase(iterator at) { return list_.erase(at); }
  // Room for this many attributes; Shrink gives back what a load left over.
  void reserve(size_t n) { list_.reserve(n); }
  void Shrink() {
    list_.shrink_to_fit();
    for (value_type& a : list_) a.second.shrink_to_fit();
  }

 private:
  static bool Before(const value_type& v, uint32_t a) { return v.first < a; }
  iterator lower_bound(uint32_t attr) {
    return std::lower_bound(list_.begin(), list_.end(), attr, Before);
  }
  std::vector<value_type> list_;
};

}  // namespace simhost::detail
