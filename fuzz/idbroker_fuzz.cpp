// Fuzz target of zarv_idbroker_handler: arbitrary messages against a seeded directory.
//
// The input is the whole message, handed over in a block of exactly its size.
// After every request: a failure leaves no reply (unless only the scope's end
// failed, which the simulated host here never does), a reply's length is
// positive, and every scope, lock, context and handle is balanced.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "host/types.h"
#include "idbroker/dispatcher.h"
#include "tools/zarvns_host/plugin/request.h"

namespace {

// A small tree: users with GUIDs and UIDs, a group, a remote-only entry, and
// management and equivalence facts, so that every verb has something to find.
void Seed() {
  simhost::Reset();
  uint32_t org = simhost::OrganisationEntry();
  uint32_t u1 = simhost::AddEntry({.parent = org,
                                   .rdn = "CN=u1",
                                   .objectClass = "inetOrgPerson",
                                   .guid = simhost::MakeGuid(1),
                                   .uid = 500});
  uint32_t u2 = simhost::AddEntry({.parent = org,
                                   .rdn = "CN=u2",
                                   .objectClass = "inetOrgPerson",
                                   .guid = simhost::MakeGuid(17),
                                   .uid = 0});
  uint32_t g1 = simhost::AddEntry({.parent = org,
                                   .rdn = "CN=g1",
                                   .objectClass = "groupOfNames",
                                   .guid = simhost::MakeGuid(33)});
  simhost::AddEntry({.parent = org,
                     .rdn = "CN=remote",
                     .objectClass = "inetOrgPerson",
                     .guid = simhost::MakeGuid(49),
                     .remoteOnly = true});
  simhost::GrantManagement(u1, simhost::ServerEntry());
  simhost::SetSecurityEquivalence(u1, {u1, g1});
  simhost::SetSecurityEquivalence(u2, {u2, g1, simhost::ServerEntry()});
  simhost::MapUidTo(600, simhost::ServerEntry());
  zarvfuzz::QuietHost();
}

// The reply's layout for the verb that gave it.
void CheckReplyShape(const std::vector<char>& message, const char* reply, int length) {
  const auto n = static_cast<size_t>(length);
  switch (zarv::rpc::ReadHeader(static_cast<int>(message.size()), message.data()).verb) {
    case kBroxGuidToDN:
    case kBroxLocalTree:  // a Unicode string, its terminator the last unit and the first zero
      FUZZ_CHECK(zhost::ReadNameReply(reply, n));
      break;
    case kBroxDNToGuid:
    case kBroxUIDToGuid:
      FUZZ_CHECK(zhost::ReadGuidReply(reply, n));
      break;
    case kBroxGuidToMgtLevel:  // a level from 0 to 3
      FUZZ_CHECK(zhost::ReadWordReply(reply, n).value_or(4) <= 3);
      break;
    case kBroxDNToSEV:
      FUZZ_CHECK(zhost::ReadSevReply(reply, n));
      break;
    case kBroxGuidToUID:  // a non-zero UID
      FUZZ_CHECK(zhost::ReadWordReply(reply, n).value_or(0) != 0);
      break;
    default:
      FUZZ_CHECK(!"a reply for a verb that does not exist");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Seed();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::vector<char> message(data, data + size);
  int replyLength = -1;
  char* reply = reinterpret_cast<char*>(&replyLength);
  int status = zarv_idbroker_handler(static_cast<int>(size), size ? message.data() : nullptr,
                                     &replyLength, &reply);
  if (status != 0) {
    FUZZ_CHECK(reply == nullptr && replyLength == 0);
  } else if (reply != nullptr) {
    FUZZ_CHECK(replyLength > 0);
    // The whole reply is readable: a short allocation shows here.
    volatile char sink = 0;
    for (int i = 0; i < replyLength; ++i) sink = sink ^ reply[i];
    CheckReplyShape(message, reply, replyLength);
  } else {
    FUZZ_CHECK(replyLength == 0);
  }
  std::free(reply);
  zarvfuzz::CheckBalanced();
  return 0;
}
