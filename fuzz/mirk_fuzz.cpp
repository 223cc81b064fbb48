// Fuzz target of mirk_rpc_handler: arbitrary report messages, then the worker over what was queued.
//
// The input is the whole message. Worker runs that a report requests are held,
// and the worker is run on this thread after each message, so that every
// queued name also goes through the worker's name handling. After each input:
// the reply is empty, the status is one the entry gives, the queue is drained
// and every scope and context is balanced.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "host/host.h"
#include "zarvns.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  simhost::Reset();
  uint32_t org = simhost::OrganisationEntry();
  uint32_t u1 = simhost::AddEntry({.parent = org,
                                   .rdn = "CN=u1",
                                   .objectClass = "inetOrgPerson",
                                   .guid = simhost::MakeGuid(1),
                                   .uid = 500});
  simhost::AddEntry({.parent = org, .rdn = "CN=u2", .objectClass = "inetOrgPerson"});
  simhost::MapUidTo(500, u1);
  simhost::MapUidTo(600, simhost::ServerEntry());
  simhost::SetLogCapture(false);
  FUZZ_CHECK(InitializeMirkQueue() == 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  simhost::ClearJournal();
  simhost::FailAlways("DSScheduleBackgroundTask", 0);  // held: run below on this thread
  std::vector<char> message(data, data + size);
  int replyLength = -1;
  char* reply = reinterpret_cast<char*>(&replyLength);
  int status = mirk_rpc_handler(static_cast<int>(size), size ? message.data() : nullptr,
                                &replyLength, &reply);
  simhost::ClearFaults();
  FUZZ_CHECK(reply == nullptr && replyLength == 0);
  FUZZ_CHECK(status == 0 || status == ERR_INVALID_REQUEST || status == ERR_OUT_OF_MEMORY);
  // At most the one report, its DN terminated inside the element's field and
  // found within the message.
  size_t queued = 0;
  for (UidQueueElement* e = MirkQueue; e != nullptr; e = e->link) {
    ++queued;
    size_t n = strnlen(e->dn, sizeof e->dn);
    FUZZ_CHECK(n < sizeof e->dn);
    FUZZ_CHECK(std::search(message.begin(), message.end(), e->dn, e->dn + n + 1) != message.end());
  }
  FUZZ_CHECK(queued <= 1);
  FUZZ_CHECK(queued == 0 || status == 0);
  MirkQueueProc();
  FUZZ_CHECK(MirkQueue == nullptr);
  zarvfuzz::CheckBalanced();
  return 0;
}
