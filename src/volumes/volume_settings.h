// Per-volume settings "key=value": read, delete and update one setting in the volume object's
// ZarvVolumeConfValues attribute.
#pragma once

#include "host/export.h"

extern "C" {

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
