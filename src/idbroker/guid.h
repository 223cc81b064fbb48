// An entry's GUID read from the store: as a counted verb reply, or into a caller's 16 bytes.
#pragma once

#include <cstdint>

#include "host/export.h"
#include "host/types.h"
#include "zarvns.h"  // the exported declarations

namespace zarv {

// Whether a verb's payload is one GUID (verbs 0 and 5, and the tree-wide look-ups).
inline bool IsGuidPayload(int length) {
  return length == static_cast<int>(kGuidBytes);
}

}  // namespace zarv
