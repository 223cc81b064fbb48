// Volume objects: creation with the mount point, deletion, and the verification thread that
// keeps the mount point up to date.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/export.h"
#include "host/types.h"
#include "zarvns.h"  // the exported declarations

namespace zarv::volumes {

// BuildDistName of this server's own object under the name-base read lock.
int ServerDistName(unicode* serverDN);

}  // namespace zarv::volumes
