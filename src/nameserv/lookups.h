// The file server's directory look-ups: names to entry IDs and back, GUIDs, schema names, UID
// numbers, supervisor and management checks, security-equivalence vectors. Plain C exports called
// on the file server's threads, any number at once.
#pragma once

#include <cstdint>

#include "host/export.h"
#include "host/types.h"

extern "C" {

// Each returns 0 or a host status unchanged. The scoped ones open a DSA client scope on the
// host's own connection and task and return the scope's end result; a failure to open the scope
// is returned as it is, with the outputs untouched (IsObjectSupervisor's answer is 0 by then).

// Resolves a local-code-page name (converted outside any scope) to an entry ID.
ZARV_EXPORT int MapDNToID(int flag, const char* name, uint32_t* entryID);
// Resolves a Unicode name to an entry ID; a non-zero flag asks WGetDN for its flag 1. Scope 1.
ZARV_EXPORT int MapUnicodeDNToID(int flag, const unicode* name, uint32_t* entryID);
// As MapDNToID, converting inside the scope; with a non-null guid (16 bytes) also reads the
// entry's GUID. Scope 1.
ZARV_EXPORT int MapDNToIDAndGUID(int flag, const char* name, uint32_t* entryID, void* guid);
// The entry's name in the local code page, one leading '.' removed, in size bytes.
ZARV_EXPORT int MapIDToDN(uint32_t entryID, int size, char* output);
// The entry's full name into output, which must hold 514 bytes whatever size says (size is not
// consulted); with a non-null guid also the GUID attribute, at most 16 bytes of it. The name may
// be written when the GUID step then fails. Scope 5.
ZARV_EXPORT int MapIDToDNAndGUID(uint32_t entryID, int size, unicode* output, void* guid);
// The entry's full name in at most size bytes, no dot removed. Scope 5.
ZARV_EXPORT int MapIDToUnicodeDN(uint32_t entryID, int size, unicode* output);
// The typed, full, dotted name in UTF-8; the caller provides room for a whole name (three bytes
// a unit of a 256-unit name and the terminator). The second argument is not consulted. Success
// is reported from the name look-up even when the UTF-8 conversion fails. No scope.
ZARV_EXPORT int IDToTypedFullDotDN(uint32_t entryID, uint64_t unused, char* output);
// The typed, full, dotted name into a 514-byte Unicode buffer. No scope.
ZARV_EXPORT int IDToTypedFullDotDNUnicode(uint32_t entryID, unicode* output);
// The schema name of a schema ID; the caller provides the host's schema-name room. Scope 5.
ZARV_EXPORT int MapSchemaIDToName(uint32_t schemaID, unicode* output);
// The entry's "uidNumber" (the last one read), 0 when it has none. The UID stored so far stays
// in the output when a read fails. Scope 1.
ZARV_EXPORT int GetEntryUID(uint32_t entryID, uint32_t* uid);
// The host's management level of first over second, unchanged. No scope.
ZARV_EXPORT int GetManagementLevel(uint32_t first, uint32_t second);
// *answer is 1 when the entry manages the server's own entry, else 0 (also on every failure).
// Scope 1.
ZARV_EXPORT int IsObjectSupervisor(uint32_t entryID, int* answer);
// The entry's security-equivalence vector: *list is the host's heap list (the caller frees it,
// also when ERR_ENTRY_NOT_FOUND reports an empty one) and *count its length. No scope.
ZARV_EXPORT int NameServGetObjectSEV(int first, uint32_t entryID, int* count, uint32_t** list);

}  // extern "C"
