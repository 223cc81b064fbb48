// The file server's pass-throughs to the host's DSA client scope, connection table, SAP tree
// query and SLP advertising, and the host-unloaded flag.
#include <atomic>

#include "host/host.h"
#include "zarvns.h"

extern "C" {

// Nothing in this code stores 0 here again, so the flag goes one way. It must stay a plain,
// naturally aligned 32-bit word, because std::atomic_ref is laid over it for each access.
int32_t KeshHasUnloaded = 0;

void SetKeshUnloadedFlag(void) {
  // Relaxed order publishes the flag alone: a thread that reads 1 may not conclude that it also
  // sees other writes made before this store. Repeated calls just store 1 again.
  std::atomic_ref<int32_t>(KeshHasUnloaded).store(1, std::memory_order_relaxed);
}

int NameServDSAClientStart(int mode, int connection, int task, int fourth, THREADDATA* threadData) {
  return DSAClientStart(mode, connection, task, fourth, threadData);
}

// The caller gets the host's result, not the status argument handed in.
int NameServDSAClientEnd(int status, uint64_t first, uint64_t second) {
  return DSAClientEnd(status, first, second);
}

int NameServSAPTree(void) {
  return SAPTree();
}

int NameServCTGetConnSEV(int connection, uint32_t* count, uint32_t** list) {
  return CTGetConnSEV(connection, count, list);
}

int NameServCTIsConsoleOperator(int connection) {
  constexpr uint32_t kConsoleOperator = 8;
  uint32_t flags = 0;
  // A host failure is folded into "no", so callers cannot tell it from a cleared bit. With flags
  // 12 (8 + 4) the mask leaves 8 and the answer is 1; with 7 it leaves 0.
  if (ConnTblGetConnFlags(connection, &flags) != 0) return 0;
  return (flags & kConsoleOperator) != 0 ? 1 : 0;
}

int NameServCTIsZarvConnection(int connection) {
  return CTIsZarvConnection(connection);
}

int NameServCTLogoutConnection(int connection) {
  return CTLogoutConnection(connection);
}

// The flag is consulted here only; the other pass-throughs call the host whatever it says.
int NameServCTGetLocalReferral(char** referral) {
  // Once the host's directory service has unloaded it can no longer hand out referrals.
  if (std::atomic_ref<int32_t>(KeshHasUnloaded).load(std::memory_order_relaxed) != 0)
    return ERR_INVALID_REQUEST;
  return CTGetLocalReferral(referral);
}

int NameServCTGetConnLoginTime(int connection, unsigned char* loginTime) {
  return CTGetConnLoginTime(connection, loginTime);
}

int NameServCTGetConnAuthLevel(int connection) {
  return CTGetConnAuthLevel(connection);
}

int NameServCTGetConnIdentity(int connection, uint32_t* identity) {
  return CTGetConnIdentity(connection, identity);
}

// Unlike the console-operator test, the host's value is not reduced to 0 or 1.
int NameServCTIsSupervisor(int connection) {
  return CTIsSupervisor(connection);
}

int NameServCTGetConnName(int connection, uint64_t size, unicode* name, unicode* tree) {
  return CTGetConnName(connection, size, name, tree);
}

// Returns an entry ID rather than a status; IsObjectSupervisor uses the same host value as its
// target.
uint32_t NameServCTServerID(void) {
  return CTServerID();
}

int NameServCTDSConnID(void) {
  return CTDSConnID();
}

int NameServCTDSTaskID(void) {
  return CTDSTaskID();
}

int NameServCTGetConnAddress(int connection, NETADDRESS** address) {
  return CTGetConnAddress(connection, address, 0);
}

int NameServAdvertiseThruSLP(int first, int second, char* text, uint32_t* value,
                             sockaddr* address) {
  // The fixed 2 shifts the rest by one place: text is third here but fourth for the host.
  return AdvertiseThruSLP(first, second, 2, text, value, address);
}

}  // extern "C"
