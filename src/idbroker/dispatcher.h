// The identity-broker entry point, its verb table, error counter and log switch.
#pragma once

#include "host/export.h"
#include "rpc/request.h"
#include "rpc/verbs.h"
#include "zarvns.h"  // the exported declarations

namespace zarv {
// Adds one to idbroker_errs with a locked read-modify-write.
void CountIdbrokerError();
// Reads log_idbroker_flag for one gated line.
bool IdbrokerLogging();
}  // namespace zarv
