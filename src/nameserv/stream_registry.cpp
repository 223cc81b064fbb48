// The open stream registry: which validated streams are open, for which connection and task,
// and whether they were written; closes are reported to the directory.
#include <cstdlib>
#include <memory>

#include "host/host.h"
#include "nameserv/guards.h"
#include "nameserv/nameserv.h"

extern "C" {
OpenStreamRecord* OpenStreamFiles = nullptr;
pthread_mutex_t OpenStreamsMutex = PTHREAD_MUTEX_INITIALIZER;
}

namespace {

// Holds OpenStreamsMutex for one block. No host call may be made inside that block.
class RegistryLock {
 public:
  RegistryLock() { pthread_mutex_lock(&OpenStreamsMutex); }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;
  ~RegistryLock() { pthread_mutex_unlock(&OpenStreamsMutex); }
};

struct FreeRecord {
  void operator()(OpenStreamRecord* r) const { std::free(r); }
};
// An unlinked record: owned by the operation that unlinked it.
using Unlinked = std::unique_ptr<OpenStreamRecord, FreeRecord>;

// The first record with the handle, or null. The caller holds the lock.
OpenStreamRecord* FindHandle(uint32_t handle) {
  for (OpenStreamRecord* r = OpenStreamFiles; r != nullptr; r = r->link)
    if (r->handle == handle) return r;
  return nullptr;
}

// Unlinks the first record that matches. The caller holds the lock.
template <typename Match>
Unlinked UnlinkFirst(Match match) {
  for (OpenStreamRecord** at = &OpenStreamFiles; *at != nullptr; at = &(*at)->link) {
    if (match(**at)) {
      OpenStreamRecord* r = *at;
      *at = r->link;
      r->link = nullptr;
      return Unlinked(r);
    }
  }
  return nullptr;
}

// Tells the directory that the stream is closed, in a scope on its recorded connection and task;
// not reported when that scope cannot be opened. Called without the lock.
void ReportClose(const OpenStreamRecord& r) {
  zarv::nameserv::ClientScope scope(1, r.connection, r.task);
  if (!scope.Started()) return;
  CloseStream(r.connection, r.task, r.handle, r.modified);
  scope.End(0);
}

}  // namespace

extern "C" {

int NameServFIOValidate(int connection, int task, uint32_t handle) {
  constexpr int kStreamRefused = 136;
  if (FIOValidate(connection, task, handle) != 0) return kStreamRefused;
  RegistryLock lock;
  // Another thread may have registered the handle since the host validated it.
  if (FindHandle(handle) == nullptr) {
    auto* r = static_cast<OpenStreamRecord*>(std::malloc(sizeof(OpenStreamRecord)));
    if (r != nullptr) {
      *r = OpenStreamRecord{OpenStreamFiles, connection, task, 0, handle};
      OpenStreamFiles = r;
    }
  }
  return 0;
}

int NameServFIOWrite(uint32_t handle, uint32_t second, uint64_t third, const void* data) {
  {
    RegistryLock lock;
    if (OpenStreamRecord* r = FindHandle(handle)) r->modified = 1;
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
  {
    RegistryLock lock;
    record = UnlinkFirst([handle](const OpenStreamRecord& r) { return r.handle == handle; });
  }
  int status = FIOClose(handle);
  if (record) ReportClose(*record);
  return status;
}

void NameServCheckForOpenStreamFiles(int connection) {
  // One record a pass: each is unlinked under the lock and handled without it.
  for (;;) {
    Unlinked record;
    {
      RegistryLock lock;
      record = UnlinkFirst(
          [connection](const OpenStreamRecord& r) { return r.connection == connection; });
    }
    if (!record) return;
    // A stream the host no longer holds valid is dropped without a report.
    if (FIOValidate(record->connection, record->task, record->handle) == 0) {
      FIOClose(record->handle);
      ReportClose(*record);
    }
  }
}

}  // extern "C"
