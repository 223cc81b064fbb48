// Fuzz target of zarvns-host's decoders of what a followed server sends: the sync state control,
// the sync done control and the sync info message (liblber underneath), and the cookie and CSN
// readers.
//
// The input's first byte picks the decoder, the rest is the value as the server sent it. Each
// decoder either gives a reading or refuses with a reason, never both and never neither.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "sync/cookie.h"
#include "sync/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  berval value{bytes.size(), bytes.empty() ? nullptr : bytes.data()};
  std::string error;
  switch (data[0] % 4) {
    case 0: {
      auto state = zhost::DecodeSyncState(value, &error);
      FUZZ_CHECK(state.has_value() == error.empty());
      break;
    }
    case 1: {
      auto done = zhost::DecodeSyncDone(value, &error);
      FUZZ_CHECK(done.has_value() == error.empty());
      break;
    }
    case 2: {
      auto info = zhost::DecodeSyncInfo(value, &error);
      FUZZ_CHECK(info.has_value() == error.empty());
      if (info && info->kind != zhost::SyncInfo::Kind::kIdSet) FUZZ_CHECK(info->uuids.empty());
      break;
    }
    default:
      // A cookie: every CSN it gives is read for its time and server ID as the follower does.
      for (const auto& [sid, csn] : zhost::CookieCsns(bytes)) {
        (void)zhost::CsnTime(csn);
        (void)zhost::CsnSid(csn);
      }
      (void)zhost::Covers({{"001", bytes}}, {bytes});
      break;
  }
  return 0;
}
