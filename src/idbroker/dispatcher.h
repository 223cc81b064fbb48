// The identity-broker entry point, its verb table, error counter and log switch.
#pragma once

#include "host/export.h"
#include "rpc/request.h"
#include "rpc/verbs.h"

extern "C" {
// Checks the header, opens a DSA client scope (mode 1, the host's own
// connection and task), runs BroxRPCs[verb] and returns DSAClientEnd's result.
// Both outputs must be valid; they are cleared first. A non-null reply belongs
// to the caller whatever the status.
ZARV_EXPORT int zarv_idbroker_handler(int messageSize, char* message, int* replyLength,
                                      char** reply);

// Verb table, writable, indexed by verb; a null entry is refused as malformed.
ZARV_EXPORT extern RpcVerbHandler BroxRPCs[kBroxVerbCount];

// Failures counted by the dispatcher and verb 5. Incremented atomically only;
// read from outside.
ZARV_EXPORT extern int32_t idbroker_errs;

// Non-zero enables the gated identity-broker lines. Set from outside; read
// afresh at each line.
ZARV_EXPORT extern int32_t log_idbroker_flag;
}

namespace zarv {
// Adds one to idbroker_errs with a locked read-modify-write.
void CountIdbrokerError();
// Reads log_idbroker_flag for one gated line.
bool IdbrokerLogging();
}  // namespace zarv
