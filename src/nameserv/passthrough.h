// The file server's pass-throughs to the host's DSA client scope, connection table, SAP tree
// query and SLP advertising, and the host-unloaded flag. Plain C exports, any thread.
#pragma once

#include <cstdint>

#include "host/export.h"
#include "host/types.h"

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
