// The user-management request entry, its verb table and the UID report verb.
#include <cstring>

#include "host/host.h"
#include "rpc/request.h"
#include "zarvns.h"

extern "C" {
// Indexed by verb: the catalogue's list in its order.
#define ZARV_VERB_HANDLER(constant, number, handler) &handler,
RpcVerbHandler MirkRPCs[kMirkVerbCount] = {ZARV_MIRK_VERBS(ZARV_VERB_HANDLER)};
#undef ZARV_VERB_HANDLER
}

namespace {

constexpr char kHandler[] = "zarv_mirk_rpc";
constexpr char kReport[] = "MirkReportUIDEvent";

// The DN's text when its counted bytes hold a zero byte within the first
// kQueueDNBytes; null otherwise. Nothing past the counted bytes is read.
const char* TerminatedDN(const char* data, uint64_t count) {
  const uint64_t window = count < kQueueDNBytes ? count : kQueueDNBytes;
  return std::memchr(data, 0, window) != nullptr ? data : nullptr;
}

}  // namespace

extern "C" int mirk_rpc_handler(int messageSize, char* message, int* replyLength, char** reply) {
  *reply = nullptr;
  *replyLength = 0;

  const RpcRequestHeader h = zarv::rpc::ReadHeader(messageSize, message);
  const RpcVerbHandler handler =
      zarv::rpc::AcceptRequest(messageSize, message, h, MirkRPCs, kMirkVerbCount);
  if (handler == nullptr) {
    ZarvServLog::error("%s: bad request message", kHandler);
    return ERR_INVALID_REQUEST;
  }

  ZarvServLog::debug("%s: verb=%d len=%d ver=%d", kHandler, h.verb, h.length, h.version);
  const int status = handler(h.length, zarv::rpc::Payload(message), replyLength, reply);
  if (status != 0) ZarvServLog::debug("%s: verb handler failed rc=%d", kHandler, status);
  return status;
}

int MirkReportUIDEvent(int length, char* payload, int* replyLength, char** reply) {
  int status = ERR_INVALID_REQUEST;
  int32_t rawUid = 0;
  uint64_t count = 0;
  void* data = nullptr;
  const char* dn = nullptr;
  if (payload != nullptr && length >= 0) {
    char* cursor = payload;
    char* const end = payload + length;
    status = GetInt32(&cursor, end, &rawUid);
    if (status == 0) status = GetData(&cursor, end, &count, &data);
    // A DN that is not terminated inside its counted bytes, or that would not
    // fit a queue element, is refused whole: a cut name could name another entry.
    if (status == 0 && (dn = TerminatedDN(static_cast<const char*>(data), count)) == nullptr)
      status = ERR_INVALID_REQUEST;
  }
  if (status != 0) {
    ZarvServLog::error("%s: Bad Request data", kReport);
    return status;
  }
  const uint32_t uid = static_cast<uint32_t>(rawUid);

  uint32_t entryID = 0;
  if (MapUIDToLocalID(uid, &entryID) == 0 && entryID != CTServerID()) {
    ZarvServLog::debug("%s: have already seen object (0x%08x, \"%s\")", kReport, uid, dn);
    return 0;
  }

  ZarvServLog::debug("%s: Mirk reporting object (0x%08x, \"%s\")", kReport, uid, dn);
  status = AddDNToQueue(uid, const_cast<char*>(dn));
  if (status != 0)
    ZarvServLog::error("%s: AddDNToQueue(0x%08x, \"%s\") failed rc=%d", kReport, uid, dn, status);
  DSScheduleBackgroundTask(0, MirkQueueProc, 0);
  return status;
}
