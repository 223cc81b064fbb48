// The file server's name services: directory look-ups, connection-table pass-throughs, the open
// stream registry and the timestamp updates. All are plain C exports called on the file
// server's threads, any number at once.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "host/export.h"
#include "host/thread_annotations.h"
#include "host/types.h"

namespace zarv::nameserv {
// OpenStreamsMutex as the thread-safety analysis knows it.
inline constexpr LockName kRegistryLock{};
}  // namespace zarv::nameserv

extern "C" {

// ---- Look-ups ----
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
// also when -601 reports an empty one) and *count its length. No scope.
ZARV_EXPORT int NameServGetObjectSEV(int first, uint32_t entryID, int* count, uint32_t** list);

// ---- Pass-throughs to the host: arguments and results unchanged unless said ----

// 0 while the host's directory service is loaded, 1 once SetKeshUnloadedFlag has run. A plain
// word for outside readers; the library reads and writes it with relaxed atomic accesses.
ZARV_EXPORT extern int32_t KeshHasUnloaded;
// Records that the host's directory service has unloaded; local referrals are refused from then.
ZARV_EXPORT void SetKeshUnloadedFlag(void);
ZARV_EXPORT int NameServDSAClientStart(int mode, int connection, int task, int fourth,
                                       THREADDATA* threadData);
ZARV_EXPORT int NameServDSAClientEnd(int status, uint64_t first, uint64_t second);
ZARV_EXPORT int NameServSAPTree(void);
ZARV_EXPORT int NameServCTGetConnSEV(int connection, uint32_t* count, uint32_t** list);
// 1 when the host reports the connection's flag word with bit 8 set; 0 otherwise, also when the
// host fails.
ZARV_EXPORT int NameServCTIsConsoleOperator(int connection);
ZARV_EXPORT int NameServCTIsZarvConnection(int connection);
ZARV_EXPORT int NameServCTLogoutConnection(int connection);
// ERR_INVALID_REQUEST, without calling the host or writing *referral, once the host unloaded.
ZARV_EXPORT int NameServCTGetLocalReferral(char** referral);
ZARV_EXPORT int NameServCTGetConnLoginTime(int connection, unsigned char* loginTime);
ZARV_EXPORT int NameServCTGetConnAuthLevel(int connection);
ZARV_EXPORT int NameServCTGetConnIdentity(int connection, uint32_t* identity);
ZARV_EXPORT int NameServCTIsSupervisor(int connection);
ZARV_EXPORT int NameServCTGetConnName(int connection, uint64_t size, unicode* name, unicode* tree);
ZARV_EXPORT uint32_t NameServCTServerID(void);
ZARV_EXPORT int NameServCTDSConnID(void);
ZARV_EXPORT int NameServCTDSTaskID(void);
// Passes 0 as the host's third argument.
ZARV_EXPORT int NameServCTGetConnAddress(int connection, NETADDRESS** address);
// Passes 2 as the host's third argument; the text, value and address follow it.
ZARV_EXPORT int NameServAdvertiseThruSLP(int first, int second, char* text, uint32_t* value,
                                         sockaddr* address);

// ---- Open stream registry ----

// One registered stream: validated by the host and not closed yet. Allocated with malloc when
// the stream is registered; owned by the list while linked, and by the operation that unlinked
// it after that, which frees it.
struct OpenStreamRecord {
  OpenStreamRecord* link;  // the next (older) record; null in the last one
  int32_t connection;      // connection and task the stream was validated for
  int32_t task;
  int32_t modified;  // 0 at registration, 1 once written through NameServFIOWrite
  uint32_t handle;   // the host's stream handle, the key: at most one record per handle
};
static_assert(sizeof(OpenStreamRecord) == 24);
static_assert(offsetof(OpenStreamRecord, connection) == 8);
static_assert(offsetof(OpenStreamRecord, handle) == 20);

// The newest record, or null. Read and written, with every field of every linked record, only
// while OpenStreamsMutex is held. The library keeps a private index of the list: a writer outside
// the library may link records at the head and unlink the head record, which the library notices
// at its next call; it must not unlink a record from further inside the list.
ZARV_EXPORT extern OpenStreamRecord* OpenStreamFiles
    ZARV_LIBRARY_GUARDED_BY(zarv::nameserv::kRegistryLock);
// Guards OpenStreamFiles and the linked records. Statically initialised, never destroyed. The
// library makes no host call while holding it.
ZARV_EXPORT extern pthread_mutex_t OpenStreamsMutex;

// Has the host validate the stream for the connection and task, and registers it if it is not
// registered yet (for any connection). STATUS_STREAM_REFUSED when the host refuses it, else 0 (also
// when no record could be allocated; the stream then stays unregistered).
ZARV_EXPORT int NameServFIOValidate(int connection, int task, uint32_t handle);
// Marks a registered stream as modified, then writes; the mark stays whatever the write returns.
ZARV_EXPORT int NameServFIOWrite(uint32_t handle, uint32_t second, uint64_t third,
                                 const void* data);
ZARV_EXPORT int NameServFIORead(uint32_t handle, uint32_t second, uint64_t third, void* buffer,
                                uint64_t* done);
ZARV_EXPORT int NameServFIOGetSize(uint32_t handle, uint32_t* size);
// Unregisters and closes the stream; a registered one's close is reported to the directory in a
// scope on its recorded connection and task. Returns FIOClose's result.
ZARV_EXPORT int NameServFIOClose(uint32_t handle);
// Unregisters every stream of the connection; each one the host still holds valid is closed and
// its close reported, the others are dropped silently.
ZARV_EXPORT void NameServCheckForOpenStreamFiles(int connection);

// ---- Timestamp updates: results are only logged ----

// Stamps the present value of the entry's stream attribute with a new timestamp for the entry,
// moves the entry's modification time forward to it, and reports the change, all in one
// name-base transaction; after it commits, reports the stream's close with the value's time.
ZARV_EXPORT void UpdateTimestampOnStream(uint32_t entryID, uint32_t attrID);
// Has the host renew the reference time of a local entry.
ZARV_EXPORT void UpdateLocalIDReferenceTimestamp(uint32_t localID);

}  // extern "C"
