// The UID report queue: a FIFO list of heap elements under a host mutex, and its life cycle.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "uidevents/uidevents.h"

extern "C" {
UidQueueElement* MirkQueue = nullptr;
RixMutex MirkQueueMutex = nullptr;
}

namespace {

// The handle is read without the lock (see MirkQueueMutex); the load itself is atomic.
RixMutex QueueMutex() {
  return std::atomic_ref<RixMutex>(MirkQueueMutex).load(std::memory_order_acquire);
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
  auto* element = static_cast<UidQueueElement*>(std::malloc(sizeof(UidQueueElement)));
  if (element == nullptr) {
    ZarvServLog::error("%s: malloc failed", kWho);
    return ERR_OUT_OF_MEMORY;
  }
  ZarvServLog::debug("%s: uid=0x%08x dn=\"%s\" element=%p", kWho, uid, dn,
                     static_cast<void*>(element));
  std::memcpy(element->dn, dn, length + 1);
  element->uid = uid;
  element->link = nullptr;

  Rix_MutexAcquire(mutex);
  UidQueueElement** tail = &MirkQueue;
  while (*tail != nullptr) tail = &(*tail)->link;
  *tail = element;
  Rix_MutexRelease(mutex);
  return 0;
}

int RemoveDNFromQueue(unsigned int* uid, char* dn) {
  constexpr char kWho[] = "RemoveDNFromQueue";
  const RixMutex mutex = QueueMutex();
  if (mutex == nullptr) return -1;

  Rix_MutexAcquire(mutex);
  ZarvServLog::debug("%s: start  MirkQueue = %p", kWho, static_cast<void*>(MirkQueue));
  UidQueueElement* const element = MirkQueue;
  if (element == nullptr) {
    ZarvServLog::error("%s: MirkQueue empty", kWho);
    Rix_MutexRelease(mutex);
    return -1;
  }
  // Copied out, logged and freed under the lock, so that one caller alone gets it.
  *uid = element->uid;
  std::memcpy(dn, element->dn, strnlen(element->dn, kQueueDNMaxLength) + 1);
  MirkQueue = element->link;
  ZarvServLog::debug("%s: element=%p uid=0x%08x dn=\"%s\"", kWho, static_cast<void*>(element),
                     element->uid, element->dn);
  std::free(element);
  Rix_MutexRelease(mutex);
  return 0;
}

extern "C" int InitializeMirkQueue(void) {
  if (QueueMutex() != nullptr) return 0;
  return Rix_MutexCreate("Mirk queue", &MirkQueueMutex);
}

extern "C" void CleanupMirkQueue(void) {
  const RixMutex mutex = QueueMutex();
  if (mutex == nullptr) return;
  Rix_MutexAcquire(mutex);
  while (MirkQueue != nullptr) {
    UidQueueElement* const element = MirkQueue;
    MirkQueue = element->link;
    std::free(element);
  }
  // The host accepts the destruction of a mutex its caller holds.
  Rix_MutexDestroy(&MirkQueueMutex);
  std::atomic_ref<RixMutex>(MirkQueueMutex).store(nullptr, std::memory_order_release);
}
