// The identity-broker dispatcher: header checks, the DSA client scope and the verb call.
#include "idbroker/dispatcher.h"

#include <atomic>
#include <cstring>

#include "host/host.h"
#include "host/scope.h"
#include "idbroker/verbs.h"

extern "C" {
// Filled at load by constant initialisation, indexed by verb.
RpcVerbHandler BroxRPCs[kBroxVerbCount] = {
    ZarvMapGUIDToDN,  ZarvMapDNToGUID,  ZarvMapGUIDToMgtLevel, ZarvMapDNToSEV,
    ZarvMapUIDToGUID, ZarvMapGUIDToUID, ZarvLocalTree,
};
int32_t idbroker_errs = 0;
int32_t log_idbroker_flag = 0;
}

namespace zarv {

void CountIdbrokerError() {
  std::atomic_ref<int32_t>(idbroker_errs).fetch_add(1);
}

bool IdbrokerLogging() {
  return std::atomic_ref<int32_t>(log_idbroker_flag).load(std::memory_order_relaxed) != 0;
}

}  // namespace zarv

namespace {

constexpr char kWho[] = "zarv_idbroker_handler";

// Reads the header fields that are present; a message shorter than the header
// shows zeros for the fields it does not hold.
RpcRequestHeader ReadHeader(int messageSize, const char* message) {
  RpcRequestHeader header{};
  if (message == nullptr || messageSize <= 0) return header;
  // A whole header is copied with a constant size, which the compiler inlines; only a message
  // shorter than the header needs the call.
  if (static_cast<size_t>(messageSize) >= sizeof header)
    std::memcpy(&header, message, sizeof header);
  else
    std::memcpy(&header, message, static_cast<size_t>(messageSize));
  return header;
}

// The verb's handler for a well-formed message, or null for a malformed one.
RpcVerbHandler Accept(int messageSize, const char* message, const RpcRequestHeader& h) {
  if (message == nullptr || messageSize < kMinRequestBytes) return nullptr;
  if (h.verb < 0 || h.verb >= kBroxVerbCount) return nullptr;
  if (h.length < 0 || h.length > messageSize - static_cast<int>(sizeof(RpcRequestHeader)))
    return nullptr;
  return BroxRPCs[h.verb];
}

}  // namespace

extern "C" int zarv_idbroker_handler(int messageSize, char* message, int* replyLength,
                                     char** reply) {
  *reply = nullptr;
  *replyLength = 0;

  const RpcRequestHeader h = ReadHeader(messageSize, message);
  const RpcVerbHandler handler = Accept(messageSize, message, h);
  if (handler == nullptr) {
    if (zarv::IdbrokerLogging())
      ZarvServLog::error("%s: (verb=%d len=%d ver=%d) rc=ERR_INVALID_REQUEST", kWho, h.verb,
                         h.length, h.version);
    zarv::CountIdbrokerError();
    return ERR_INVALID_REQUEST;
  }

  if (zarv::IdbrokerLogging())
    ZarvServLog::debug("%s: (verb=%d len=%d ver=%d)", kWho, h.verb, h.length, h.version);

  zarv::HostScope scope(1);
  if (!scope.Started()) {
    if (zarv::IdbrokerLogging())
      ZarvServLog::error("%s: (verb=%d len=%d ver=%d) DSAClientStart() failed rc = %d", kWho,
                         h.verb, h.length, h.version, scope.StartStatus());
    zarv::CountIdbrokerError();
    return scope.StartStatus();
  }

  const int status = handler(h.length, message + sizeof(RpcRequestHeader), replyLength, reply);
  if (status != 0) {
    if (zarv::IdbrokerLogging())
      ZarvServLog::error("%s: (verb=%d len=%d ver=%d) handler failed rc = %d", kWho, h.verb,
                         h.length, h.version, status);
    zarv::CountIdbrokerError();
  }
  return scope.End(status);
}
