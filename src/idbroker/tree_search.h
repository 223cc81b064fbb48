// Tree-wide GUID resolution: GUIDs the local replica does not know, searched for from the tree's
// root.
#pragma once

#include <cstdint>

#include "host/export.h"
#include "host/types.h"

// Verb 0 over the whole tree: a GUID the local replica does not know is
// searched for (MapGUIDToRemoteDN). Not in the verb table; opens no scope,
// the caller must be inside one.
ZARV_EXPORT int ZarvMapGUIDToDN_TWS(int length, char* payload, int* replyLength, char** reply);
// The local entry ID of a GUID, searching the tree when the local replica does
// not know it yet; a found entry gets a local ID. Opens its own scope and
// returns DSAClientEnd's result. length must be 16.
ZARV_EXPORT int ZarvMapGUIDToID_TWS(int length, unsigned char* guid, uint32_t* entryID);
// Searches the tree from its root for the entry carrying the GUID and writes
// its name into the 514-byte dnBuffer, which is cleared first; ERR_ENTRY_NOT_FOUND (or the
// search's failure) when nothing is found. Each failure writes one error line.
ZARV_EXPORT int MapGUIDToRemoteDN(unsigned char* guid, unicode* dnBuffer);
// Search callback of MapGUIDToRemoteDN; userData is the 514-byte DN buffer.
// Records the entry's name (a name longer than 256 units is not recorded),
// positions the context on the entry and has the host give it a local ID.
// Always returns STATUS_STOP_SEARCH.
ZARV_EXPORT int entryInfoCB(int context, EntryInfo* info, void* userData);
