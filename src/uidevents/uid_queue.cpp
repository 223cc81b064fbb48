// The UID report queue: a FIFO list of heap elements under a host mutex, and its life cycle.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "host/cache_line.h"
#include "host/heap_block.h"
#include "host/host.h"
#include "host/host_mutex.h"
#include "zarvns.h"

using zarv::uidevents::kQueueLock;

// Each alone on its line: the handle is read by every report, the head written by every worker.
ZARV_EXPORTED_ON_OWN_LINE(UidQueueElement*, MirkQueue, 8, nullptr);
ZARV_EXPORTED_ON_OWN_LINE(RixMutex, MirkQueueMutex, 8, nullptr);

namespace {

// Where the next element is linked (tail): the link of the last element the library appended, or
// MirkQueue. Private to the library, so that an append costs the same at every depth. Elements
// leave the queue only through the library; still, a head other than the one the library left
// (head) makes the next append walk from the head. Both on a line of their own, which every
// append and removal writes.
struct alignas(zarv::kCacheLine) QueueEnds {
  UidQueueElement** tail;
  UidQueueElement* head;
};
QueueEnds queueEnds ZARV_GUARDED_BY(kQueueLock) = {&MirkQueue, nullptr};

// The handle is read without the lock (see MirkQueueMutex); the load itself is atomic.
RixMutex QueueMutex() {
  return std::atomic_ref<RixMutex>(MirkQueueMutex).load(std::memory_order_acquire);
}

// The link that is null at the end of the queue. The remembered tail is checked against the head,
// and elements appended from outside behind it are walked over.
UidQueueElement** QueueEnd() ZARV_REQUIRES(kQueueLock) {
  UidQueueElement** tail =
      MirkQueue != nullptr && MirkQueue == queueEnds.head ? queueEnds.tail : &MirkQueue;
  while (*tail != nullptr) tail = &(*tail)->link;
  return tail;
}

}  // namespace

int AddDNToQueue(unsigned int uid, char* dn) {
  constexpr char kWho[] = "AddDNToQueue";
  const RixMutex mutex = QueueMutex();
  if (mutex == nullptr) {
    ZarvServLog::error("%s: MirkQueueMutex == NULL", kWho);
    return 0;
  }
  const size_t length = strnlen(dn, kQueueDNBytes);
  if (length > kQueueDNMaxLength) {
    ZarvServLog::error("%s: dn longer than %zu bytes", kWho, kQueueDNMaxLength);
    return ERR_INVALID_REQUEST;
  }
  // Owned until it is linked, so that an exception from the line or from the acquire cannot
  // lose it.
  zarv::HeapBlock<UidQueueElement> element =
      zarv::AllocateBlock<UidQueueElement>(sizeof(UidQueueElement));
  if (element == nullptr) {
    ZarvServLog::error("%s: malloc failed", kWho);
    return ERR_OUT_OF_MEMORY;
  }
  ZarvServLog::debug("%s: uid=0x%08x dn=\"%s\" element=%p", kWho, uid, dn,
                     static_cast<void*>(element.get()));
  std::memcpy(element->dn, dn, length + 1);
  element->uid = uid;
  element->link = nullptr;

  zarv::HostMutexLock lock(mutex, kQueueLock);
  if (lock.Status() != 0) {
    // Not held: the queue is left alone and the element goes.
    ZarvServLog::error("%s: Rix_MutexAcquire failed rc=%d", kWho, lock.Status());
    return lock.Status();
  }
  UidQueueElement* const linked = element.release();
  *QueueEnd() = linked;
  queueEnds.tail = &linked->link;
  queueEnds.head = MirkQueue;
  return 0;
}

int RemoveDNFromQueue(unsigned int* uid, char* dn) {
  constexpr char kWho[] = "RemoveDNFromQueue";
  const RixMutex mutex = QueueMutex();
  if (mutex == nullptr) return STATUS_QUEUE_EMPTY;

  // Both lines are host calls made while the mutex is held; the guard releases it also when one
  // of them throws.
  zarv::HostMutexLock lock(mutex, kQueueLock);
  if (lock.Status() != 0) {
    // Not held: nothing is taken; the reports wait for the next take.
    ZarvServLog::error("%s: Rix_MutexAcquire failed rc=%d", kWho, lock.Status());
    return lock.Status();
  }
  ZarvServLog::debug("%s: start  MirkQueue = %p", kWho, static_cast<void*>(MirkQueue));
  UidQueueElement* const element = MirkQueue;
  if (element == nullptr) {
    ZarvServLog::error("%s: MirkQueue empty", kWho);
    return STATUS_QUEUE_EMPTY;
  }
  // Copied out, logged and freed under the lock, so that one caller alone gets it. It is unlinked
  // before the line, so that an exception from the line cannot leave a freed element queued.
  *uid = element->uid;
  std::memcpy(dn, element->dn, strnlen(element->dn, kQueueDNMaxLength) + 1);
  MirkQueue = element->link;
  // The remembered tail goes with its element (elements appended from outside may follow it).
  if (queueEnds.tail == &element->link) queueEnds.tail = &MirkQueue;
  queueEnds.head = MirkQueue;
  const zarv::HeapBlock<UidQueueElement> taken(element);
  ZarvServLog::debug("%s: element=%p uid=0x%08x dn=\"%s\"", kWho, static_cast<void*>(element),
                     element->uid, element->dn);
  return 0;
}

extern "C" int InitializeMirkQueue(void) {
  if (QueueMutex() != nullptr) return 0;
  return Rix_MutexCreate("Mirk queue", &MirkQueueMutex);
}

extern "C" void CleanupMirkQueue(void) {
  const RixMutex mutex = QueueMutex();
  if (mutex == nullptr) return;
  zarv::HostMutexLock lock(mutex, kQueueLock);
  if (lock.Status() != 0) {
    // Not held: the queue and its mutex stay as they are, for a later cleanup.
    ZarvServLog::error("%s: Rix_MutexAcquire failed rc=%d", "CleanupMirkQueue", lock.Status());
    return;
  }
  while (MirkQueue != nullptr) {
    UidQueueElement* const element = MirkQueue;
    MirkQueue = element->link;
    const zarv::HeapBlock<UidQueueElement> freed(element);
  }
  queueEnds.tail = &MirkQueue;
  queueEnds.head = nullptr;
  // The host accepts the destruction of a mutex its caller holds.
  lock.DestroyHeld(&MirkQueueMutex);
  std::atomic_ref<RixMutex>(MirkQueueMutex).store(nullptr, std::memory_order_release);
}
