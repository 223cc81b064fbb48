// Volume names and mount-point values: the Unicode volume name, the volume object's names and
// DN, the mount-point value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/export.h"
#include "host/types.h"
#include "zarvns.h"  // the exported declarations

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
