// Verbs 2 and 3 of the identity broker: a subject's management level over an object, and a
// user's security-equivalence vector.
#pragma once

#include <cstdint>

#include "host/export.h"
#include "host/types.h"

// Every verb has the RpcVerbHandler contract (rpc/request.h): it runs inside
// the dispatcher's DSA client scope, reads nothing beyond payload + length,
// and on success may leave a malloc'ed reply that the caller frees. On failure
// the reply is null and its length 0. Verbs share no state and may run on
// several threads at once.

// Verb 2: count n, n GUIDs (the subject's equivalence set, subject first),
// the object's GUID -> the 4-byte management level of ManagementLevel.
ZARV_EXPORT int ZarvMapGUIDToMgtLevel(int length, char* payload, int* replyLength, char** reply);
// Verb 3: UnicodeString user name -> manages-server flag, count m, m GUIDs of
// the user's security-equivalence vector (entries without a GUID left out).
ZARV_EXPORT int ZarvMapDNToSEV(int length, char* payload, int* replyLength, char** reply);
// The level, 0 to 3, of subject over object given the subject's equivalence
// IDs: 3 when the subject manages the server or the object, 2 when the object
// is one of the first count IDs, else 1; 0 when a management check fails.
ZARV_EXPORT int ManagementLevel(uint32_t subject, uint32_t object, unsigned long count,
                                uint32_t* ids);
