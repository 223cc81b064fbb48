// Verbs 2 and 3: a subject's management level over an object, and a user's
// security-equivalence vector.
#include <climits>
#include <cstring>

#include "host/heap_block.h"
#include "host/host.h"
#include "host/management.h"
#include "idbroker/dispatcher.h"
#include "idbroker/guid.h"
#include "idbroker/names.h"
#include "idbroker/reply.h"
#include "zarvns.h"

using zarv::CheckManagement;

// Answers two rights queries. Each verb checks its payload, turns names or GUIDs into local entry
// IDs, asks CheckManagement about them and hands back a heap reply, setting the outputs only on
// success. ManagementLevel does the ranking for the first verb, which gathers the IDs it compares.
static_assert(sizeof kGuidBytes == 8, "sizes computed with kGuidBytes are 64-bit");

// The checks run from strongest to weakest, so a managed object that is also in ids gives 3. A
// failed check gives 0 at once, without looking at ids.
int ManagementLevel(uint32_t subject, uint32_t object, unsigned long count, uint32_t* ids) {
  int granted = 0;
  if (CheckManagement(CTServerID(), subject, &granted) != 0) return 0;
  if (granted != 0) return 3;
  if (CheckManagement(object, subject, &granted) != 0) return 0;
  if (granted != 0) return 3;
  const int32_t n = static_cast<int32_t>(count);
  for (int32_t i = 0; i < n; ++i)
    if (ids[i] == object) return 2;
  return 1;
}

int ZarvMapGUIDToMgtLevel(int length, char* payload, int* replyLength, char** reply) {
  if (length <= 0 || payload == nullptr) return ERR_INVALID_REQUEST;
  if (length < 4) return ERR_INVALID_REQUEST;
  uint32_t n;
  std::memcpy(&n, payload, sizeof n);
  // In 64 bits no count can wrap the size the payload must hold.
  const uint64_t need = 4 + kGuidBytes * n + kGuidBytes;
  // With n = 2 the payload needs 4 + 32 + 16 = 52 bytes; bytes beyond that are ignored.
  if (static_cast<uint64_t>(length) < need) return ERR_INVALID_REQUEST;

  const char* const guids = payload + 4;
  const char* const objectGuid = guids + kGuidBytes * n;
  uint32_t subject = 0, object = 0;
  // The first GUID is the subject; it and the object must both resolve, or the verb fails with the
  // host's status.
  int status = MapGUIDToObjectID(guids, &subject);
  if (status == 0) status = MapGUIDToObjectID(objectGuid, &object);
  if (status != 0) return status;

  zarv::IDList list;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t id = 0;
    // An equivalence GUID that does not resolve is skipped, which can only turn a 2 into a 1.
    if (MapGUIDToObjectID(guids + kGuidBytes * i, &id) == 0) AddIDToList(id, list.Out());
  }
  const int level = ManagementLevel(subject, object, IDListLength(list.get()), list.get());

  return zarv::ReplyWithBytes(&level, sizeof level, replyLength, reply);
}

int ZarvMapDNToSEV(int length, char* payload, int* replyLength, char** reply) {
  constexpr char kWho[] = "ZarvMapDNToSEV";
  if (length == 0 || payload == nullptr) return ERR_INVALID_REQUEST;
  char* cursor = payload;
  unicode* name = nullptr;
  int status = GetUnicodeString(&cursor, payload + length, &name);
  if (status != 0) return status;

  unicode standardName[kDNUnits];
  zarv::NameBuffer buffer;
  status = zarv::StandardizeIntoBuffer(name, standardName, buffer);
  if (status != 0) return status;
  uint32_t entryID = 0;
  // The flag is fixed at 1 here, while ZarvMapDNToGUID takes it from its request.
  status = buffer.Resolve(1, &entryID);
  if (status != 0) return status;
  if (zarv::IdbrokerLogging()) zarv::LogLocalName("inDN: %s, %s", name, kWho);

  unicode treeName[kDNUnits];
  status = buffer.ReadString(AgentTree(), treeName);
  if (status != 0) return status;

  zarv::IDList list;
  int count = 0;
  status = GlobalGetTemporarySEV(treeName, list.Out(), &count);
  if (status != 0) return status;
  int managesServer = 0;
  // A failed check fails the whole verb, unlike in ManagementLevel, where it becomes level 0.
  status = CheckManagement(CTServerID(), entryID, &managesServer);
  if (status != 0) return status;

  const int n = IDListLength(list.get());
  // A reply whose length an int cannot state is treated as one that cannot be
  // allocated.
  if (n < 0 || static_cast<uint64_t>(n) > (INT_MAX - 8) / kGuidBytes) return ERR_OUT_OF_MEMORY;
  // Sized for all n entries, since how many have a GUID is known only after the loop.
  zarv::HeapBlock<char> block =
      zarv::AllocateBlock<char>(8 + kGuidBytes * static_cast<uint64_t>(n));
  if (!block) return ERR_OUT_OF_MEMORY;
  char* const out = block.get();
  std::memcpy(out, &managesServer, 4);
  uint32_t m = 0;
  for (int i = 0; i < n; ++i) {
    unsigned char guid[kGuidBytes];
    // m advances only past copied GUIDs, so they stay packed: if the second of three has none, the
    // third goes to offset 24, m is 2 and the reply is 40 bytes.
    if (GetLocalGUID(list.get()[i], guid) != 0) continue;
    std::memcpy(out + 8 + kGuidBytes * m, guid, kGuidBytes);
    ++m;
  }
  std::memcpy(out + 4, &m, 4);
  // The reply is the caller's only once it is whole.
  *reply = block.release();
  *replyLength = static_cast<int>(8 + kGuidBytes * m);
  return 0;
}
