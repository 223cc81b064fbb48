// The in-memory directory of the simulated host: entries, schema, seeding and the test controls
// that shape it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "simhost/internal.h"
#include "simhost/internal_writes.h"

namespace simhost::detail {

// Keeps the simulated directory as one shared Directory object and gives tests the calls that
// seed, read and change it. The public calls take the directory lock and then work on gDir through
// the helpers in the detail namespace, which take no lock here and so rely on their caller holding
// it. New entries pass through AddEntryLocked, which assigns the ID, stores the entry and then
// indexes it; the root alone is built by hand. Attribute names become numeric IDs through AttrID,
// so even a lookup can register a new name. SeedDefaultTree discards all state, so IDs and entry
// pointers from before a reset must not be used after it.
std::recursive_mutex gDirMutex;
Directory gDir;

// The pointer leads into the stored entry, not a copy, so it must not outlive the entry's removal
// or a reseed.
Entry* FindAny(uint32_t id) {
  auto it = gDir.entries.find(id);
  return it == gDir.entries.end() ? nullptr : &it->second;
}

// A remote-only entry gives null just like a missing one; use FindAny to tell them apart.
Entry* FindLocal(uint32_t id) {
  Entry* e = FindAny(id);
  return (e == nullptr || e->remoteOnly) ? nullptr : e;
}

std::optional<uint32_t> AttrIDIfKnown(const std::u16string& name) {
  auto it = gDir.attrIDs.find(UpperU(name));
  if (it == gDir.attrIDs.end()) return std::nullopt;
  return it->second;
}

// The first spelling seen becomes the display name; later spellings with the same UpperU form
// share the ID and leave that name alone.
uint32_t AttrID(const std::u16string& name) {
  if (auto id = AttrIDIfKnown(name)) return *id;
  uint32_t id = gDir.nextAttrID++;
  gDir.attrIDs[UpperU(name)] = id;
  gDir.attrNames[id] = name;
  return id;
}

uint32_t GuidAttrID() {
  return AttrID(u"GUID");
}
uint32_t UidAttrID() {
  return AttrID(u"uidNumber");
}

std::optional<uint32_t> StoredUid(const Entry& e) {
  auto it = e.attrs.find(UidAttrID());
  // The copy below reads four bytes, so a shorter value counts as no uid. Values after the first
  // are ignored.
  if (it == e.attrs.end() || it->second.empty() || it->second[0].bytes.size() < 4)
    return std::nullopt;
  uint32_t uid;
  std::memcpy(&uid, it->second[0].bytes.data(), 4);
  return uid;
}

// Seconds are a counter, not clock time: each call gives a later stamp than the one before, until
// a reseed starts the counter afresh.
TIMESTAMP NextTimestamp() {
  TIMESTAMP t{};
  t.seconds = ++gDir.timeCounter;
  t.replicaNumber = 1;
  return t;
}

namespace {

uint32_t AddEntryLocked(const EntrySeed& seed) {
  Entry e;
  e.id = gDir.nextID++;
  // A parent of 0 means the root. Any other parent ID is taken as given, without checking that it
  // exists.
  e.parent = seed.parent == 0 ? gDir.rootID : seed.parent;
  e.rdn = simhost::U(seed.rdn);
  e.objectClass = seed.objectClass;
  // Classes draw their IDs from the attribute table; the "class:" prefix keeps a class from
  // sharing an ID with an attribute of the same name.
  e.classID = AttrID(simhost::U("class:" + seed.objectClass));
  e.remoteOnly = seed.remoteOnly;
  e.cts = e.mts = NextTimestamp();
  if (seed.guid) {
    Value v;
    v.bytes.assign(seed.guid->begin(), seed.guid->end());
    v.SetSyntax(9);
    e.attrs[GuidAttrID()].push_back(v);
  }
  if (seed.uid) {
    Value v;
    // The number is stored in the machine's own byte order, which is how StoredUid copies it back.
    v.bytes = Bytes(reinterpret_cast<const uint8_t*>(&*seed.uid), 4);
    v.SetSyntax(8);
    e.attrs[UidAttrID()].push_back(v);
  }
  // The ID is saved first because e is moved from on the next line.
  uint32_t id = e.id;
  gDir.entries[id] = std::move(e);
  IndexEntry(id);
  return id;
}

}  // namespace

void SeedDefaultTree() {
  gDir = Directory{};
  ModelEmptied();
  gDir.tree = u"T1";
  // Registering these two names before any entry is seeded keeps their IDs independent of what the
  // seeds contain.
  GuidAttrID();
  UidAttrID();
  // The root cannot come from AddEntryLocked, which would replace its parent of 0 with a rootID
  // that is not yet set.
  Entry root;
  root.id = gDir.nextID++;
  root.parent = 0;
  root.rdn = u"[Root]";
  root.objectClass = "Root";
  root.cts = root.mts = NextTimestamp();
  gDir.rootID = root.id;
  gDir.entries[root.id] = root;
  gDir.partitions[1] = Partition{.id = 1, .rootID = root.id};
  // The organisation must come before the server, which takes orgID as its parent. Its GUID bytes
  // run from A0 to AF, the server's from B0 to BF.
  gDir.orgID = AddEntryLocked(
      EntrySeed{.rdn = "O=org", .objectClass = "organization", .guid = simhost::MakeGuid(0xA0)});
  gDir.serverID = AddEntryLocked(EntrySeed{.parent = gDir.orgID,
                                           .rdn = "CN=SRV1",
                                           .objectClass = "Server",
                                           .guid = simhost::MakeGuid(0xB0)});
}

}  // namespace simhost::detail

using namespace simhost::detail;

namespace simhost {

void ResetDirectory() {
  auto lock = LockDir();
  SeedDefaultTree();
}

uint32_t AddEntry(const EntrySeed& seed) {
  auto lock = LockDir();
  return AddEntryLocked(seed);
}

void RemoveEntry(uint32_t id) {
  auto lock = LockDir();
  gDir.entries.erase(id);
  gDir.uidCache.erase(id);
  // Indexing runs after the erase, so it finds the entry already gone.
  IndexEntry(id);
}

uint32_t RootEntry() {
  auto lock = LockDir();
  return gDir.rootID;
}
uint32_t ServerEntry() {
  auto lock = LockDir();
  return gDir.serverID;
}
uint32_t OrganisationEntry() {
  auto lock = LockDir();
  return gDir.orgID;
}
// The ID is stored unchecked, so a test can name an entry that does not exist.
void SetServerEntry(uint32_t id) {
  auto lock = LockDir();
  gDir.serverID = id;
}
void SetTreeName(const std::string& utf8) {
  auto lock = LockDir();
  gDir.tree = U(utf8);
}
std::optional<uint32_t> FindEntry(const std::string& dottedName) {
  auto lock = LockDir();
  return ResolveName(U(dottedName), false);
}
std::string DistName(uint32_t id) {
  auto lock = LockDir();
  return Utf8(FullName(id));
}
bool EntryExists(uint32_t id) {
  auto lock = LockDir();
  return FindAny(id) != nullptr;
}
// An unknown ID also gives false, so false does not prove that the entry is held locally.
bool IsRemoteOnly(uint32_t id) {
  auto lock = LockDir();
  Entry* e = FindAny(id);
  return e != nullptr && e->remoteOnly;
}
// Bytes count up from the seed and wrap at 256: 0xF8 gives F8 to FF, then 00 to 07. Seeds less
// than 16 apart give overlapping but different GUIDs.
Guid MakeGuid(uint8_t seed) {
  Guid g;
  for (int i = 0; i < 16; ++i) g[i] = static_cast<uint8_t>(seed + i);
  return g;
}

namespace {

// Appends a value without looking for duplicates. An unknown entry is ignored silently, while a
// remote-only one is accepted.
void AddBytes(uint32_t id, const std::string& attr, int syntax, Bytes bytes) {
  auto lock = LockDir();
  Entry* e = FindAny(id);
  if (e == nullptr) return;
  Value v;
  v.bytes = std::move(bytes);
  v.SetSyntax(syntax);
  // The stamp goes on the value; the entry's own modification time stays as it was.
  v.mts = NextTimestamp();
  e->attrs[AttrID(U(attr))].push_back(std::move(v));
  IndexEntry(id);
}

}  // namespace

void AddValue(uint32_t id, const std::string& attr, int syntax, const std::vector<uint8_t>& bytes) {
  AddBytes(id, attr, syntax, Bytes(bytes));
}

void AddStringValue(uint32_t id, const std::string& attr, int syntax, const std::string& utf8) {
  AddBytes(id, attr, syntax, Bytes::Text(U(utf8)));
}

void ClearAttribute(uint32_t id, const std::string& attr) {
  auto lock = LockDir();
  if (Entry* e = FindAny(id)) e->attrs.erase(AttrID(U(attr)));
}

// Returns copies, so the result stays usable after the lock is released. A missing entry and a
// missing attribute both give an empty list.
std::vector<std::vector<uint8_t>> Values(uint32_t id, const std::string& attr) {
  auto lock = LockDir();
  std::vector<std::vector<uint8_t>> out;
  Entry* e = FindAny(id);
  if (e == nullptr) return out;
  auto it = e->attrs.find(AttrID(U(attr)));
  if (it == e->attrs.end()) return out;
  for (const Value& v : it->second) out.push_back(v.bytes.Vector());
  return out;
}

std::vector<std::string> StringValues(uint32_t id, const std::string& attr) {
  std::vector<std::string> out;
  for (const auto& bytes : Values(id, attr)) {
    // Halving drops an odd last byte: 7 bytes become 3 units, and 6 bytes are copied.
    std::u16string s(bytes.size() / 2, u'\0');
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    while (!s.empty() && s.back() == 0) s.pop_back();
    out.push_back(Utf8(s));
  }
  return out;
}

uint32_t AttributeID(const std::string& attr) {
  auto lock = LockDir();
  return AttrID(U(attr));
}

// Replaces the uid, or removes it when none is given. An unknown entry returns 0 with nothing
// changed.
int SetUidNumber(uint32_t id, std::optional<uint32_t> uid) {
  auto lock = LockDir();
  Entry* e = FindAny(id);
  if (e == nullptr) return 0;
  // The change is built on a copy, so a failed send leaves the stored attributes untouched.
  auto attrs = e->attrs;
  attrs.erase(UidAttrID());
  if (uid) {
    Value v;
    v.bytes = Bytes(reinterpret_cast<const uint8_t*>(&*uid), 4);
    v.SetSyntax(8);
    attrs[UidAttrID()].push_back(v);
  }
  // The new set is sent before it is stored; a nonzero status goes back to the caller with the
  // commit and indexing skipped.
  if (int status = SendAttributeChange(*e, attrs)) return status;
  e->attrs = std::move(attrs);
  IndexEntry(id);
  return 0;
}
void MapUidTo(uint32_t uid, uint32_t entry) {
  auto lock = LockDir();
  gDir.uidOverrides[uid] = entry;
}
bool UidCached(uint32_t id) {
  auto lock = LockDir();
  return gDir.uidCache.count(id) != 0;
}
void GrantManagement(uint32_t trustee, uint32_t target) {
  auto lock = LockDir();
  gDir.grants.insert({trustee, target});
}
void SetGrantedWord(int word) {
  auto lock = LockDir();
  gDir.grantedWord = word;
}
// Replaces the whole list for this entry instead of adding to it.
void SetSecurityEquivalence(uint32_t id, const std::vector<uint32_t>& ids) {
  auto lock = LockDir();
  gDir.sev[id] = ids;
}

}  // namespace simhost
