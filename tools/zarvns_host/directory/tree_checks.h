// The checks of a whole tree once every entry is read: the references resolved, one server
// entry, and GUIDs and volumes each held once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "directory/host_facts.h"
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
  int faultAt() const { return faultAt_; }  // the index of the entry at fault; -1: none
  const std::string& fault() const { return fault_; }

 private:
  struct Hash {
    size_t operator()(const std::array<uint8_t, 16>& g) const {
      return std::hash<std::string_view>()(
          std::string_view(reinterpret_cast<const char*>(g.data()), g.size()));
    }
  };
  std::unordered_map<std::array<uint8_t, 16>, int, Hash> guids_;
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

}  // namespace zhost
