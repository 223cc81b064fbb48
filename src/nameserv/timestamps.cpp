// Directory timestamp updates for the file server: a closed stream attribute's value and its
// entry, and the reference time of a local entry.
#include "host/host.h"
#include "nameserv/guards.h"
#include "nameserv/nameserv.h"

namespace {

using zarv::nameserv::HostScope;
using zarv::nameserv::NameBaseWriteLock;

constexpr int kScopeMode = 1;

}  // namespace

extern "C" {

void UpdateLocalIDReferenceTimestamp(uint32_t localID) {
  constexpr char kWho[] = "UpdateLocalIDReferenceTimestamp";
  HostScope scope(kScopeMode);
  if (!scope.Started()) {
    ZarvServLog::debug("%s: error %d DSAClientStart", kWho, scope.StartStatus());
    return;
  }
  int status;
  {
    NameBaseWriteLock lock;
    status = UpdateXRefTime(localID);
    ZarvServLog::debug("%s: localID=0x%08x error %d", kWho, localID, status);
  }
  scope.End(status);
}

}  // extern "C"
