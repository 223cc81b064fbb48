// The simulated host's connection table, SAP tree query and SLP advertising.
#include <cstdlib>
#include <cstring>

#include "simhost/control_nameserv.h"
#include "simhost/internal.h"
#include "simhost/internal_nameserv.h"

using namespace simhost::detail;

namespace {

// One row of the table. Logging out clears loggedIn and keeps the row, and Find then treats the
// connection as if it did not exist. The calls below that look up a single connection go through
// Find, so they agree on which ones are live.
struct Connection {
  simhost::ConnectionSeed seed;
  bool loggedIn = true;
};

// Guards the table and the referral text.
std::mutex gConnMutex;
// Ordered by number, which is why Connections lists them in ascending order.
std::map<int, Connection> gConnections;
// Counts up and is not lowered by a logout, so a number is not given out twice between resets. Two
// connections added after a reset get 10 and 11.
int gNextConnection = 10;
std::string gReferral = "ref:T1";

// The connection, or null; the caller holds gConnMutex.
Connection* Find(int connection) {
  // An unknown number and a logged-out connection both give null, so callers cannot tell them
  // apart.
  auto it = gConnections.find(connection);
  return it == gConnections.end() || !it->second.loggedIn ? nullptr : &it->second;
}

// Writes a UTF-8 text as Unicode within size bytes.
int WriteName(const std::string& utf8, uint64_t size, unicode* dest) {
  std::u16string s = simhost::U(utf8);
  // The size is in bytes and must cover the terminator: "abc" needs (3 + 1) * 2 = 8. When the text
  // does not fit, nothing is written.
  if ((s.size() + 1) * 2 > size) return ERR_BUFFER_TOO_SMALL;
  std::memcpy(dest, s.c_str(), (s.size() + 1) * 2);
  return 0;
}

}  // namespace

namespace simhost::detail {

// Numbering starts over as well, so a number kept from before the reset can come to name a new
// connection.
void ResetConnections() {
  std::lock_guard<std::mutex> lock(gConnMutex);
  gConnections.clear();
  gNextConnection = 10;
  // Replaces the text just as SetLocalReferral does, so a pointer from CTGetLocalReferral should
  // not be kept across a reset.
  gReferral = "ref:T1";
}

}  // namespace simhost::detail

namespace simhost {

// The number is taken and the row filled under one lock, so concurrent callers get different
// numbers. The seed is copied.
int AddConnection(const ConnectionSeed& seed) {
  std::lock_guard<std::mutex> lock(gConnMutex);
  int n = gNextConnection++;
  gConnections[n] = Connection{seed, true};
  return n;
}

std::vector<std::pair<int, ConnectionSeed>> Connections() {
  std::lock_guard<std::mutex> lock(gConnMutex);
  // The seeds are copied out, so the caller can read the result without the lock while connections
  // come and go.
  std::vector<std::pair<int, ConnectionSeed>> out;
  for (const auto& [n, c] : gConnections)
    if (c.loggedIn) out.emplace_back(n, c.seed);
  return out;
}

bool ConnectionLoggedIn(int connection) {
  std::lock_guard<std::mutex> lock(gConnMutex);
  return Find(connection) != nullptr;
}

void SetLocalReferral(const std::string& text) {
  std::lock_guard<std::mutex> lock(gConnMutex);
  gReferral = text;
}

}  // namespace simhost

extern "C" {

// The list is a heap array ended by 0xFFFFFFFF; the receiver frees it.
int CTGetConnSEV(int connection, uint32_t* count, uint32_t** list) {
  SIM_HOOK(connection, count, list);
  std::lock_guard<std::mutex> lock(gConnMutex);
  Connection* c = Find(connection);
  // The outputs are left unwritten when the connection is not found. The same holds for the other
  // calls here that return this status.
  if (c == nullptr) return ERR_NO_SUCH_CONNECTION;
  const auto& ids = c->seed.sev;
  // One extra element holds the end mark, so a connection with no IDs still gets an array of its
  // own to free.
  auto* out = static_cast<uint32_t*>(std::malloc((ids.size() + 1) * sizeof(uint32_t)));
  if (out == nullptr) return ERR_OUT_OF_MEMORY;
  std::copy(ids.begin(), ids.end(), out);
  // The end mark is not part of the count: for IDs 5 and 9 the array is 5, 9, 0xFFFFFFFF and the
  // count is 2.
  out[ids.size()] = 0xFFFFFFFFu;
  *list = out;
  HandOut(out);
  *count = static_cast<uint32_t>(ids.size());
  return 0;
}

int ConnTblGetConnFlags(int connection, uint32_t* flags) {
  SIM_HOOK(connection, flags);
  std::lock_guard<std::mutex> lock(gConnMutex);
  Connection* c = Find(connection);
  if (c == nullptr) return ERR_NO_SUCH_CONNECTION;
  *flags = c->seed.flags;
  return 0;
}

int CTIsZarvConnection(int connection) {
  SIM_HOOK(connection);
  std::lock_guard<std::mutex> lock(gConnMutex);
  Connection* c = Find(connection);
  // A connection that is unknown or logged out gives 0, not an error status.
  return c != nullptr && c->seed.zarv ? 1 : 0;
}

// A second logout of the same connection returns ERR_NO_SUCH_CONNECTION, because Find no longer
// returns it.
int CTLogoutConnection(int connection) {
  SIM_HOOK(connection);
  std::lock_guard<std::mutex> lock(gConnMutex);
  Connection* c = Find(connection);
  if (c == nullptr) return ERR_NO_SUCH_CONNECTION;
  c->loggedIn = false;
  return 0;
}

// The text is the host's and stays valid until the next SetLocalReferral.
int CTGetLocalReferral(char** referral) {
  SIM_HOOK(referral);
  std::lock_guard<std::mutex> lock(gConnMutex);
  *referral = gReferral.data();
  return 0;
}

int CTGetConnLoginTime(int connection, unsigned char* loginTime) {
  SIM_HOOK(connection, loginTime);
  std::lock_guard<std::mutex> lock(gConnMutex);
  Connection* c = Find(connection);
  if (c == nullptr) return ERR_NO_SUCH_CONNECTION;
  // Copies the whole of the seed's login time. No size is passed, so the caller's buffer must have
  // room for all of it.
  std::memcpy(loginTime, c->seed.loginTime.data(), c->seed.loginTime.size());
  return 0;
}

// The level and the error status share the return value; there is no separate output.
int CTGetConnAuthLevel(int connection) {
  SIM_HOOK(connection);
  std::lock_guard<std::mutex> lock(gConnMutex);
  Connection* c = Find(connection);
  return c == nullptr ? ERR_NO_SUCH_CONNECTION : c->seed.authLevel;
}

int CTGetConnIdentity(int connection, uint32_t* identity) {
  SIM_HOOK(connection, identity);
  std::lock_guard<std::mutex> lock(gConnMutex);
  Connection* c = Find(connection);
  if (c == nullptr) return ERR_NO_SUCH_CONNECTION;
  *identity = c->seed.identity;
  return 0;
}

int CTIsSupervisor(int connection) {
  SIM_HOOK(connection);
  std::lock_guard<std::mutex> lock(gConnMutex);
  Connection* c = Find(connection);
  // As in CTIsZarvConnection, a connection that is not found gives 0.
  return c != nullptr && c->seed.supervisor ? 1 : 0;
}

// Both names are written within size bytes each.
int CTGetConnName(int connection, uint64_t size, unicode* name, unicode* tree) {
  SIM_HOOK(connection, size, name, tree);
  std::lock_guard<std::mutex> lock(gConnMutex);
  Connection* c = Find(connection);
  if (c == nullptr) return ERR_NO_SUCH_CONNECTION;
  // The size applies to each buffer separately. The name is written first, so it is already in
  // place if the tree name then turns out not to fit.
  if (int status = WriteName(c->seed.name, size, name)) return status;
  return WriteName(c->seed.tree, size, tree);
}

// Connections have no network address in the simulated host: the output is set to null.
int CTGetConnAddress(int connection, NETADDRESS** address, int flags) {
  SIM_HOOK(connection, address, flags);
  std::lock_guard<std::mutex> lock(gConnMutex);
  // The connection is still looked up, so an unknown one gives the error and leaves the output as
  // it was.
  if (Find(connection) == nullptr) return ERR_NO_SUCH_CONNECTION;
  *address = nullptr;
  return 0;
}

// Reports success and does nothing beyond the hook.
int SAPTree(void) {
  SIM_HOOK();
  return 0;
}

// The arguments go to the hook alone: nothing is advertised, and value and address are not
// written.
int AdvertiseThruSLP(int first, int second, int kind, char* text, uint32_t* value,
                     sockaddr* address) {
  SIM_HOOK(first, second, kind, text, value, address);
  return 0;
}

}  // extern "C"
