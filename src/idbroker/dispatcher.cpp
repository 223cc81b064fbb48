// The identity-broker dispatcher: header checks, the DSA client scope and the verb call.
#include "idbroker/dispatcher.h"

#include <atomic>

#include "host/cache_line.h"
#include "host/host.h"
#include "host/scope.h"
#include "zarvns.h"

extern "C" {
// Filled at load by constant initialisation, indexed by verb: the catalogue's list in its order.
#define ZARV_VERB_HANDLER(constant, number, handler) &handler,
RpcVerbHandler BroxRPCs[kBroxVerbCount] = {ZARV_BROX_VERBS(ZARV_VERB_HANDLER)};
#undef ZARV_VERB_HANDLER
int32_t idbroker_errs = 0;
}
// Read by every verb on every thread: alone on its line, away from the counter that failures
// write.
ZARV_EXPORTED_ON_OWN_LINE(int32_t, log_idbroker_flag, 4, 0);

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

}  // namespace

extern "C" int zarv_idbroker_handler(int messageSize, char* message, int* replyLength,
                                     char** reply) {
  *reply = nullptr;
  *replyLength = 0;

  const RpcRequestHeader h = zarv::rpc::ReadHeader(messageSize, message);
  const RpcVerbHandler handler =
      zarv::rpc::AcceptRequest(messageSize, message, h, BroxRPCs, kBroxVerbCount);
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

  const int status = handler(h.length, zarv::rpc::Payload(message), replyLength, reply);
  if (status != 0) {
    if (zarv::IdbrokerLogging())
      ZarvServLog::error("%s: (verb=%d len=%d ver=%d) handler failed rc = %d", kWho, h.verb,
                         h.length, h.version, status);
    zarv::CountIdbrokerError();
  }
  return scope.End(status);
}
