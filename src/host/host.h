// The directory host's functions and data, as the plug-in calls them. The host
// (or the simulated host) defines every name declared here; the plug-in only
// references them, so they stay undefined in libzarvns.so.
#pragma once

#include "host/types.h"

// The host's log sink. Entries are printf-style and thread-safe.
struct ZarvServLog {
  static void debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void info(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void error(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

extern "C" {

// ---- Host data ----
extern unicode rootName[];        // the tree root's name
extern unicode DotDelims[];       // delimiter set of dot-separated names
extern unicode LDAPDelims[];      // delimiter set of comma-separated names
extern unicode utnObjectClass[];  // name of the object-class attribute
extern TIMESTAMP ZeroTimeStamp;

// ---- Debug output ----
void Rix_DebugOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- DSA client scopes and the host's own connection ----
int CTDSConnID(void);
int CTDSTaskID(void);
uint32_t CTServerID(void);
int DSAClientStart(int mode, int connection, int task, int reserved, THREADDATA* threadData);
int DSAClientEnd(int status, uint64_t first, uint64_t second);

// ---- Name base lock and transactions ----
int BeginNameBaseLock(int mode, void* first, void* second, int priority);
int EndNameBaseLock(void);
int BeginNameBaseTransaction(int kind);
int EndNameBaseTransaction(void);
int AbortNameBaseTransaction(int reason);

// ---- Unicode helpers (sizes in bytes, the terminator included) ----
size_t DSunisize(const unicode* s);
size_t DSunilen(const unicode* s);
unicode* DSunicpy(unicode* dest, const unicode* src);
unicode* DSunicat(unicode* dest, const unicode* src);
int DSuniicmp(const unicode* a, const unicode* b);
int UniToLocal(int a, int b, int c, int d, const unicode* src, int64_t size, char* dest);
int UniFromLocal(int a, int b, int c, int d, const char* src, int64_t size, unicode* dest);
int ConvertUTF8ToUnicodeString(const char* utf8, unicode* dest);
int ConvertUnicodeToUTF8String(const unicode* src, char* dest);
void UUID_to_string(const void* guid, char* text);

// ---- Names: parsing, conversion and the wire form ----
const unicode* AgentTree(void);
uint32_t RootID(void);
uint32_t NNID(int wellKnown);
int ParseDN(const unicode* name, const unicode* delims, ParsedDN* parsed);
int ParseRDN(const unicode* rdn, const unicode* delims, ParsedRDN* parsed);
int TranslateParsedDN(int flag, ParsedDN* parsed, unicode* dest, const unicode* delims);
int DNToPartialDot(const unicode* name, const unicode* delims, unicode* dest, int reserved);
int SameNameString(int escape1, int length1, const unicode* s1, int escape2, int length2,
                   const unicode* s2);
int SplitDN(const unicode* dn, int reserved, unicode* container, unicode* leftmost);
int BuildDistName(uint32_t entryID, int size, unicode* dest);
int BuildDN(int form, uint32_t entryID, int64_t size, unicode* dest, void* reserved);
int DSAGetLocalEntryName(uint32_t entryID, int format, unicode* dest);
int WPutString(char** cursor, char* limit, const unicode* name);
int WPutData(char** cursor, char* limit, uint64_t size, const void* data);
int WGetDN(int flag, char** cursor, char* limit, uint32_t* entryID, void* reserved);
int WGetDNString(char** cursor, char* limit, const unicode* tree, unicode* dest);

// ---- GUID, ID and UID maps ----
int MapGUIDToObjectID(const void* guid, uint32_t* entryID);
int MapObjectIDToGUID(uint32_t entryID, void* guid);
int MapLocalIDToUID(uint32_t entryID, uint32_t* uid);
int MapUIDToLocalID(uint32_t uid, uint32_t* entryID);
int RemoveLocalUIDMapping(uint32_t entryID);

// ---- Management and security equivalence; ID lists are heap arrays freed with free ----
int _GlobalCheckManagement(int reserved, uint32_t target, int rights, uint32_t trustee,
                           int* granted, void* reserved2, int flags);
int BMgtLevel(uint32_t first, uint32_t second);
int AddIDToList(uint32_t entryID, uint32_t** list);
int IDListLength(const uint32_t* list);
int GlobalGetTemporarySEV(const unicode* name, uint32_t** list, int* count);
int DSABuildSEV(int first, uint32_t entryID, uint32_t** list);

// ---- Directory-client contexts ----
int CreateAgentContext(int* context);
int DCFreeContext(int context);
int DCSetContextBaseDN(int context, const unicode* base, const unicode* delims);
int DCSetContextEntryID(int context, uint32_t entryID);
int GlobalResolveEntry(int context, int mode, uint32_t entryID);
int DCResolveName(int context, int flags, const unicode* name);
int DCAuthenticateConnection(int context);
int DCReadToBuffer(int context, const ReadSelection* selection, int infoType, uint32_t size,
                   uint32_t maxSize, void* buffer, uint32_t* count);
int DCSearchToCB(int context, const SearchRequest* request, int maxEntries,
                 DCSearchCallback callback, int first, int second, void* userData);
int MapRemoteIDToLocal(int context, int flag, uint32_t* localID);
int DCCreateEntry(int context, const unicode* relativeName, int count, AttributeChange* changes);
int DCModifyEntry(int context, int count, AttributeChange* changes);
int DCCompareAttribute(int context, const unicode* attrName, int syntax, uint32_t valueLength,
                       const void* value, int* match);
int DCRemoveEntry(int context);

// ---- Connection table ----
int CTGetConnSEV(int connection, uint32_t* count, uint32_t** list);
int ConnTblGetConnFlags(int connection, uint32_t* flags);
int CTIsZarvConnection(int connection);
int CTLogoutConnection(int connection);
int CTGetLocalReferral(char** referral);
int CTGetConnLoginTime(int connection, unsigned char* loginTime);
int CTGetConnAuthLevel(int connection);
int CTGetConnIdentity(int connection, uint32_t* identity);
int CTIsSupervisor(int connection);
int CTGetConnName(int connection, uint64_t size, unicode* name, unicode* tree);
int CTGetConnAddress(int connection, NETADDRESS** address, int flags);
int SAPTree(void);
int AdvertiseThruSLP(int first, int second, int kind, char* text, uint32_t* value,
                     sockaddr* address);

// ---- Stream files ----
int FIOValidate(int connection, int task, uint32_t handle);
int FIOWrite(uint32_t handle, uint32_t second, uint64_t third, const void* data);
int FIORead(uint32_t handle, uint32_t second, uint64_t third, void* buffer, uint64_t* done);
int FIOGetSize(uint32_t handle, uint32_t* size);
int FIOClose(uint32_t handle);
int CloseStream(int connection, int task, uint32_t handle, int modified);

// ---- Timestamps and events ----
int GetTimeStampsForEntry(int kind, uint32_t entryID, TIMESTAMP* timestamp);
int CompareTimeStamps(const TIMESTAMP* a, const TIMESTAMP* b);
int ReportValueEvent(int event, uint32_t entryID, uint32_t classID, SchemaH* schema,
                     TIMESTAMP* timestamp, int flags, void* reserved);
int ModifyEntry(int flags, uint32_t entryID, int count, void* first, void* second);
int ReportStreamCloseEvent(int event, uint32_t entryID, uint32_t attrID, TIMESTAMP* timestamp);
int UpdateXRefTime(uint32_t localID);

// ---- Background tasks and mutexes ----
int DSScheduleBackgroundTask(int first, BackgroundTaskProc proc, int second);
int Rix_MutexCreate(const char* name, RixMutex* mutex);
int Rix_MutexAcquire(RixMutex mutex);
int Rix_MutexRelease(RixMutex mutex);
int Rix_MutexDestroy(RixMutex* mutex);

// ---- Store errors ----
int fsmiMakeErr(int storeError);

// ---- The storage service's volume information ----
int getAllBroxVolumeInfo(const char* volumeName, broxVolumeInfo_s* info);
void setupDN(char* dn);
int broxMapDNToID(int flag, char* dn, uint32_t* entryID);

}  // extern "C"

// NNID's well-known number of the GUID attribute, whose value is the entry's 16-byte GUID.
constexpr int kNNIDGuid = 194;
