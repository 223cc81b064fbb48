// The open stream registry: which validated streams are open, for which connection and task,
// and whether they were written; closes are reported to the directory.
#include <atomic>
#include <cstdlib>
#include <memory>

#include "host/cache_line.h"
#include "host/heap_block.h"
#include "host/host.h"
#include "host/scope.h"
#include "nameserv/stream_index.h"
#include "zarvns.h"

using zarv::nameserv::kRegistryLock;

// The list's head and its mutex, each alone on its line: every call of every file-server thread
// takes the one and reads the other, and no other object's writes may take the lines from them.
ZARV_EXPORTED_ON_OWN_LINE(OpenStreamRecord*, OpenStreamFiles, 8, nullptr);
// An adaptive mutex: the same type and the same lock and unlock as a default one for the host,
// but a thread that finds it held spins briefly before it sleeps, which the registry's short
// holds make worth it when many threads call at once.
ZARV_EXPORTED_ON_OWN_LINE(pthread_mutex_t, OpenStreamsMutex, 40,
                          PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP);

namespace {

// Holds OpenStreamsMutex for one block. No host call may be made inside that block.
class ZARV_SCOPED_CAPABILITY RegistryLock {
 public:
  RegistryLock() ZARV_ACQUIRE(kRegistryLock) { pthread_mutex_lock(&OpenStreamsMutex); }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;
  ~RegistryLock() ZARV_RELEASE() { pthread_mutex_unlock(&OpenStreamsMutex); }
};

// An unlinked record: owned by the operation that unlinked it.
using Unlinked = zarv::HeapBlock<OpenStreamRecord>;

// One record made for a validation whose stream turned out registered, kept for the next
// validation of a new stream: so a validation of a registered stream, once one is kept, allocates
// nothing, and no record is ever allocated under the lock. Alone on its line, which every
// validation reads before the lock.
class alignas(zarv::kCacheLine) SpareRecord {
 public:
  // Whether one is kept: a hint read without the lock (another thread may take it meanwhile).
  bool Kept() const { return kept_.load(std::memory_order_relaxed); }
  // The kept record, now the caller's, or null.
  OpenStreamRecord* Take() ZARV_REQUIRES(kRegistryLock) {
    OpenStreamRecord* r = record_;
    if (r != nullptr) {
      record_ = nullptr;
      kept_.store(false, std::memory_order_relaxed);
    }
    return r;
  }
  // Keeps the record when none is kept; otherwise it stays the caller's.
  void Keep(Unlinked& r) ZARV_REQUIRES(kRegistryLock) {
    if (record_ != nullptr) return;
    record_ = r.release();
    kept_.store(true, std::memory_order_relaxed);
  }

 private:
  OpenStreamRecord* record_ ZARV_GUARDED_BY(kRegistryLock) = nullptr;
  std::atomic<bool> kept_{false};
};

SpareRecord gSpare;

// Records unlinked together and not handled yet, chained through their links. Whatever is still
// pending at destruction (a host exception passing through) goes back into the registry in the
// same order, as registered as before the call.
class PendingRecords {
 public:
  explicit PendingRecords(OpenStreamRecord* chain) : chain_(chain) {}
  PendingRecords(const PendingRecords&) = delete;
  PendingRecords& operator=(const PendingRecords&) = delete;
  ~PendingRecords() {
    if (chain_ == nullptr) return;
    RegistryLock lock;
    zarv::nameserv::RelinkStreams(chain_);
  }
  // The next record, now owned by the caller; null when none is left.
  Unlinked Take() {
    OpenStreamRecord* r = chain_;
    if (r != nullptr) {
      chain_ = r->link;
      r->link = nullptr;
    }
    return Unlinked(r);
  }

 private:
  OpenStreamRecord* chain_;
};

// Tells the directory that the stream is closed, in a scope on its recorded connection and task;
// not reported when that scope cannot be opened. Called without the lock.
void ReportClose(const OpenStreamRecord& r) {
  zarv::ClientScope scope(1, r.connection, r.task);
  if (!scope.Started()) return;
  CloseStream(r.connection, r.task, r.handle, r.modified);
  scope.End(0);
}

}  // namespace

extern "C" {

int NameServFIOValidate(int connection, int task, uint32_t handle) {
  zarv::nameserv::PrefetchStream(handle);
  if (FIOValidate(connection, task, handle) != 0) return STATUS_STREAM_REFUSED;
  // The record is made before the lock (or the spare one taken under it), so that the
  // allocator's memory is not touched while other threads wait. When the handle turned out
  // registered (by another thread since the host validated it, or before), the record is kept
  // spare, or freed after the lock. Without memory nothing is registered.
  Unlinked fresh;
  for (;;) {
    if (!fresh && !gSpare.Kept()) {
      fresh = zarv::AllocateBlock<OpenStreamRecord>(sizeof(OpenStreamRecord));
      if (!fresh) return 0;
    }
    RegistryLock lock;
    if (!fresh) {
      // A registered stream needs no record, and the spare stays where it is.
      if (zarv::nameserv::FindStream(handle) != nullptr) return 0;
      fresh.reset(gSpare.Take());
      if (!fresh) continue;  // another thread took the spare meanwhile: one is made
    }
    *fresh = OpenStreamRecord{nullptr, connection, task, 0, handle};
    if (zarv::nameserv::PushNewStream(fresh.get()))
      fresh.release();
    else
      gSpare.Keep(fresh);
    return 0;
  }
}

int NameServFIOWrite(uint32_t handle, uint32_t second, uint64_t third, const void* data) {
  zarv::nameserv::PrefetchStream(handle);
  {
    RegistryLock lock;
    // Stored only when it changes: a record written again stays on the line's other readers.
    if (OpenStreamRecord* r = zarv::nameserv::FindStream(handle); r != nullptr && r->modified == 0)
      r->modified = 1;
  }
  return FIOWrite(handle, second, third, data);
}

int NameServFIORead(uint32_t handle, uint32_t second, uint64_t third, void* buffer,
                    uint64_t* done) {
  return FIORead(handle, second, third, buffer, done);
}

int NameServFIOGetSize(uint32_t handle, uint32_t* size) {
  return FIOGetSize(handle, size);
}

int NameServFIOClose(uint32_t handle) {
  Unlinked record;
  zarv::nameserv::PrefetchStream(handle);
  {
    RegistryLock lock;
    record.reset(zarv::nameserv::UnlinkStream(handle));
  }
  int status = FIOClose(handle);
  if (record) ReportClose(*record);
  return status;
}

void NameServCheckForOpenStreamFiles(int connection) {
  // Every record of the connection is unlinked in one pass under the lock, then each is handled
  // without it.
  PendingRecords pending = [connection] {
    RegistryLock lock;
    return PendingRecords(zarv::nameserv::UnlinkConnection(connection));
  }();
  while (Unlinked record = pending.Take()) {
    // A stream the host no longer holds valid is dropped without a report; FIOClose's result
    // does not matter, the close is reported either way.
    if (FIOValidate(record->connection, record->task, record->handle) == 0) {
      FIOClose(record->handle);
      ReportClose(*record);
    }
  }
}

}  // extern "C"
