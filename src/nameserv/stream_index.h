// The open stream registry's list operations, kept in constant time by a private index.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zarvns.h"

namespace zarv::nameserv {

// Each operation works on OpenStreamFiles, which stays the truth: records linked newest first,
// fields as registered. A private index (handle to the link that points at the record, connection
// to its records) makes each one cost the same whatever the number of records. The index is
// checked on use: a head changed from outside, or a record not where the index says, makes the
// operation rebuild it or walk the list instead. When the index cannot grow, the operation walks
// the list and does exactly what it would have done; nothing is lost, duplicated or left behind.
// No host call is made. The caller holds OpenStreamsMutex.

// Starts loading what a look-up of the handle reads first into the cache; called without the lock,
// before the host call that precedes the look-up, so that the two overlap.
void PrefetchStream(uint32_t handle);
// The first record with the handle, or null.
OpenStreamRecord* FindStream(uint32_t handle) ZARV_REQUIRES(kRegistryLock);
// Links the record (handle, connection and task filled) at the head of the list.
void PushStream(OpenStreamRecord* record) ZARV_REQUIRES(kRegistryLock);
// Unlinks the first record with the handle and returns it (link cleared), or null.
OpenStreamRecord* UnlinkStream(uint32_t handle) ZARV_REQUIRES(kRegistryLock);
// Unlinks every record of the connection in one pass over them: returns them chained through
// their links in the order the list held them (newest first), or null.
OpenStreamRecord* UnlinkConnection(int32_t connection) ZARV_REQUIRES(kRegistryLock);
// Puts a chain of unlinked records back at the head of the list in the chain's order.
void RelinkStreams(OpenStreamRecord* chain) ZARV_REQUIRES(kRegistryLock);

}  // namespace zarv::nameserv
