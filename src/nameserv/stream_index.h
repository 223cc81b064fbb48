// The open stream registry's list operations, kept in constant time by a private index.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zarvns.h"

namespace zarv::nameserv {

// Each operation works on OpenStreamFiles, which stays the truth: records linked newest first,
// fields as registered. A private index (the records in the list's order, handle to record,
// connection to its records) makes each one cost the same whatever the number of records.
//
// Code outside the library may link records at the head of the list or unlink the head, under
// the mutex. The index is checked against the head at every call; when the head is not the one
// the index left, the index catches up: it walks from the head down to the first record it knows
// unchanged (same record, connection and link, and the record below it with the keys the index
// holds), forgets the records it had above that one and indexes the ones found above it, so the
// call costs in proportion to what changed. A record the index knows is taken as unchanged on
// those checks: code that frees records and links others in their place, at the same addresses
// with the same handles, connections and links, is not told apart from the records it replaced.
// A handle linked twice, a record moved from below the record the index knows, or a hit not
// where the index says make the index drop and the operation walk the list instead (the next
// call builds the index again from the whole list, and walks while a handle is linked twice).
// When the index cannot grow, the operation walks and does exactly what it would have done;
// nothing is lost, duplicated or left behind. No host call is made. The caller holds
// OpenStreamsMutex.

// Starts loading what a look-up of the handle reads first into the cache; called without the lock,
// before the host call that precedes the look-up, so that the two overlap. Reads only the
// library's own memory that is never freed.
void PrefetchStream(uint32_t handle);
// The first record with the handle, or null.
OpenStreamRecord* FindStream(uint32_t handle) ZARV_REQUIRES(kRegistryLock);
// Links the record (handle, connection, task and modified filled) at the head of the list unless
// a record of its handle is there: true when linked (the list owns it), false when the caller
// still owns it.
bool PushNewStream(OpenStreamRecord* record) ZARV_REQUIRES(kRegistryLock);
// Unlinks the first record with the handle and returns it (link cleared), or null.
OpenStreamRecord* UnlinkStream(uint32_t handle) ZARV_REQUIRES(kRegistryLock);
// Unlinks every record of the connection in one pass over them: returns them chained through
// their links in the order the list held them (newest first), or null.
OpenStreamRecord* UnlinkConnection(int32_t connection) ZARV_REQUIRES(kRegistryLock);
// Puts a chain of unlinked records back at the head of the list in the chain's order.
void RelinkStreams(OpenStreamRecord* chain) ZARV_REQUIRES(kRegistryLock);
// How many times the index was built from the whole list since the library was loaded: the
// doubts above, never an ordinary change at the head. Read under the lock.
uint64_t IndexBuilds() ZARV_REQUIRES(kRegistryLock);

}  // namespace zarv::nameserv
