// The volume functions the file server calls: names, mount-point values, volume objects, settings.
#pragma once

#include <cstdint>

#include "host/export.h"
#include "host/types.h"

extern "C" {

// "_" as a Unicode string: the separator between the server's name and a volume's.
ZARV_EXPORT extern unicode UniUnderscore[2];

// Builds a volume's mount-point value: the label of the file system under
// mountPath directly followed by the path, in one heap Unicode string that the
// caller frees. *value is null first and stays null on failure. Returns 0,
// ERR_OUT_OF_MEMORY or UniFromLocal's status. A path statfs cannot examine gets
// the label "Unknown".
ZARV_EXPORT int BuildMountPointValue(const char* mountPath, unicode** value);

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

// Per-volume settings "key=value" in the volume object's ZarvVolumeConfValues.
// The object is found through the storage service's record of the volume.
// Volumes whose names begin with "_ADMIN" (any case) are refused with
// STATUS_SETTING_REFUSED.
//
// Reads the value of the first setting of key into value (at least 513 bytes;
// empty when not found). Returns 0 also when the key is not found,
// STATUS_UNKNOWN_VOLUME when the storage service does not know the volume,
// otherwise the failing status.
ZARV_EXPORT int readZarvVolumeConfValues(const char* volumeName, const char* key, char* value);
// Removes the first setting of key. Returns 0 also when there is none,
// STATUS_SETTING_REFUSED when the read before it failed, STATUS_UNKNOWN_VOLUME
// or the failing status of the removal's own steps.
ZARV_EXPORT int deleteZarvVolumeConfValues(const char* volumeName, const char* key);
// Replaces the first setting of key by key=value (at most 512 bytes, else
// STATUS_SETTING_REFUSED). The removal and the addition are two modifications;
// when the addition fails the removed setting is put back. Returns 0,
// STATUS_SETTING_REFUSED when the removal failed, or the status of the
// addition's steps.
ZARV_EXPORT int updateZarvVolumeConfValues(const char* volumeName, const char* key,
                                           const char* value);

}  // extern "C"

// The volume's name upper-cased in Unicode, in a heap block of 2 * (n + 1)
// bytes that the caller frees. *uniVolume is null first and null again on
// failure. Returns 0, ERR_OUT_OF_MEMORY or UniFromLocal's status.
ZARV_EXPORT int LocalVolumeToUniVolume(char* volumeName, unicode** uniVolume);

// The volume object's DN: "." + the server's leftmost name + "_" + the Unicode
// volume name + the server's container, into the caller's DN buffer (514
// bytes), which is written only on success. Returns 0, the status of
// LocalVolumeToUniVolume or SplitDN, or ERR_BUFFER_TOO_SMALL.
ZARV_EXPORT int VolumeNameToDN(char* volumeName, unicode* serverDN, unicode* volumeDN);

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

// The volume object's names from the server's leftmost name and container: its
// relative name, leftmost + "_" + the Unicode volume name, into relativeName
// (may be null), and its DN, "." + the relative name + container, into dn (both
// DN buffers). Written only when the DN fits a DN buffer; returns 0 or
// ERR_BUFFER_TOO_SMALL.
int VolumeObjectNames(const unicode* leftmost, const unicode* uniVolume, const unicode* container,
                      unicode* relativeName, unicode* dn);

// The DN of the volume object beside the server's object: SplitDN of serverDN,
// then VolumeObjectNames. Returns 0, SplitDN's status or ERR_BUFFER_TOO_SMALL;
// dn is written only on success.
int ServerVolumeDN(const unicode* serverDN, const unicode* uniVolume, unicode* dn);

// BuildDistName of this server's own object under the name-base read lock.
int ServerDistName(unicode* serverDN);

}  // namespace zarv::volumes
