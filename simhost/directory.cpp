// The in-memory directory of the simulated host: entries, schema, seeding and identity maps.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "simhost/internal.h"
#include "simhost/internal_writes.h"

namespace simhost::detail {

std::recursive_mutex gDirMutex;
Directory gDir;

Entry* FindAny(uint32_t id) {
  auto it = gDir.entries.find(id);
  return it == gDir.entries.end() ? nullptr : &it->second;
}

Entry* FindLocal(uint32_t id) {
  Entry* e = FindAny(id);
  return (e == nullptr || e->remoteOnly) ? nullptr : e;
}

std::optional<uint32_t> AttrIDIfKnown(const std::u16string& name) {
  auto it = gDir.attrIDs.find(UpperU(name));
  if (it == gDir.attrIDs.end()) return std::nullopt;
  return it->second;
}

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
  if (it == e.attrs.end() || it->second.empty() || it->second[0].bytes.size() < 4)
    return std::nullopt;
  uint32_t uid;
  std::memcpy(&uid, it->second[0].bytes.data(), 4);
  return uid;
}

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
  e.parent = seed.parent == 0 ? gDir.rootID : seed.parent;
  e.rdn = simhost::U(seed.rdn);
  e.objectClass = seed.objectClass;
  e.classID = AttrID(simhost::U("class:" + seed.objectClass));
  e.remoteOnly = seed.remoteOnly;
  e.cts = e.mts = NextTimestamp();
  if (seed.guid) {
    Value v;
    v.syntax = 9;
    v.bytes.assign(seed.guid->begin(), seed.guid->end());
    e.attrs[GuidAttrID()].push_back(v);
  }
  if (seed.uid) {
    Value v;
    v.syntax = 8;
    v.bytes.resize(4);
    std::memcpy(v.bytes.data(), &*seed.uid, 4);
    e.attrs[UidAttrID()].push_back(v);
  }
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
  GuidAttrID();
  UidAttrID();
  Entry root;
  root.id = gDir.nextID++;
  root.parent = 0;
  root.rdn = u"[Root]";
  root.objectClass = "Root";
  root.cts = root.mts = NextTimestamp();
  gDir.rootID = root.id;
  gDir.entries[root.id] = root;
  gDir.partitions[1] = Partition{.id = 1, .rootID = root.id};
  gDir.orgID = AddEntryLocked(
      EntrySeed{.rdn = "O=org", .objectClass = "Organization", .guid = simhost::MakeGuid(0xA0)});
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
bool IsRemoteOnly(uint32_t id) {
  auto lock = LockDir();
  Entry* e = FindAny(id);
  return e != nullptr && e->remoteOnly;
}
Guid MakeGuid(uint8_t seed) {
  Guid g;
  for (int i = 0; i < 16; ++i) g[i] = static_cast<uint8_t>(seed + i);
  return g;
}

void AddValue(uint32_t id, const std::string& attr, int syntax, const std::vector<uint8_t>& bytes) {
  auto lock = LockDir();
  Entry* e = FindAny(id);
  if (e == nullptr) return;
  Value v;
  v.syntax = syntax;
  v.bytes = bytes;
  v.mts = NextTimestamp();
  e->attrs[AttrID(U(attr))].push_back(std::move(v));
  IndexEntry(id);
}

void AddStringValue(uint32_t id, const std::string& attr, int syntax, const std::string& utf8) {
  std::u16string s = U(utf8);
  std::vector<uint8_t> bytes((s.size() + 1) * 2);
  std::memcpy(bytes.data(), s.c_str(), bytes.size());
  AddValue(id, attr, syntax, bytes);
}

void ClearAttribute(uint32_t id, const std::string& attr) {
  auto lock = LockDir();
  if (Entry* e = FindAny(id)) e->attrs.erase(AttrID(U(attr)));
}

std::vector<std::vector<uint8_t>> Values(uint32_t id, const std::string& attr) {
  auto lock = LockDir();
  std::vector<std::vector<uint8_t>> out;
  Entry* e = FindAny(id);
  if (e == nullptr) return out;
  auto it = e->attrs.find(AttrID(U(attr)));
  if (it == e->attrs.end()) return out;
  for (const Value& v : it->second) out.push_back(v.bytes);
  return out;
}

std::vector<std::string> StringValues(uint32_t id, const std::string& attr) {
  std::vector<std::string> out;
  for (const auto& bytes : Values(id, attr)) {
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

int SetUidNumber(uint32_t id, std::optional<uint32_t> uid) {
  auto lock = LockDir();
  Entry* e = FindAny(id);
  if (e == nullptr) return 0;
  auto attrs = e->attrs;
  attrs.erase(UidAttrID());
  if (uid) {
    Value v;
    v.syntax = 8;
    v.bytes.resize(4);
    std::memcpy(v.bytes.data(), &*uid, 4);
    attrs[UidAttrID()].push_back(v);
  }
  DirectoryChange change;
  change.before = ImageOf(*e);
  std::swap(e->attrs, attrs);
  change.after = ImageOf(*e);
  std::swap(e->attrs, attrs);
  if (int status = SendChange(std::move(change), InTransaction())) return status;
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
void SetSecurityEquivalence(uint32_t id, const std::vector<uint32_t>& ids) {
  auto lock = LockDir();
  gDir.sev[id] = ids;
}

}  // namespace simhost

// ---- Host functions over the model ----

extern "C" {

TIMESTAMP ZeroTimeStamp = {0, 0, 0};

uint32_t CTServerID(void) {
  SIM_RECORD();
  auto lock = LockDir();
  return gDir.serverID;
}

uint32_t RootID(void) {
  SIM_RECORD();
  auto lock = LockDir();
  return gDir.rootID;
}

const unicode* AgentTree(void) {
  SIM_RECORD();
  // The tree's name lives as long as the directory is not reset.
  auto lock = LockDir();
  return reinterpret_cast<const unicode*>(gDir.tree.c_str());
}

uint32_t NNID(int wellKnown) {
  SIM_RECORD(wellKnown);
  auto lock = LockDir();
  return wellKnown == 194 ? GuidAttrID() : 0xFFFFFFFFu;
}

int MapGUIDToObjectID(const void* guid, uint32_t* entryID) {
  SIM_HOOK(guid, entryID);
  auto lock = LockDir();
  std::optional<uint32_t> id = FirstLocalWithGuid(guid);
  if (!id) return ERR_ENTRY_NOT_FOUND;
  *entryID = *id;
  return 0;
}

int MapObjectIDToGUID(uint32_t entryID, void* guid) {
  SIM_HOOK(entryID, guid);
  auto lock = LockDir();
  Entry* e = FindLocal(entryID);
  if (e == nullptr) return ERR_ENTRY_NOT_FOUND;
  auto it = e->attrs.find(GuidAttrID());
  if (it == e->attrs.end() || it->second.empty()) return simhost::kErrNoSuchAttribute;
  const auto& bytes = it->second[0].bytes;
  std::memcpy(guid, bytes.data(), std::min<size_t>(16, bytes.size()));
  return 0;
}

int MapLocalIDToUID(uint32_t entryID, uint32_t* uid) {
  SIM_HOOK(entryID, uid);
  auto lock = LockDir();
  auto cached = gDir.uidCache.find(entryID);
  if (cached != gDir.uidCache.end()) {
    *uid = cached->second;
    return 0;
  }
  Entry* e = FindLocal(entryID);
  if (e == nullptr) return ERR_ENTRY_NOT_FOUND;
  uint32_t value = StoredUid(*e).value_or(0);
  gDir.uidCache[entryID] = value;
  IndexEntry(entryID);
  *uid = value;
  return 0;
}

int MapUIDToLocalID(uint32_t uid, uint32_t* entryID) {
  SIM_HOOK(uid, entryID);
  auto lock = LockDir();
  auto over = gDir.uidOverrides.find(uid);
  if (over != gDir.uidOverrides.end()) {
    *entryID = over->second;
    return 0;
  }
  if (uid == 0) return ERR_ENTRY_NOT_FOUND;
  std::optional<uint32_t> id = FirstLocalWithUid(uid);
  if (!id) return ERR_ENTRY_NOT_FOUND;
  *entryID = *id;
  return 0;
}

int RemoveLocalUIDMapping(uint32_t entryID) {
  SIM_HOOK(entryID);
  auto lock = LockDir();
  if (FindLocal(entryID) == nullptr) return ERR_ENTRY_NOT_FOUND;
  gDir.uidCache.erase(entryID);
  IndexEntry(entryID);  // the map answers its uidNumber again
  return 0;
}

int _GlobalCheckManagement(int reserved, uint32_t target, int rights, uint32_t trustee,
                           int* granted, void* reserved2, int flags) {
  SIM_HOOK(reserved, target, rights, trustee, granted, reserved2, flags);
  auto lock = LockDir();
  if (FindLocal(target) == nullptr || FindLocal(trustee) == nullptr) return ERR_ENTRY_NOT_FOUND;
  // An entry manages what it is granted, and what any of its equivalences is granted.
  bool yes = gDir.grants.count({trustee, target}) != 0;
  auto sev = gDir.sev.find(trustee);
  if (!yes && sev != gDir.sev.end())
    for (uint32_t id : sev->second) yes = yes || gDir.grants.count({id, target}) != 0;
  *granted = yes ? 1 : 0;
  return 0;
}

int BMgtLevel(uint32_t first, uint32_t second) {
  SIM_HOOK(first, second);
  auto lock = LockDir();
  if (gDir.grants.count({first, second})) return 3;
  return first == second ? 2 : 1;
}

int AddIDToList(uint32_t entryID, uint32_t** list) {
  SIM_HOOK(entryID, list);
  int n = IDListLength(*list);
  // The list is a heap array terminated by 0xFFFFFFFF; the receiver frees it.
  auto* grown = static_cast<uint32_t*>(std::realloc(*list, (static_cast<size_t>(n) + 2) * 4));
  if (grown == nullptr) return ERR_OUT_OF_MEMORY;
  grown[n] = entryID;
  grown[n + 1] = 0xFFFFFFFFu;
  *list = grown;
  HandOut(grown);
  return 0;
}

int IDListLength(const uint32_t* list) {
  if (list == nullptr) return 0;
  int n = 0;
  while (list[n] != 0xFFFFFFFFu) ++n;
  return n;
}

namespace {

// A heap ID list of the entry and its equivalences.
int BuildVector(uint32_t id, uint32_t** list) {
  std::vector<uint32_t> ids{id};
  {
    auto lock = LockDir();
    if (FindLocal(id) == nullptr) return ERR_ENTRY_NOT_FOUND;
    auto it = gDir.sev.find(id);
    if (it != gDir.sev.end()) ids = it->second;
  }
  auto* out = static_cast<uint32_t*>(std::malloc((ids.size() + 1) * 4));
  if (out == nullptr) return ERR_OUT_OF_MEMORY;
  std::copy(ids.begin(), ids.end(), out);
  out[ids.size()] = 0xFFFFFFFFu;
  *list = out;
  HandOut(out);
  return 0;
}

}  // namespace

int GlobalGetTemporarySEV(const unicode* name, uint32_t** list, int* count) {
  SIM_HOOK(name, list, count);
  std::optional<uint32_t> id;
  {
    auto lock = LockDir();
    id = ResolveName(FromUnicode(name), false);
  }
  if (!id) return ERR_ENTRY_NOT_FOUND;
  int status = BuildVector(*id, list);
  if (status == 0) *count = IDListLength(*list);
  return status;
}

int DSABuildSEV(int first, uint32_t entryID, uint32_t** list) {
  SIM_HOOK(first, entryID, list);
  return BuildVector(entryID, list);
}

}  // extern "C"
