// An entry's GUID read from the store: as a counted verb reply, or into a caller's 16 bytes.
#pragma once

#include <cstdint>

#include "host/export.h"
#include "host/types.h"

// Builds the GUID reply of an entry: a 20-byte heap buffer holding a 32-bit
// count and the GUID bytes; *replyLength becomes the bytes written. On failure
// *reply is null and *replyLength untouched. Takes the name-base read lock.
ZARV_EXPORT int PutGUID(uint32_t entryID, int* replyLength, char** reply);
// Copies the entry's 16-byte GUID into guid. A stored value of any other size
// is refused (ERR_BUFFER_TOO_SMALL when longer, ERR_VALUE_DATA_MISSING when
// shorter); on failure guid is not
// touched. Takes the name-base read lock.
ZARV_EXPORT int GetLocalGUID(uint32_t entryID, unsigned char* guid);

namespace zarv {

// Whether a verb's payload is one GUID (verbs 0 and 5, and the tree-wide look-ups).
inline bool IsGuidPayload(int length) {
  return length == static_cast<int>(kGuidBytes);
}

}  // namespace zarv
