// The simulated host's identity functions over the directory: the server, root and tree, GUID,
// UID and ID maps, management checks, ID lists and security-equivalence vectors.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "simhost/internal.h"
#include "simhost/internal_writes.h"

using namespace simhost::detail;

// ---- Host functions over the model ----

extern "C" {

TIMESTAMP ZeroTimeStamp = {0, 0, 0};

uint32_t CTServerID(void) {
  // Recording comes before locking, here and in the functions below, so the call probe runs and an
  // injected exception is thrown without gDirMutex held.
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

// Answers the one well-known number modelled here with the GUID attribute's ID; every other number
// gives 0xFFFFFFFF.
uint32_t NNID(int wellKnown) {
  SIM_RECORD(wellKnown);
  auto lock = LockDir();
  return wellKnown == 194 ? GuidAttrID() : 0xFFFFFFFFu;
}

int MapGUIDToObjectID(const void* guid, uint32_t* entryID) {
  SIM_HOOK(guid, entryID);
  auto lock = LockDir();
  // When several local entries hold the GUID, the smallest ID is answered. The look-up reads 16
  // bytes at guid.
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
  if (it == e->attrs.end() || it->second.empty()) return ERR_NO_SUCH_ATTRIBUTE;
  const auto& bytes = it->second[0].bytes;
  // Only the first value counts. A value under 16 bytes fills just the front of the caller's
  // buffer and leaves the rest as it was.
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
  // An entry without a stored UID is cached as 0 and the call still succeeds.
  uint32_t value = StoredUid(*e).value_or(0);
  gDir.uidCache[entryID] = value;
  // Look-ups by UID prefer the cached value to the stored one, so the entry must be filed under
  // what was just cached.
  IndexEntry(entryID);
  *uid = value;
  return 0;
}

int MapUIDToLocalID(uint32_t uid, uint32_t* entryID) {
  SIM_HOOK(uid, entryID);
  auto lock = LockDir();
  // Overrides win over the index and are tried before the zero check, so even UID 0 can be mapped
  // by one.
  auto over = gDir.uidOverrides.find(uid);
  if (over != gDir.uidOverrides.end()) {
    *entryID = over->second;
    return 0;
  }
  // 0 is what MapLocalIDToUID caches for entries without a UID; searching for it would answer an
  // arbitrary one of those.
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
  // Equivalences are followed one level only: if 7 has the vector {7, 9} and (9, 4) is granted, 7
  // manages 4. A refusal also returns 0, so callers must read granted.
  auto sev = gDir.sev.find(trustee);
  if (!yes && sev != gDir.sev.end())
    for (uint32_t id : sev->second) yes = yes || gDir.grants.count({id, target}) != 0;
  *granted = yes ? gDir.grantedWord : 0;
  return 0;
}

int BMgtLevel(uint32_t first, uint32_t second) {
  SIM_HOOK(first, second);
  auto lock = LockDir();
  // The grant is tested first, so an entry granted over itself gets 3, not 2. Equivalences play no
  // part here.
  if (gDir.grants.count({first, second})) return 3;
  return first == second ? 2 : 1;
}

int AddIDToList(uint32_t entryID, uint32_t** list) {
  SIM_HOOK(entryID, list);
  // A null list has length 0 and realloc then allocates afresh, so a caller may start from null.
  int n = IDListLength(*list);
  // The list is a heap array terminated by 0xFFFFFFFF; the receiver frees it.
  auto* grown = static_cast<uint32_t*>(std::realloc(*list, (static_cast<size_t>(n) + 2) * 4));
  // After a failed realloc the old block is still valid, and the caller's pointer still refers to
  // it.
  if (grown == nullptr) return ERR_OUT_OF_MEMORY;
  // The new ID overwrites the old terminator: {5, end} plus 8 becomes {5, 8, end}, with n = 1 and
  // three slots. Duplicates are kept.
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
  // Stands when no vector is stored; a stored one replaces it whole.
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
    // The lock is dropped before BuildVector, which takes it again and rechecks that the entry
    // exists.
    id = ResolveName(FromUnicode(name), false);
  }
  if (!id) return ERR_ENTRY_NOT_FOUND;
  int status = BuildVector(*id, list);
  // The count leaves out the terminator and is written only on success.
  if (status == 0) *count = IDListLength(*list);
  return status;
}

int DSABuildSEV(int first, uint32_t entryID, uint32_t** list) {
  SIM_HOOK(first, entryID, list);
  return BuildVector(entryID, list);
}

}  // extern "C"
