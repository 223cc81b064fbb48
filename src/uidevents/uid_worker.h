// The UID event worker: drains the report queue and re-establishes each named entry's UID mapping.
#pragma once

#include "host/export.h"
#include "host/types.h"

extern "C" {
// The two-unit Unicode string ",".
ZARV_EXPORT extern const unicode UniComma[2];
}

// Worker task: drains the queue inside one DSA client scope, calling
// ProcessUIDEvent for each report. Run by the host as a background task;
// several runs may overlap.
ZARV_EXPORT void MirkQueueProc();

// Finds the entry that the comma-form DN names in the local tree, reads its
// local UID mapping and, when that holds 0 for a non-zero reported UID, has the
// host drop and re-derive it. Returns 0, the failing host call's status, or
// ERR_BUFFER_TOO_SMALL when the DN does not fit the working buffers. Must run
// inside a DSA client scope.
ZARV_EXPORT int ProcessUIDEvent(unsigned int uid, char* dn);
