// The identity map: host IDs by the server's entryUUID, else by name.
#include "directory/identity_map.h"

#include <unordered_set>

#include "directory/dn.h"
#include "simhost/control.h"
#include "simhost/control_replica.h"

namespace zhost {

// Pairs the server's entryUUIDs with host IDs in two maps, one for each direction, which must
// change together; an ID of 0 means none. Find trusts a UUID's pairing before the name. Keep works
// out the IDs a whole tree can retain without changing the maps, and PairTree rebuilds them from a
// list of IDs that stands index for index with the entries.
uint32_t IdentityMap::Paired(const std::string& uuid) const {
  if (uuid.empty()) return 0;
  auto it = byUuid_.find(uuid);
  return it != byUuid_.end() && simhost::EntryExists(it->second) ? it->second : 0;
}

uint32_t IdentityMap::Find(const std::string& uuid, const std::string& dn) const {
  if (uint32_t id = Paired(uuid)) return id;
  auto same = simhost::FindAnyEntry(DottedName(dn));
  // An ID already paired belongs to another UUID, so a matching name alone does not take it over.
  return same && !uuidOf_.count(*same) ? *same : 0;
}

const std::string* IdentityMap::UuidOf(uint32_t id) const {
  auto it = uuidOf_.find(id);
  return it != uuidOf_.end() ? &it->second : nullptr;
}

void IdentityMap::Pair(const std::string& uuid, uint32_t id) {
  if (uuid.empty()) return;
  // With A-1 and B-2 paired, Pair(A, 2) drops both old pairings and leaves only A-2.
  if (auto old = byUuid_.find(uuid); old != byUuid_.end()) uuidOf_.erase(old->second);
  Forget(id);
  byUuid_[uuid] = id;
  uuidOf_[id] = uuid;
}

void IdentityMap::Forget(uint32_t id) {
  auto it = uuidOf_.find(id);
  if (it == uuidOf_.end()) return;
  byUuid_.erase(it->second);
  uuidOf_.erase(it);
}

std::vector<uint32_t> IdentityMap::Keep(const DirectoryTree& tree) const {
  std::vector<uint32_t> kept;
  kept.reserve(tree.entries.size());
  std::unordered_set<uint32_t> given;
  for (const DirectoryEntry& e : tree.entries) {
    uint32_t id = Find(e.uuid, e.dn);
    // The first entry to claim an ID keeps it; a later one gets 0, still holding its place in the
    // list.
    if (id != 0 && !given.insert(id).second) id = 0;
    kept.push_back(id);
  }
  return kept;
}

void IdentityMap::PairTree(const DirectoryTree& tree, const std::vector<uint32_t>& ids) {
  byUuid_.clear();
  uuidOf_.clear();
  byUuid_.reserve(tree.entries.size());
  uuidOf_.reserve(tree.entries.size());
  for (size_t i = 0; i < tree.entries.size() && i < ids.size(); ++i) {
    const std::string& uuid = tree.entries[i].uuid;
    if (uuid.empty()) continue;
    // The maps are new: only a UUID or an ID met again needs Pair's dropping of the old pairing.
    auto [at, added] = byUuid_.emplace(uuid, ids[i]);
    if (added && uuidOf_.emplace(ids[i], uuid).second) continue;
    // The ID is already under an earlier UUID. Were this half left in, Pair would erase the ID's
    // uuidOf_ line through it, and Forget could no longer find the earlier UUID to drop.
    if (added) byUuid_.erase(at);
    Pair(uuid, ids[i]);
  }
}

}  // namespace zhost
