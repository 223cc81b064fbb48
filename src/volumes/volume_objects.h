// Volume objects: creation with the mount point, deletion, and the verification thread that
// keeps the mount point up to date.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/export.h"
#include "host/types.h"

extern "C" {

// Creates the volume's object beside the server's object, then adds its mount
// point. Returns the first failing status: the host's, ERR_OUT_OF_MEMORY, or
// ERR_BUFFER_TOO_SMALL when the object's name would not fit a DN buffer (no
// object is created then). An object created without its mount point stays.
ZARV_EXPORT int CreateVolumeObject(const char* volumeName, const char* mountPath);

// Removes the volume's object. Returns 0 or the first failing status.
ZARV_EXPORT int DeleteVolumeObject(const char* volumeName);

// Starts a detached thread with a 262144-byte stack that checks the volume
// object's mount point and rewrites it when it differs. Returns 0 once the
// thread exists, ERR_INVALID_REQUEST for a volume name over 255 bytes or a path
// over 4095 bytes, ERR_OUT_OF_MEMORY, or the failing POSIX thread call's error
// number. No thread is started when the result is not 0.
ZARV_EXPORT int ScheduleVerifyVolumeObject(const char* volumeName, const char* mountPath);

}  // extern "C"

// The verification thread's body. Takes ownership of a VerifyVolumeRequest (or
// null) and frees it; always returns null.
ZARV_EXPORT void* VerifyMountPointAttribute(void* request);

namespace zarv::volumes {

// What ScheduleVerifyVolumeObject hands its thread: two zero-terminated narrow strings.
struct VerifyVolumeRequest {
  char volumeName[256];
  char mountPath[4096];
};
static_assert(sizeof(VerifyVolumeRequest) == 4352);
static_assert(offsetof(VerifyVolumeRequest, mountPath) == 256);

// BuildDistName of this server's own object under the name-base read lock.
int ServerDistName(unicode* serverDN);

}  // namespace zarv::volumes
