// Which host entry each entry of a directory source is, across reloads and followed changes.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "directory/tree.h"

namespace zhost {

// One rule for a tree read again and for the changes a followed directory sends: an entry keeps
// its host ID for the run.
//   - The entry a server gives the same entryUUID is the same entry, however it was renamed or
//     moved.
//   - An entry without a UUID known to the map (the source gives none, or the entry was made in
//     the model during the run) is the model's entry of its name, when no UUID is paired with
//     that one.
//   - Any other entry is new: the model gives it an ID it never gave in the run
//     (simhost::SeedEntry after a raise of the next ID, simhost::ApplyAddedEntry).
// A pairing holds while its entry is in the model.
// Not thread-safe: one owner at a time (the program between reloads, or the sync thread). Every
// look-up reads the simulated host's model, whose calls take its own lock.
class IdentityMap {
 public:
  // The host ID the source's entry of `uuid` ("" when it has none) named `dn` (comma form, below
  // the base) is, by the rule; 0: a new entry.
  uint32_t Find(const std::string& uuid, const std::string& dn) const;
  // The host ID paired with `uuid`, while that entry is in the model; else 0.
  uint32_t Paired(const std::string& uuid) const;
  // The UUID paired with a host ID, or null; valid until the map next changes.
  const std::string* UuidOf(uint32_t id) const;
  // Pairs a UUID ("" pairs nothing) with a host ID; an earlier pairing of either is dropped.
  void Pair(const std::string& uuid, uint32_t id);
  // The entry of this ID left the model: its UUID is no longer paired.
  void Forget(uint32_t id);

  size_t size() const { return byUuid_.size(); }
  // Every pairing, by UUID (entries gone from the model included until they are forgotten).
  const std::unordered_map<std::string, uint32_t>& pairs() const { return byUuid_; }

  // A whole tree read again, before it replaces the model: the ID each of its entries keeps,
  // index for index (0: a new entry), for TreeSeed's `kept`. One ID goes to one entry only, the
  // first that finds it, however the names moved.
  std::vector<uint32_t> Keep(const DirectoryTree& tree) const;
  // The model now holds the tree with these IDs (index for index): the map pairs the UUIDs of the
  // tree's entries, and no others.
  void PairTree(const DirectoryTree& tree, const std::vector<uint32_t>& ids);

 private:
  std::unordered_map<std::string, uint32_t> byUuid_;
  std::unordered_map<uint32_t, std::string> uuidOf_;
};

}  // namespace zhost
