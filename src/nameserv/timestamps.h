// Directory timestamp updates for the file server: a closed stream attribute's value and its
// entry, and the reference time of a local entry. Plain C exports, any thread.
#pragma once

#include <cstdint>

#include "host/export.h"
#include "host/types.h"

extern "C" {

// Their results are only logged.

// Stamps the present value of the entry's stream attribute with a new timestamp for the entry,
// moves the entry's modification time forward to it, and reports the change, all in one
// name-base transaction; after it commits, reports the stream's close with the value's time.
ZARV_EXPORT void UpdateTimestampOnStream(uint32_t entryID, uint32_t attrID);
// Has the host renew the reference time of a local entry.
ZARV_EXPORT void UpdateLocalIDReferenceTimestamp(uint32_t localID);

}  // extern "C"
