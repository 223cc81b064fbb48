// The UID report queue: a FIFO list of heap elements under a host mutex, and its life cycle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/export.h"
#include "host/thread_annotations.h"
#include "host/types.h"

namespace zarv::uidevents {
// MirkQueueMutex as the thread-safety analysis knows it.
inline constexpr LockName kQueueLock{};
}  // namespace zarv::uidevents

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
