// Seeding the simulated host's directory with a tree read from any source (directory/tree.h).
#pragma once

#include <cstdint>
#include <vector>

#include "directory/tree.h"
#include "simhost/control_replica.h"

namespace zhost {

// The host's entry of a directory entry below the host's entry `parent` (0: the root).
simhost::EntryContent HostContentOf(const DirectoryEntry& e, uint32_t parent);

// Replaces the simulated host's directory with a tree given entry by entry,
// as it is read: each entry goes into the model when it is given (after its
// parent), the facts that name other entries when the whole is read. With
// `kept` (one ID for each entry of the tree, 0 for a new one:
// IdentityMap::Keep, directory/identity_map.h), the entries keep those IDs and
// new ones get IDs the run never gave.
// Used from one thread at a time, which may be another than the reader's (ldap/server.cpp).
class TreeSeed {
 public:
  explicit TreeSeed(const std::vector<uint32_t>* kept = nullptr);  // empties the directory
  void Add(const DirectoryEntry& e);                               // entries in the tree's order
  // Makes room in the host's indexes for about `entries` entries more.
  void Reserve(size_t entries);
  // As Add, then the entry keeps only the values Finish reads (uid, member, uniqueMember,
  // memberUid): the model holds them all, and a large load does not hold them twice. For a
  // source that keeps the tree for its facts only; the entry is not seeded again.
  void AddAndShed(DirectoryEntry& e);
  // The rest of the tree's facts; the host's entry IDs, index for index.
  std::vector<uint32_t> Finish(const DirectoryTree& tree);

 private:
  const std::vector<uint32_t>* kept_;
  std::vector<uint32_t> loaded_;
};

// Replaces the simulated host's directory with the tree (a TreeSeed given
// every entry). Returns the host's entry IDs, index for index.
std::vector<uint32_t> Seed(const DirectoryTree& tree, const std::vector<uint32_t>* kept = nullptr);
// The same with AddAndShed: the tree keeps only what Finish reads of each entry's values.
std::vector<uint32_t> SeedAndShed(DirectoryTree& tree, const std::vector<uint32_t>* kept = nullptr);

}  // namespace zhost
