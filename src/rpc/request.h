// Request messages of the identity-broker and user-management handlers: the header, the verb
// signature and the one check of a message against a verb table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

namespace zarv::rpc {

// The header fields the message holds; a message shorter than the header (or null) shows zeros
// for the fields it does not hold. Reads no byte past messageSize.
inline RpcRequestHeader ReadHeader(int messageSize, const char* message) {
  RpcRequestHeader header{};
  if (message == nullptr || messageSize <= 0) return header;
  // A whole header is copied with a constant size, which the compiler inlines; only a message
  // shorter than the header needs the call, and it takes the fields whose four bytes are all
  // there (the others stay 0).
  if (static_cast<size_t>(messageSize) >= sizeof header)
    std::memcpy(&header, message, sizeof header);
  else
    std::memcpy(&header, message, static_cast<size_t>(messageSize) / 4 * 4);
  return header;
}

// The handler of a well-formed message, or null for a malformed one: a message of at least
// kMinRequestBytes, a verb from 0 to verbCount - 1 whose table entry is set, and a declared
// length from 0 to what the message holds after its header. h is ReadHeader's result.
inline RpcVerbHandler AcceptRequest(int messageSize, const char* message, const RpcRequestHeader& h,
                                    const RpcVerbHandler* table, int verbCount) {
  if (message == nullptr || messageSize < kMinRequestBytes) return nullptr;
  if (h.verb < 0 || h.verb >= verbCount) return nullptr;
  if (h.length < 0 || h.length > messageSize - static_cast<int>(sizeof(RpcRequestHeader)))
    return nullptr;
  return table[h.verb];
}

// The payload of an accepted message: the bytes after its header.
inline char* Payload(char* message) {
  return message + sizeof(RpcRequestHeader);
}

}  // namespace zarv::rpc
