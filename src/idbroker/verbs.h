// The identity-broker verbs, their GUID and name helpers, and the tree-wide GUID look-ups.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/export.h"
#include "host/namebase.h"
#include "host/types.h"

// Every verb has the RpcVerbHandler contract (idbroker/rpc.h): it runs inside
// the dispatcher's DSA client scope, reads nothing beyond payload + length,
// and on success may leave a malloc'ed reply that the caller frees. On failure
// the reply is null and its length 0. Verbs share no state and may run on
// several threads at once.

// Verb 0: 16 GUID bytes -> the entry's distinguished name (BuildDistName's
// form) with its terminator. -641 for any other length.
ZARV_EXPORT int ZarvMapGUIDToDN(int length, char* payload, int* replyLength, char** reply);
// Verb 1: Int32 resolution flag, UnicodeString name -> the GUID reply of PutGUID.
ZARV_EXPORT int ZarvMapDNToGUID(int length, char* payload, int* replyLength, char** reply);
// Verb 2: count n, n GUIDs (the subject's equivalence set, subject first),
// the object's GUID -> the 4-byte management level of ManagementLevel.
ZARV_EXPORT int ZarvMapGUIDToMgtLevel(int length, char* payload, int* replyLength, char** reply);
// Verb 3: UnicodeString user name -> manages-server flag, count m, m GUIDs of
// the user's security-equivalence vector (entries without a GUID left out).
ZARV_EXPORT int ZarvMapDNToSEV(int length, char* payload, int* replyLength, char** reply);
// Verb 4: at least 4 bytes, the UID first -> the GUID reply of the UID's entry.
ZARV_EXPORT int ZarvMapUIDToGUID(int length, char* payload, int* replyLength, char** reply);
// Verb 5: 16 GUID bytes -> the entry's 4-byte UID. Its failures after the
// length test are counted in idbroker_errs.
ZARV_EXPORT int ZarvMapGUIDToUID(int length, char* payload, int* replyLength, char** reply);
// Verb 6: payload ignored -> the local tree's name with its terminator.
ZARV_EXPORT int ZarvLocalTree(int length, char* payload, int* replyLength, char** reply);

// Builds the GUID reply of an entry: a 20-byte heap buffer holding a 32-bit
// count and the GUID bytes; *replyLength becomes the bytes written. On failure
// *reply is null and *replyLength untouched. Takes the name-base read lock.
ZARV_EXPORT int PutGUID(uint32_t entryID, int* replyLength, char** reply);
// Copies the entry's 16-byte GUID into guid. A stored value of any other size
// is refused (-649 when longer, -731 when shorter); on failure guid is not
// touched. Takes the name-base read lock.
ZARV_EXPORT int GetLocalGUID(uint32_t entryID, unsigned char* guid);
// Brings a requested name into the form the host's resolution takes: the
// host's root name for ".[Root]" (any case) or a single component naming the
// tree, the partial dotted form for two or more components, and the empty
// name, with status 0, for any other single component. output is a 514-byte
// DN buffer; it is empty after every failure, and a name whose form does not
// fit fails with a status.
ZARV_EXPORT int StandardizeDN(const unicode* name, unicode* output);
// The level, 0 to 3, of subject over object given the subject's equivalence
// IDs: 3 when the subject manages the server or the object, 2 when the object
// is one of the first count IDs, else 1; 0 when a management check fails.
ZARV_EXPORT int ManagementLevel(uint32_t subject, uint32_t object, unsigned long count,
                                uint32_t* ids);

// Verb 0 over the whole tree: a GUID the local replica does not know is
// searched for (MapGUIDToRemoteDN). Not in the verb table; opens no scope,
// the caller must be inside one.
ZARV_EXPORT int ZarvMapGUIDToDN_TWS(int length, char* payload, int* replyLength, char** reply);
// The local entry ID of a GUID, searching the tree when the local replica does
// not know it yet; a found entry gets a local ID. Opens its own scope and
// returns DSAClientEnd's result. length must be 16.
ZARV_EXPORT int ZarvMapGUIDToID_TWS(int length, unsigned char* guid, uint32_t* entryID);
// Searches the tree from its root for the entry carrying the GUID and writes
// its name into the 514-byte dnBuffer, which is cleared first; -601 (or the
// search's failure) when nothing is found. Each failure writes one error line.
ZARV_EXPORT int MapGUIDToRemoteDN(unsigned char* guid, unicode* dnBuffer);
// Search callback of MapGUIDToRemoteDN; userData is the 514-byte DN buffer.
// Records the entry's name (a name longer than 256 units is not recorded),
// positions the context on the entry and has the host give it a local ID.
// Always returns -1.
ZARV_EXPORT int entryInfoCB(int context, EntryInfo* info, void* userData);

namespace zarv {

// A name conversion buffer: WPutString writes a name into it and WGetDN or
// WGetDNString reads it back from the start.
struct NameBuffer {
  char bytes[kNameBufferBytes];
  char* cursor = bytes;
  char* const limit = bytes + kNameBufferBytes;
  void Rewind() { cursor = bytes; }
};

// Copies src with its terminator into dest, which holds destUnits units, when
// it fits; otherwise dest is made empty and false returned. src is read no
// further than destUnits units.
bool CopyUnicode(unicode* dest, size_t destUnits, const unicode* src);

// StandardizeDN(name) into standardName, then WPutString of it into buffer.
int StandardizeIntoBuffer(const unicode* name, unicode* standardName, NameBuffer& buffer);

// Writes the gated debug line format ("inDN: %s, %s", ...) with the name in
// the local code page, or "unknown DN" when it has none, and who.
void LogLocalName(const char* format, const unicode* name, const char* who);

// Hands a Unicode string to the caller as a verb reply: a heap copy with its
// terminator, *replyLength its size in bytes. -150 when it cannot be allocated.
int ReplyWithString(const unicode* s, int* replyLength, char** reply);

// BuildDistName(entryID, 514, dn) under the name-base read lock.
int LockedDistName(uint32_t entryID, unicode* dn);

}  // namespace zarv
