// The exported interface of libzarvns.so: every function and object the host finds by name,
// with the records they hand over. The library's modules include it, so that every definition is
// checked against its declaration here; a host (the command-line host among them) includes it to
// call the library, and nothing else of the library's.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "host/export.h"
#include "host/thread_annotations.h"
#include "host/types.h"
#include "rpc/request.h"
#include "rpc/verbs.h"

namespace zarv::uidevents {
// MirkQueueMutex as the thread-safety analysis knows it.
inline constexpr LockName kQueueLock{};
}  // namespace zarv::uidevents

namespace zarv::nameserv {
// OpenStreamsMutex as the thread-safety analysis knows it.
inline constexpr LockName kRegistryLock{};
}  // namespace zarv::nameserv

// ---- The message codec ----

// Every function takes the caller's cursor by address and an end pointer one
// past the last usable byte; a null end disables the bound tests. Writers
// return 0 or ERR_BUFFER_TOO_SMALL, readers 0 or ERR_INVALID_REQUEST. Readers
// return pointers into the buffer and never allocate or copy. Re-entrant.
extern "C" {
ZARV_EXPORT int PutInt32(char** cursor, char* end, int32_t value);
ZARV_EXPORT int PutData(char** cursor, char* end, uint64_t length, const void* data);
ZARV_EXPORT int PutUnicodeString(char** cursor, char* end, const unicode* string);
ZARV_EXPORT int GetInt32(char** cursor, char* end, int32_t* value);
ZARV_EXPORT int GetData(char** cursor, char* end, uint64_t* length, void** data);
ZARV_EXPORT int GetUnicodeString(char** cursor, char* end, unicode** string);
}

// ---- The identity broker ----

extern "C" {
// Checks the header, opens a DSA client scope (mode 1, the host's own
// connection and task), runs BroxRPCs[verb] and returns DSAClientEnd's result.
// Both outputs must be valid; they are cleared first. A non-null reply belongs
// to the caller whatever the status.
ZARV_EXPORT int zarv_idbroker_handler(int messageSize, char* message, int* replyLength,
                                      char** reply);

// Verb table, writable, indexed by verb; a null entry is refused as malformed.
ZARV_EXPORT extern RpcVerbHandler BroxRPCs[kBroxVerbCount];

// Failures counted by the dispatcher and verb 5. Incremented atomically only;
// read from outside.
ZARV_EXPORT extern int32_t idbroker_errs;

// Non-zero enables the gated identity-broker lines. Set from outside; read
// afresh at each line.
ZARV_EXPORT extern int32_t log_idbroker_flag;
}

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

// Brings a requested name into the form the host's resolution takes: the
// host's root name for ".[Root]" (any case) or a single component naming the
// tree, the partial dotted form for two or more components, and the empty
// name, with status 0, for any other single component. output is a 514-byte
// DN buffer; it is empty after every failure, and a name whose form does not
// fit fails with a status.
ZARV_EXPORT int StandardizeDN(const unicode* name, unicode* output);

// Builds the GUID reply of an entry: a 20-byte heap buffer holding a 32-bit
// count and the GUID bytes; *replyLength becomes the bytes written. On failure
// *reply is null and *replyLength untouched. Takes the name-base read lock.
ZARV_EXPORT int PutGUID(uint32_t entryID, int* replyLength, char** reply);
// Copies the entry's 16-byte GUID into guid. A stored value of any other size
// is refused (ERR_BUFFER_TOO_SMALL when longer, ERR_VALUE_DATA_MISSING when
// shorter); on failure guid is not
// touched. Takes the name-base read lock.
ZARV_EXPORT int GetLocalGUID(uint32_t entryID, unsigned char* guid);

// ---- The user-management service's UID reports ----

extern "C" {
// The user-management service's request entry. Clears both outputs (which must
// be valid pointers), checks the header (at least 16 bytes, verb 0, a table
// entry, length within the message) and returns MirkRPCs[verb]'s status
// unchanged, or ERR_INVALID_REQUEST for a malformed message. The reply is
// always empty. Runs without a DSA client scope; any thread.
ZARV_EXPORT int mirk_rpc_handler(int messageSize, char* message, int* replyLength, char** reply);

// Verb table, writable, indexed by verb: 0 = MirkReportUIDEvent.
ZARV_EXPORT extern RpcVerbHandler MirkRPCs[kMirkVerbCount];
}

// The report verb: reads a UID and a counted DN, queues the report unless the
// host already maps the UID to an entry other than the server's own, and then
// requests a worker run. Refuses a DN without a zero byte inside its counted
// bytes, or longer than 513 bytes, with ERR_INVALID_REQUEST. Never touches the
// reply outputs. Returns 0, ERR_INVALID_REQUEST or AddDNToQueue's status.
ZARV_EXPORT int MirkReportUIDEvent(int length, char* payload, int* replyLength, char** reply);

// Longest reported DN a queue element holds, in bytes without the terminator.
constexpr size_t kQueueDNMaxLength = 513;
// Size of an element's DN field and of every buffer a DN is taken out into.
constexpr size_t kQueueDNBytes = kQueueDNMaxLength + 1;

// One queued report. Allocated with malloc by AddDNToQueue; owned by the queue
// until RemoveDNFromQueue or CleanupMirkQueue takes it out and frees it.
struct UidQueueElement {
  UidQueueElement* link;   // the next (younger) element; null in the last one
  uint32_t uid;            // as reported
  char dn[kQueueDNBytes];  // zero-terminated UTF-8 DN, at most 513 bytes of text
};

extern "C" {
// The oldest queued report, null when the queue is empty. Guarded by MirkQueueMutex,
// together with every element's link. The library remembers where its last append went: a writer
// outside the library may append elements, which the library's next append walks over, but
// elements leave the queue only through RemoveDNFromQueue and CleanupMirkQueue.
ZARV_EXPORT extern UidQueueElement* MirkQueue ZARV_LIBRARY_GUARDED_BY(zarv::uidevents::kQueueLock);

// The queue's host mutex, null while no queue exists. Tested without a lock by
// every queue operation: InitializeMirkQueue and CleanupMirkQueue must not
// overlap with reports or running workers.
ZARV_EXPORT extern RixMutex MirkQueueMutex;

// Creates the queue's mutex ("Mirk queue"); 0 without change when it exists,
// else Rix_MutexCreate's status. Called by the host only.
ZARV_EXPORT int InitializeMirkQueue(void);

// Frees every queued element and destroys the mutex while holding it; leaves
// MirkQueue and MirkQueueMutex null. Does nothing without a queue. When the host
// refuses the mutex, logs "CleanupMirkQueue: Rix_MutexAcquire failed rc=%d" and
// leaves the queue and the mutex as they are.
ZARV_EXPORT void CleanupMirkQueue(void);
}

// Appends a copy of the zero-terminated DN and the UID at the queue's tail, in constant time
// whatever the queue's depth. 0 (also when no queue exists: nothing is stored),
// ERR_OUT_OF_MEMORY, ERR_INVALID_REQUEST for a DN longer than 513 bytes, or the status of a
// refused Rix_MutexAcquire (nothing stored, the line "%s: Rix_MutexAcquire failed rc=%d").
// Any thread.
ZARV_EXPORT int AddDNToQueue(unsigned int uid, char* dn);

// Takes the oldest report: its UID into *uid and its DN with the terminator into
// dn, a buffer of kQueueDNBytes. 0, STATUS_QUEUE_EMPTY when the queue is empty or absent, or the
// status of a refused Rix_MutexAcquire (nothing taken, the same line as AddDNToQueue's).
// Each element is handed to exactly one caller. Any thread.
ZARV_EXPORT int RemoveDNFromQueue(unsigned int* uid, char* dn);

extern "C" {
// The two-unit Unicode string ",".
ZARV_EXPORT extern const unicode UniComma[2];
}

// Worker task: drains the queue inside one DSA client scope, calling
// ProcessUIDEvent for each report. Run by the host as a background task;
// several runs may overlap.
ZARV_EXPORT void MirkQueueProc();

// Finds the entry that the comma-form DN names in the local tree, reads its
// local UID mapping and, when that holds 0 for a non-zero reported UID, has the
// host drop and re-derive it. Returns 0, the failing host call's status, or
// ERR_BUFFER_TOO_SMALL when the DN does not fit the working buffers. Must run
// inside a DSA client scope.
ZARV_EXPORT int ProcessUIDEvent(unsigned int uid, char* dn);

// ---- The file server's directory look-ups ----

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

// ---- The file server's pass-throughs to the host ----

extern "C" {

// Arguments and results unchanged unless said.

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

}  // extern "C"

// ---- The open stream registry ----

extern "C" {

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
// the library may link new records at the head and unlink the head record (and free it), which
// the library notices at its next call and follows at a cost in proportion to the records linked
// and unlinked; it must not unlink a record from further inside the list. A record it unlinked and
// links again (moved) makes the library index the whole list again when the record shows on the
// way down from the head; one linked again under records that do not show it, or freed and
// replaced at its address by a record with its handle, connection and link, is taken for what it
// was. Records inside the list may exchange their handles (or their connections) among
// themselves, which the library notices where it finds a key moved; a record there given a handle
// or connection that another record keeps, or that no record had, is not found by it.
ZARV_EXPORT extern OpenStreamRecord* OpenStreamFiles
    ZARV_LIBRARY_GUARDED_BY(zarv::nameserv::kRegistryLock);
// Guards OpenStreamFiles and the linked records. Statically initialised (an adaptive mutex: it
// locks and unlocks as a default one, neither recursive nor error-checking), never destroyed. The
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

}  // extern "C"

// ---- Directory timestamp updates ----

extern "C" {

// Their results are only logged.

// Stamps the present value of the entry's stream attribute with a new timestamp for the entry,
// moves the entry's modification time forward to it, and reports the change, all in one
// name-base transaction; after it commits, reports the stream's close with the value's time.
ZARV_EXPORT void UpdateTimestampOnStream(uint32_t entryID, uint32_t attrID);
// Has the host renew the reference time of a local entry.
ZARV_EXPORT void UpdateLocalIDReferenceTimestamp(uint32_t localID);

}  // extern "C"

// ---- Volumes ----

extern "C" {

// "_" as a Unicode string: the separator between the server's name and a volume's.
ZARV_EXPORT extern unicode UniUnderscore[2];

// Builds a volume's mount-point value: the label of the file system under
// mountPath directly followed by the path, in one heap Unicode string that the
// caller frees. *value is null first and stays null on failure. Returns 0,
// ERR_OUT_OF_MEMORY or UniFromLocal's status. A path statfs cannot examine gets
// the label "Unknown".
ZARV_EXPORT int BuildMountPointValue(const char* mountPath, unicode** value);

}  // extern "C"

// The volume's name upper-cased in Unicode, in a heap block of 2 * (n + 1)
// bytes that the caller frees. *uniVolume is null first and null again on
// failure. Returns 0, ERR_OUT_OF_MEMORY or UniFromLocal's status.
ZARV_EXPORT int LocalVolumeToUniVolume(char* volumeName, unicode** uniVolume);

// The volume object's DN: "." + the server's leftmost name + "_" + the Unicode
// volume name + the server's container, into the caller's DN buffer (514
// bytes), which is written only on success. Returns 0, the status of
// LocalVolumeToUniVolume or SplitDN, or ERR_BUFFER_TOO_SMALL.
ZARV_EXPORT int VolumeNameToDN(char* volumeName, unicode* serverDN, unicode* volumeDN);

extern "C" {

// Creates the volume's object beside the server's object, then adds its mount
// point. Returns the first failing status: the host's, ERR_OUT_OF_MEMORY, or
// ERR_BUFFER_TOO_SMALL when the object's name would not fit a DN buffer (no
// object is created then). An object created without its mount point stays.
ZARV_EXPORT int CreateVolumeObject(const char* volumeName, const char* mountPath);

// Removes the volume's object. Returns 0 or the first failing status.
ZARV_EXPORT int DeleteVolumeObject(const char* volumeName);

// Starts a detached thread with a 262144-byte stack that checks the volume
// object's mount point and rewrites it when it differs. Returns 0 once the
// thread exists, ERR_INVALID_REQUEST for a volume name over 255 bytes or a path
// over 4095 bytes, ERR_OUT_OF_MEMORY, or the failing POSIX thread call's error
// number. No thread is started when the result is not 0.
ZARV_EXPORT int ScheduleVerifyVolumeObject(const char* volumeName, const char* mountPath);

}  // extern "C"

// The verification thread's body. Takes ownership of a VerifyVolumeRequest (or
// null) and frees it; always returns null.
ZARV_EXPORT void* VerifyMountPointAttribute(void* request);

namespace zarv::volumes {
// What ScheduleVerifyVolumeObject hands its thread: two zero-terminated narrow strings.
struct VerifyVolumeRequest {
  char volumeName[256];
  char mountPath[4096];
};
static_assert(sizeof(VerifyVolumeRequest) == 4352);
static_assert(offsetof(VerifyVolumeRequest, mountPath) == 256);
}  // namespace zarv::volumes

extern "C" {

// Per-volume settings "key=value" in the volume object's ZarvVolumeConfValues.
// The object is found through the storage service's record of the volume.
// Volumes whose names begin with "_ADMIN" (any case) are refused with
// STATUS_SETTING_REFUSED.
//
// Reads the value of the first setting of key into value (at least 513 bytes;
// empty when not found). Returns 0 also when the key is not found,
// STATUS_UNKNOWN_VOLUME when the storage service does not know the volume,
// otherwise the failing status.
ZARV_EXPORT int readZarvVolumeConfValues(const char* volumeName, const char* key, char* value);
// Removes the first setting of key. Returns 0 also when there is none,
// STATUS_SETTING_REFUSED when the read before it failed, STATUS_UNKNOWN_VOLUME
// or the failing status of the removal's own steps.
ZARV_EXPORT int deleteZarvVolumeConfValues(const char* volumeName, const char* key);
// Replaces the first setting of key by key=value (at most 512 bytes, else
// STATUS_SETTING_REFUSED). The removal and the addition are two modifications;
// when the addition fails the removed setting is put back. Returns 0,
// STATUS_SETTING_REFUSED when the removal failed, or the status of the
// addition's steps.
ZARV_EXPORT int updateZarvVolumeConfValues(const char* volumeName, const char* key,
                                           const char* value);

}  // extern "C"
