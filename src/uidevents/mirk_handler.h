// The user-management service's request entry, its verb table and the UID report verb.
#pragma once

#include "host/export.h"
#include "rpc/request.h"
#include "rpc/verbs.h"

extern "C" {
// The user-management service's request entry. Clears both outputs (which must
// be valid pointers), checks the header (at least 16 bytes, verb 0, a table
// entry, length within the message) and returns MirkRPCs[verb]'s status
// unchanged, or ERR_INVALID_REQUEST for a malformed message. The reply is
// always empty. Runs without a DSA client scope; any thread.
ZARV_EXPORT int mirk_rpc_handler(int messageSize, char* message, int* replyLength, char** reply);

// Verb table, writable, indexed by verb: 0 = MirkReportUIDEvent.
ZARV_EXPORT extern RpcVerbHandler MirkRPCs[kMirkVerbCount];
}

// The report verb: reads a UID and a counted DN, queues the report unless the
// host already maps the UID to an entry other than the server's own, and then
// requests a worker run. Refuses a DN without a zero byte inside its counted
// bytes, or longer than 513 bytes, with ERR_INVALID_REQUEST. Never touches the
// reply outputs. Returns 0, ERR_INVALID_REQUEST or AddDNToQueue's status.
ZARV_EXPORT int MirkReportUIDEvent(int length, char* payload, int* replyLength, char** reply);
