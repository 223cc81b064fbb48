// Request header and verb signature shared by the identity-broker and user-management handlers.
#pragma once

#include <cstdint>

// The first 12 bytes of every request message, native byte order.
struct RpcRequestHeader {
  int32_t verb;     // index into the verb table
  int32_t version;  // the requester's version; logged, never examined
  int32_t length;   // payload length as the sender declares it
};
static_assert(sizeof(RpcRequestHeader) == 12);

// A message must hold the header and at least four payload bytes.
constexpr int32_t kMinRequestBytes = 16;

// A verb: (payload length, payload, reply length out, reply out) -> status.
// On entry the caller has set *reply to null and *replyLength to 0. On success
// the verb may store a malloc'ed buffer and its size; the caller then owns it
// and releases it with free. On failure the verb leaves *reply null.
typedef int (*RpcVerbHandler)(int length, char* payload, int* replyLength, char** reply);
