// Volume names and mount-point values: the Unicode volume name, the volume object's names and
// DN, the mount-point value.
#pragma once

#include <cstddef>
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

namespace zarv::volumes {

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

}  // namespace zarv::volumes
