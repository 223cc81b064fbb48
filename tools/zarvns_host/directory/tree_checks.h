// The checks of a whole tree once every entry is read: the references resolved, one server
// entry, and GUIDs and volumes each held once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "directory/flat_index.h"
#include "directory/host_facts.h"
#include "directory/name_index.h"
#include "directory/tree.h"

namespace zhost {

// The GUIDs of a tree's entries checked as the entries come, in the tree's order, for a reader
// that hands each entry on (to the host) before the tree is whole: an entry's GUID is settled when
// it is taken. The check's outcome is that of CheckTree's own (its fault is kept for CheckTree to
// give in its place among the tree's faults). Used from one thread.
class GuidCheck {
 public:
  // Takes `e`, the entry at `index` of `tree` (after every entry before it): a GUID made from a
  // UUID already held is dropped (the UUID the source gives twice names one entry), and the first
  // GUID held twice is kept as the tree's fault.
  void Take(const std::string& source, const DirectoryTree& tree, DirectoryEntry& e, int index);
  void Reserve(size_t entries);
  int faultAt() const { return faultAt_; }  // the index of the entry at fault; -1: none
  const std::string& fault() const { return fault_; }

 private:
  static uint64_t HashOf(const std::array<uint8_t, 16>& guid);
  // The hash of an entry's GUID by its index, for the index to grow.
  auto Rehash() const {
    return [this](int k) { return HashOf(*tree_->entries[static_cast<size_t>(k)].guid); };
  }
  const DirectoryTree* tree_ = nullptr;  // the tree taken from; null: none yet
  FlatIndex guids_;                      // the entries that hold a GUID, by it
  int faultAt_ = -1;
  std::string fault_;
};

// Resolves the references (by the DNs' normal forms in `byDn`, index by normal form) into the
// entries' manages and equivalentTo, and checks the whole. Throws DirectoryError naming `source`
// and the line of the first fault. Without `serverNeeded` (a server's tree, which may have no
// entry marked as the server's own), a tree with no server entry passes. With `namesBase`
// (a server's records, whose lines do not locate them), the fault also names its entry as the
// server writes it (its name below the base, then ",*namesBase" when that is not empty). With
// `guids` (every entry taken), the GUIDs are those it checked, and its fault stands in its place.
void CheckTree(const std::string& source, DirectoryTree& tree,
               const std::vector<Reference>& references,
               const std::unordered_map<std::string, int>& byDn, bool serverNeeded = true,
               const std::string* namesBase = nullptr, const GuidCheck* guids = nullptr);
// The same with the entries by name in a NameIndex, each name's number its entry's index.
void CheckTree(const std::string& source, DirectoryTree& tree,
               const std::vector<Reference>& references, const NameIndex& byDn, bool serverNeeded,
               const std::string* namesBase, const GuidCheck* guids);

}  // namespace zhost
