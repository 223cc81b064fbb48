// Verbs 0, 1, 4, 5 and 6 of the identity broker: GUID to name, name to GUID, UID to GUID, GUID
// to UID, the local tree.
#pragma once

#include <cstdint>

#include "host/export.h"
#include "host/types.h"

// Every verb has the RpcVerbHandler contract (rpc/request.h): it runs inside
// the dispatcher's DSA client scope, reads nothing beyond payload + length,
// and on success may leave a malloc'ed reply that the caller frees. On failure
// the reply is null and its length 0. Verbs share no state and may run on
// several threads at once.

// Verb 0: 16 GUID bytes -> the entry's distinguished name (BuildDistName's
// form) with its terminator. ERR_INVALID_REQUEST for any other length.
ZARV_EXPORT int ZarvMapGUIDToDN(int length, char* payload, int* replyLength, char** reply);
// Verb 1: Int32 resolution flag, UnicodeString name -> the GUID reply of PutGUID.
ZARV_EXPORT int ZarvMapDNToGUID(int length, char* payload, int* replyLength, char** reply);
// Verb 4: at least 4 bytes, the UID first -> the GUID reply of the UID's entry.
ZARV_EXPORT int ZarvMapUIDToGUID(int length, char* payload, int* replyLength, char** reply);
// Verb 5: 16 GUID bytes -> the entry's 4-byte UID. Its failures after the
// length test are counted in idbroker_errs.
ZARV_EXPORT int ZarvMapGUIDToUID(int length, char* payload, int* replyLength, char** reply);
// Verb 6: payload ignored -> the local tree's name with its terminator.
ZARV_EXPORT int ZarvLocalTree(int length, char* payload, int* replyLength, char** reply);
