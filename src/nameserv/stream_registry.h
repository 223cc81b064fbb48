// The open stream registry: which validated streams are open, for which connection and task,
// and whether they were written; closes are reported to the directory. Plain C exports, any
// thread.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "host/export.h"
#include "host/thread_annotations.h"
#include "host/types.h"

namespace zarv::nameserv {
// OpenStreamsMutex as the thread-safety analysis knows it.
inline constexpr LockName kRegistryLock{};
}  // namespace zarv::nameserv

extern "C" {

// One registered stream: validated by the host and not closed yet. Allocated with malloc when
// the stream is registered; owned by the list while linked, and by the operation that unlinked
// it after that, which frees it.
struct OpenStreamRecord {
  OpenStreamRecord* link;  // the next (older) record; null in the last one
  int32_t connection;      // connection and task the stream was validated for
  int32_t task;
  int32_t modified;  // 0 at registration, 1 once written through NameServFIOWrite
  uint32_t handle;   // the host's stream handle, the key: at most one record per handle
};
static_assert(sizeof(OpenStreamRecord) == 24);
static_assert(offsetof(OpenStreamRecord, connection) == 8);
static_assert(offsetof(OpenStreamRecord, handle) == 20);

// The newest record, or null. Read and written, with every field of every linked record, only
// while OpenStreamsMutex is held. The library keeps a private index of the list: a writer outside
// the library may link records at the head and unlink the head record, which the library notices
// at its next call; it must not unlink a record from further inside the list. Records there may
// exchange their handles (or their connections) among themselves, which the library notices where
// it finds a key moved; a record there given a handle or connection that another record keeps, or
// that no record had, is not found by it.
ZARV_EXPORT extern OpenStreamRecord* OpenStreamFiles
    ZARV_LIBRARY_GUARDED_BY(zarv::nameserv::kRegistryLock);
// Guards OpenStreamFiles and the linked records. Statically initialised (an adaptive mutex: it
// locks and unlocks as a default one, neither recursive nor error-checking), never destroyed. The
// library makes no host call while holding it.
ZARV_EXPORT extern pthread_mutex_t OpenStreamsMutex;

// Has the host validate the stream for the connection and task, and registers it if it is not
// registered yet (for any connection). STATUS_STREAM_REFUSED when the host refuses it, else 0 (also
// when no record could be allocated; the stream then stays unregistered).
ZARV_EXPORT int NameServFIOValidate(int connection, int task, uint32_t handle);
// Marks a registered stream as modified, then writes; the mark stays whatever the write returns.
ZARV_EXPORT int NameServFIOWrite(uint32_t handle, uint32_t second, uint64_t third,
                                 const void* data);
ZARV_EXPORT int NameServFIORead(uint32_t handle, uint32_t second, uint64_t third, void* buffer,
                                uint64_t* done);
ZARV_EXPORT int NameServFIOGetSize(uint32_t handle, uint32_t* size);
// Unregisters and closes the stream; a registered one's close is reported to the directory in a
// scope on its recorded connection and task. Returns FIOClose's result.
ZARV_EXPORT int NameServFIOClose(uint32_t handle);
// Unregisters every stream of the connection; each one the host still holds valid is closed and
// its close reported, the others are dropped silently.
ZARV_EXPORT void NameServCheckForOpenStreamFiles(int connection);

}  // extern "C"
