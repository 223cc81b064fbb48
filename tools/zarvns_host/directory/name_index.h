// The tree's entries by the normal form of their names, the names held in one block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "directory/flat_index.h"

namespace zhost {

// Names (the normal forms of directory/dn.h) numbered from 0 in the order added, each once: a
// name costs its bytes and some 24 more, with no allocation of its own, and the whole is freed
// at once. Not thread-safe; an index not changed may be read from several threads.
class NameIndex {
 public:
  void Reserve(size_t names, size_t bytes) {
    text_.reserve(bytes);
    ends_.reserve(names);
    index_.Reserve(names, [this](int k) { return Hash(NameOf(k)); });
  }
  size_t size() const { return ends_.size(); }
  // The hash the index files a name under, which any thread may work out ahead.
  static uint64_t Hash(std::string_view name) { return std::hash<std::string_view>()(name); }
  // The number of the name, or -1; `hash` is Hash(name).
  int Find(std::string_view name) const { return Find(name, Hash(name)); }
  int Find(std::string_view name, uint64_t hash) const {
    return index_.Find(hash, [&](int k) { return NameOf(k) == name; });
  }
  // Adds a name not yet there (Find gave -1) under the next number, its size() before, and gives
  // that number; `hash` is Hash(name).
  int Add(std::string_view name, uint64_t hash) {
    int number = static_cast<int>(ends_.size());
    text_.append(name);
    ends_.push_back(text_.size());
    index_.Add(hash, number, [this](int k) { return Hash(NameOf(k)); });
    return number;
  }

 private:
  std::string_view NameOf(int k) const {
    size_t begin = k == 0 ? 0 : ends_[static_cast<size_t>(k) - 1];
    return std::string_view(text_).substr(begin, ends_[static_cast<size_t>(k)] - begin);
  }

  std::string text_;            // every name, one after the other
  std::vector<uint64_t> ends_;  // where each name ends in text_
  FlatIndex index_;
};

}  // namespace zhost
