// Changes made elsewhere in the directory, applied to the model under the name-base lock.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "simhost/control_replica.h"
#include "simhost/control_volumes.h"
#include "simhost/internal.h"

using namespace simhost::detail;

namespace {

Attributes AttributesOf(const simhost::EntryContent& c) {
  std::vector<std::pair<uint32_t, Value>> values;
  values.reserve(c.strings.size() + 2);
  if (c.guid) {
    Value v;
    v.bytes.assign(c.guid->begin(), c.guid->end());
    v.SetSyntax(9);
    values.emplace_back(GuidAttrID(), std::move(v));
  }
  if (c.uid) {
    Value v;
    v.bytes = Bytes(reinterpret_cast<const uint8_t*>(&*c.uid), 4);
    v.SetSyntax(8);
    values.emplace_back(UidAttrID(), std::move(v));
  }
  for (const auto& [name, utf8] : c.strings) {
    Value v;
    v.bytes = Bytes::Text(simhost::U(utf8));
    v.SetSyntax(3);
    v.mts = NextTimestamp();
    values.emplace_back(AttrID(simhost::U(name)), std::move(v));
  }
  return Attributes(std::move(values));
}

// The parent's ID for a content (0 is the root), or 0 with a status.
int ParentOf(const simhost::EntryContent& c, uint32_t* parent) {
  *parent = c.parent == 0 ? gDir.rootID : c.parent;
  return FindAny(*parent) == nullptr ? ERR_ENTRY_NOT_FOUND : 0;
}

// Whether another child of `parent` than `self` has the name.
bool NameTaken(uint32_t parent, const std::u16string& rdn, uint32_t self) {
  std::optional<uint32_t> holder = ChildNamed(parent, rdn, true);
  return holder && *holder != self;
}

// The name-base lock in write mode, then the model's lock: the order the
// plug-in's own calls take them in.
struct ChangeLocks {
  std::unique_lock<std::shared_mutex> nameBase{NameBaseLock()};
  std::unique_lock<std::recursive_mutex> model = LockDir();
};

}  // namespace

namespace simhost {

std::optional<uint32_t> FindAnyEntry(const std::string& dottedName) {
  auto lock = LockDir();
  return ResolveName(U(dottedName), true);
}

int ApplyAddedEntry(const EntryContent& content, uint32_t* id) {
  ChangeLocks locks;
  *id = 0;
  uint32_t parent = 0;
  if (int status = ParentOf(content, &parent)) return status;
  std::u16string rdn = U(content.rdn);
  if (rdn.empty() || content.objectClass.empty()) return ERR_INVALID_REQUEST;
  if (NameTaken(parent, rdn, 0)) return ERR_ENTRY_EXISTS;
  Entry e;
  e.id = gDir.nextID++;
  e.parent = parent;
  e.rdn = std::move(rdn);
  e.objectClass = content.objectClass;
  e.classID = AttrID(U("class:" + e.objectClass.str()));
  e.remoteOnly = content.remoteOnly;
  e.cts = e.mts = NextTimestamp();
  if (content.mts) e.mts = *content.mts;
  e.attrs = AttributesOf(content);
  *id = e.id;
  gDir.entries[e.id] = std::move(e);
  IndexEntry(*id);
  return 0;
}

int ApplyChangedEntry(uint32_t id, const EntryContent& content) {
  ChangeLocks locks;
  Entry* e = FindAny(id);
  if (e == nullptr || id == gDir.rootID) return ERR_ENTRY_NOT_FOUND;
  uint32_t parent = 0;
  if (int status = ParentOf(content, &parent)) return status;
  std::u16string rdn = U(content.rdn);
  if (rdn.empty() || content.objectClass.empty()) return ERR_INVALID_REQUEST;
  // A move below the entry itself would cut its subtree off the tree.
  for (uint32_t up = parent; up != 0 && up != gDir.rootID;) {
    if (up == id) return ERR_INVALID_REQUEST;
    Entry* above = FindAny(up);
    up = above == nullptr ? 0 : above->parent;
  }
  if ((parent != e->parent || !SameUnits(rdn, e->rdn)) && NameTaken(parent, rdn, id))
    return ERR_ENTRY_EXISTS;
  e->parent = parent;
  e->rdn = std::move(rdn);
  e->objectClass = content.objectClass;
  e->classID = AttrID(U("class:" + e->objectClass.str()));
  e->remoteOnly = content.remoteOnly;
  e->attrs = AttributesOf(content);
  e->mts = content.mts ? *content.mts : NextTimestamp();
  IndexEntry(id);  // its name, GUID and UID may be new
  return 0;
}

int ApplyRemovedEntry(uint32_t id) {
  ChangeLocks locks;
  if (FindAny(id) == nullptr || id == gDir.rootID) return ERR_ENTRY_NOT_FOUND;
  if (ChildCount(id) != 0) return ERR_NOT_LEAF;
  gDir.entries.erase(id);
  gDir.uidCache.erase(id);
  IndexEntry(id);
  return 0;
}

uint32_t SeedEntry(const EntryContent& content, uint32_t id) {
  auto lock = LockDir();
  Entry e;
  if (id == 0) id = gDir.nextID;
  gDir.nextID = std::max(gDir.nextID, id + 1);
  e.id = id;
  e.parent = content.parent == 0 ? gDir.rootID : content.parent;
  e.rdn = U(content.rdn);
  e.objectClass = content.objectClass;
  e.classID = AttrID(U("class:" + e.objectClass.str()));
  e.remoteOnly = content.remoteOnly;
  e.cts = e.mts = NextTimestamp();
  if (content.mts) e.mts = *content.mts;
  e.attrs = AttributesOf(content);
  // IDs mostly come in ascending order: then the entry goes at the end.
  gDir.entries.emplace_hint(gDir.entries.end(), id, std::move(e));
  IndexEntry(id);
  return id;
}

void ReserveEntries(size_t count) {
  auto lock = LockDir();
  ReserveIndexes(gDir.entries.size() + count);
}

uint32_t NextEntryID() {
  auto lock = LockDir();
  return gDir.nextID;
}

void RaiseNextEntryID(uint32_t id) {
  auto lock = LockDir();
  gDir.nextID = std::max(gDir.nextID, id);
}

}  // namespace simhost
