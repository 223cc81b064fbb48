// Indexes of the simulated directory: children by name, entries by GUID and by UID.
#include <cstring>
#include <unordered_map>

#include "simhost/id_table.h"
#include "simhost/internal.h"

namespace simhost::detail {

namespace {

// The hashes the indexes file entries under.
uint32_t GuidHash(const void* guid) {
  uint64_t a, b;
  std::memcpy(&a, guid, 8);
  std::memcpy(&b, static_cast<const uint8_t*>(guid) + 8, 8);
  return IdTable<>::Hash(a * 0x9E3779B97F4A7C15ull ^ b);
}
uint32_t UidHash(uint32_t uid) {
  return IdTable<>::Hash(uid);
}
uint32_t IdHash(uint32_t id) {
  return IdTable<>::Hash(0x51D0000000000000ull | id);
}
// A child of a parent by its relative name's value, upper-cased ("CN=Ada" is
// found as "ADA" below its parent, typed or not).
uint32_t NameHash(uint32_t parent, const std::u16string& upperValue) {
  return IdTable<>::Hash(std::hash<std::u16string>()(upperValue) * 31u + parent);
}

// Where an entry is in the name table: its parent and name's hash when it was put there.
struct Placement {
  uint32_t parent;
  uint32_t name;
};

// Candidates under hashes of their keys; each look-up checks every candidate of
// its key's hash against the model and answers the smallest ID that holds the
// key. A GUID or UID table holds every entry that holds the key, and may hold
// entries that held it once: a stale one is skipped and never answered. The
// name table is exact: IndexEntry moves an entry to its new name and drops a
// removed one, so that it and the child counts never grow with churn.
// Guarded by gDirMutex.
struct Indexes {
  bool built = false;
  IdTable<> children;                                  // by NameHash
  IdTable<Placement> placed;                           // by IdHash: the named entries
  std::unordered_map<uint32_t, uint32_t> childCounts;  // parent -> entries below it
  IdTable<> guids;                                     // by GuidHash
  IdTable<> uids;  // by UidHash of the UID the local map answers for the entry
};
Indexes gIndexes;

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

// Takes the entry out of the name table, and its parent's count.
void Unplace(uint32_t id) {
  Placement* at = gIndexes.placed.Find(IdHash(id), id);
  if (at == nullptr) return;
  Placement was = *at;
  gIndexes.placed.Erase(IdHash(id), id);
  gIndexes.children.Erase(was.name, id);
  if (was.parent != id) {
    auto count = gIndexes.childCounts.find(was.parent);
    if (count != gIndexes.childCounts.end() && --count->second == 0)
      gIndexes.childCounts.erase(count);
  }
}

// Puts the entry in the name table under its parent and name, if not there already.
void Place(const Entry& e) {
  if (e.id == gDir.rootID) return Unplace(e.id);
  Placement now{e.parent, NameHash(e.parent, ValueOfRdn(e.rdn))};
  // The same parent and hash file the entry in the same slot, whatever its name's value.
  const Placement* at = gIndexes.placed.Find(IdHash(e.id), e.id);
  if (at != nullptr && at->parent == now.parent && at->name == now.name) return;
  Unplace(e.id);
  gIndexes.children.Insert(now.name, e.id);
  gIndexes.placed.Insert(IdHash(e.id), e.id, now);
  if (e.parent != e.id) ++gIndexes.childCounts[e.parent];
}

void Add(const Entry& e) {
  Place(e);
  if (auto it = e.attrs.find(GuidAttrID()); it != e.attrs.end())
    for (const Value& v : it->second)
      if (v.bytes.size() == 16) gIndexes.guids.Insert(GuidHash(v.bytes.data()), e.id);
  if (auto uid = EffectiveUid(e)) gIndexes.uids.Insert(UidHash(*uid), e.id);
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
  gIndexes.children.Reserve(entries);
  gIndexes.placed.Reserve(entries);
  gIndexes.guids.Reserve(entries);
  gIndexes.uids.Reserve(entries);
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
std::optional<uint32_t> FirstChild(uint32_t parent, const std::u16string& value, bool includeRemote,
                                   Named named) {
  std::optional<uint32_t> first;
  Current().children.ForEach(NameHash(parent, value), [&](uint32_t id, NoPayload) {
    if (first && *first < id) return;
    const Entry* e = FindAny(id);
    if (e == nullptr || e->parent != parent || id == gDir.rootID) return;
    if (e->remoteOnly && !includeRemote) return;
    if (named(*e)) first = id;
  });
  return first;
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
  std::optional<uint32_t> first;
  Current().guids.ForEach(GuidHash(guid), [&](uint32_t id, NoPayload) {
    if (first && *first < id) return;
    const Entry* e = FindLocal(id);
    if (e != nullptr && HoldsGuid(*e, guid)) first = id;
  });
  return first;
}

std::optional<uint32_t> FirstLocalWithUid(uint32_t uid) {
  std::optional<uint32_t> first;
  Current().uids.ForEach(UidHash(uid), [&](uint32_t id, NoPayload) {
    if (first && *first < id) return;
    const Entry* e = FindLocal(id);
    if (e != nullptr && EffectiveUid(*e) == uid) first = id;
  });
  return first;
}

}  // namespace simhost::detail
