// Indexes of the simulated directory: children by name, entries by GUID and by UID.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "simhost/internal.h"

namespace simhost::detail {

namespace {

struct GuidHash {
  size_t operator()(const simhost::Guid& g) const {
    uint64_t a, b;
    std::memcpy(&a, g.data(), 8);
    std::memcpy(&b, g.data() + 8, 8);
    return static_cast<size_t>(a * 0x9E3779B97F4A7C15ull ^ b);
  }
};

// A child of a parent by its relative name's value, upper-cased ("CN=Ada" is
// found as "ADA" below its parent, typed or not).
struct ChildKey {
  uint32_t parent;
  std::u16string value;
  bool operator==(const ChildKey& o) const { return parent == o.parent && value == o.value; }
};
struct ChildKeyHash {
  size_t operator()(const ChildKey& k) const {
    return std::hash<std::u16string>()(k.value) * 31u + k.parent;
  }
};

// Candidates, in ascending entry ID. A GUID or UID list holds every entry that
// holds the key, and may hold entries that held it once: a look-up checks each
// candidate against the model, so a stale one is skipped and never answered.
// The name lists are exact: IndexEntry moves an entry to its new name and drops
// a removed one, so that they and the child counts never grow with churn.
// Guarded by gDirMutex.
using Candidates = std::vector<uint32_t>;
using Children = std::unordered_map<ChildKey, Candidates, ChildKeyHash>;
struct Indexes {
  bool built = false;
  Children children;
  // The name list each named entry is in (node pointers outlive rehashing).
  std::unordered_map<uint32_t, Children::value_type*> placed;
  std::unordered_map<uint32_t, uint32_t> childCounts;  // parent -> entries below it
  std::unordered_map<simhost::Guid, Candidates, GuidHash> guids;
  std::unordered_map<uint32_t, Candidates> uids;  // the UID the local map answers for the entry
};
Indexes gIndexes;

void AddCandidate(Candidates& list, uint32_t id) {
  auto at = std::lower_bound(list.begin(), list.end(), id);
  if (at == list.end() || *at != id) list.insert(at, id);
}

std::u16string ValueOfRdn(const std::u16string& rdn) {
  size_t eq = rdn.find(u'=');
  return UpperU(eq == std::u16string::npos ? rdn : rdn.substr(eq + 1));
}

// The UID the local UID map answers for an entry: the cached one, else its uidNumber.
std::optional<uint32_t> EffectiveUid(const Entry& e) {
  auto cached = gDir.uidCache.find(e.id);
  if (cached != gDir.uidCache.end()) return cached->second;
  return StoredUid(e);
}

bool HoldsGuid(const Entry& e, const void* guid) {
  auto it = e.attrs.find(GuidAttrID());
  if (it == e.attrs.end()) return false;
  for (const Value& v : it->second)
    if (v.bytes.size() == 16 && std::memcmp(v.bytes.data(), guid, 16) == 0) return true;
  return false;
}

// Takes the entry out of the name list it is in, and its parent's count.
void Unplace(uint32_t id) {
  auto at = gIndexes.placed.find(id);
  if (at == gIndexes.placed.end()) return;
  Children::value_type* node = at->second;
  gIndexes.placed.erase(at);
  uint32_t parent = node->first.parent;
  Candidates& list = node->second;
  auto pos = std::lower_bound(list.begin(), list.end(), id);
  if (pos != list.end() && *pos == id) list.erase(pos);
  if (list.empty()) gIndexes.children.erase(gIndexes.children.find(node->first));
  if (parent != id) {
    auto count = gIndexes.childCounts.find(parent);
    if (count != gIndexes.childCounts.end() && --count->second == 0)
      gIndexes.childCounts.erase(count);
  }
}

// Puts the entry in the name list of its parent and name, if not there already.
void Place(const Entry& e) {
  if (e.id == gDir.rootID) return Unplace(e.id);
  ChildKey key{e.parent, ValueOfRdn(e.rdn)};
  auto at = gIndexes.placed.find(e.id);
  if (at != gIndexes.placed.end() && at->second->first == key) return;
  Unplace(e.id);
  auto node = gIndexes.children.try_emplace(std::move(key)).first;
  AddCandidate(node->second, e.id);
  gIndexes.placed[e.id] = &*node;
  if (e.parent != e.id) ++gIndexes.childCounts[e.parent];
}

void Add(const Entry& e) {
  Place(e);
  if (auto it = e.attrs.find(GuidAttrID()); it != e.attrs.end())
    for (const Value& v : it->second)
      if (v.bytes.size() == 16) {
        simhost::Guid g;
        std::memcpy(g.data(), v.bytes.data(), 16);
        AddCandidate(gIndexes.guids[g], e.id);
      }
  if (auto uid = EffectiveUid(e)) AddCandidate(gIndexes.uids[*uid], e.id);
}

Indexes& Current() {
  if (!gIndexes.built) {
    gIndexes = Indexes{};
    gIndexes.built = true;
    for (const auto& [id, e] : gDir.entries) Add(e);
  }
  return gIndexes;
}

}  // namespace

void ModelChanged() {
  gIndexes = Indexes{};
}

void ModelEmptied() {
  gIndexes = Indexes{};
  gIndexes.built = true;  // the empty model's indexes are empty; entries are added one by one
}

void ReserveIndexes(size_t entries) {
  if (!gIndexes.built) return;
  gIndexes.children.reserve(entries);
  gIndexes.placed.reserve(entries);
  gIndexes.guids.reserve(entries);
  gIndexes.uids.reserve(entries);
}

void IndexEntry(uint32_t id) {
  if (!gIndexes.built) return;  // the next look-up builds the indexes from the model
  if (const Entry* e = FindAny(id))
    Add(*e);
  else
    Unplace(id);
}

namespace {

// The first child (by ID) of `parent` whose upper-cased value is `value`, that
// `named` accepts.
template <typename Named>
std::optional<uint32_t> FirstChild(uint32_t parent, std::u16string value, bool includeRemote,
                                   Named named) {
  auto& children = Current().children;
  auto it = children.find({parent, std::move(value)});
  if (it == children.end()) return std::nullopt;
  for (uint32_t id : it->second) {
    const Entry* e = FindAny(id);
    if (e == nullptr || e->parent != parent || id == gDir.rootID) continue;
    if (e->remoteOnly && !includeRemote) continue;
    if (named(*e)) return id;
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint32_t> ChildNamed(uint32_t parent, const std::u16string& component,
                                   bool includeRemote) {
  bool typed = component.find(u'=') != std::u16string::npos;
  return FirstChild(parent, ValueOfRdn(component), includeRemote, [&](const Entry& e) {
    return typed ? SameUnits(component, e.rdn) : SameUnits(UpperU(component), ValueOfRdn(e.rdn));
  });
}

std::optional<uint32_t> ChildWithRdn(uint32_t parent, const std::u16string& rdn) {
  return FirstChild(parent, ValueOfRdn(rdn), true,
                    [&](const Entry& e) { return SameUnits(rdn, e.rdn); });
}

std::optional<uint32_t> ChildWithValue(uint32_t parent, const std::u16string& value) {
  std::u16string upper = UpperU(value);
  return FirstChild(parent, upper, true,
                    [&](const Entry& e) { return ValueOfRdn(e.rdn) == upper; });
}

uint32_t ChildCount(uint32_t parent) {
  auto& counts = Current().childCounts;
  auto it = counts.find(parent);
  return it == counts.end() ? 0 : it->second;
}

std::optional<uint32_t> FirstLocalWithGuid(const void* guid) {
  simhost::Guid key;
  std::memcpy(key.data(), guid, 16);
  auto& guids = Current().guids;
  auto it = guids.find(key);
  if (it == guids.end()) return std::nullopt;
  for (uint32_t id : it->second) {
    const Entry* e = FindLocal(id);
    if (e != nullptr && HoldsGuid(*e, guid)) return id;
  }
  return std::nullopt;
}

std::optional<uint32_t> FirstLocalWithUid(uint32_t uid) {
  auto& uids = Current().uids;
  auto it = uids.find(uid);
  if (it == uids.end()) return std::nullopt;
  for (uint32_t id : it->second) {
    const Entry* e = FindLocal(id);
    if (e != nullptr && EffectiveUid(*e) == uid) return id;
  }
  return std::nullopt;
}

}  // namespace simhost::detail
