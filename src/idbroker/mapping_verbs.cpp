// Verbs 0, 1, 4, 5 and 6: GUID to name, name to GUID, UID to GUID, GUID to UID,
// the local tree.
#include <cstring>

#include "host/host.h"
#include "idbroker/dispatcher.h"
#include "idbroker/guid.h"
#include "idbroker/names.h"
#include "idbroker/reply.h"
#include "zarvns.h"

using zarv::ClearReply;
using zarv::IsGuidPayload;

// Translates between GUIDs, names and UIDs by way of the local entry ID: a lookup first maps its
// input to that ID, then reads the wanted form from it. Host failures are returned unchanged, and
// a reply is built only as the last step. The two lookups that answer with a GUID share PutGUID,
// and the local tree's name needs no entry at all.
int ZarvMapGUIDToDN(int length, char* payload, int* replyLength, char** reply) {
  ClearReply(replyLength, reply);
  if (!IsGuidPayload(length)) return ERR_INVALID_REQUEST;
  uint32_t entryID = 0;
  int status = MapGUIDToObjectID(payload, &entryID);
  if (status != 0) return status;
  unicode dn[kDNUnits];
  status = zarv::LockedDistName(entryID, dn);
  if (status != 0) return status;
  return zarv::ReplyWithString(dn, replyLength, reply);
}

int ZarvMapDNToGUID(int length, char* payload, int* replyLength, char** reply) {
  constexpr char kWho[] = "ZarvMapDNToGUID";
  // A payload refused here returns before ClearReply, so the outputs keep what the caller put
  // there.
  if (length == 0 || payload == nullptr) return ERR_INVALID_REQUEST;
  ClearReply(replyLength, reply);

  char* cursor = payload;
  char* const end = payload + length;
  int32_t flag = 0;
  unicode* name = nullptr;
  // Both reads advance the same cursor, so the flag must be read before the name; if it fails, its
  // status is kept.
  int status = GetInt32(&cursor, end, &flag);
  if (status == 0) status = GetUnicodeString(&cursor, end, &name);
  if (status != 0) return status;
  if (zarv::IdbrokerLogging()) zarv::LogLocalName("inDN: %s, %s", name, kWho);

  unicode standardName[kDNUnits];
  zarv::NameBuffer buffer;
  status = zarv::StandardizeIntoBuffer(name, standardName, buffer);
  if (status != 0) {
    // StandardizeDN empties its output first, so standardName is a terminated string even when
    // parsing failed.
    if (zarv::IdbrokerLogging()) zarv::LogLocalName("standardDN: %s, %s", standardName, kWho);
    return status;
  }

  uint32_t entryID = 0;
  // A single component that is neither the root nor the tree arrives as an empty name with status
  // 0, so the failure comes from Resolve.
  status = buffer.Resolve(flag, &entryID);
  if (status != 0) return status;
  return PutGUID(entryID, replyLength, reply);
}

int ZarvMapUIDToGUID(int length, char* payload, int* replyLength, char** reply) {
  // The test for 4 also turns away negative lengths and covers the copy of the UID below.
  if (length == 0 || payload == nullptr || length < 4) return ERR_INVALID_REQUEST;
  ClearReply(replyLength, reply);
  uint32_t uid;
  std::memcpy(&uid, payload, sizeof uid);
  uint32_t entryID = 0;
  int status = MapUIDToLocalID(uid, &entryID);
  if (status != 0) return status;
  // The server's own entry stands for a UID without an entry of its own.
  if (entryID == CTServerID()) return ERR_ENTRY_NOT_FOUND;
  return PutGUID(entryID, replyLength, reply);
}

int ZarvMapGUIDToUID(int length, char* payload, int* replyLength, char** reply) {
  constexpr char kWho[] = "ZarvMapGUIDToUID";
  ClearReply(replyLength, reply);
  if (!IsGuidPayload(length)) return ERR_INVALID_REQUEST;

  uint32_t entryID = 0;
  int status = MapGUIDToObjectID(payload, &entryID);
  if (status != 0) {
    if (zarv::IdbrokerLogging()) ZarvServLog::error("%s: cannot map GUID to objectID", kWho);
    // Counted outside the logging test, so idbroker errors add up even with logging off.
    zarv::CountIdbrokerError();
    return status;
  }
  uint32_t uid = 0;
  status = MapLocalIDToUID(entryID, &uid);
  if (status != 0) {
    if (zarv::IdbrokerLogging())
      ZarvServLog::error("%s: no UID for this object (%x) in local cache", kWho, entryID);
    zarv::CountIdbrokerError();
    return status;
  }
  // A stored UID of 0 counts as having none, so a successful reply never carries 0.
  if (uid == 0) {
    if (zarv::IdbrokerLogging())
      ZarvServLog::error("%s: UID for this object (%x) is 0, returning -601", kWho, entryID);
    zarv::CountIdbrokerError();
    return ERR_ENTRY_NOT_FOUND;
  }

  return zarv::ReplyWithBytes(&uid, sizeof uid, replyLength, reply);
}

// Neither length nor payload is read, so an empty request is fine.
int ZarvLocalTree(int length, char* payload, int* replyLength, char** reply) {
  ClearReply(replyLength, reply);
  return zarv::ReplyWithString(AgentTree(), replyLength, reply);
}
