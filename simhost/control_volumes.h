// Test control of the simulated host's entry changes and of the storage service's volume table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "host/types.h"

namespace simhost {

// ---- The storage service's table of the server's volumes ----
// getAllBroxVolumeInfo answers a known volume (name compared without regard to
// ASCII case) with a record holding volumeDN at offset 536; broxMapDNToID
// resolves that DN in the directory. Reset() empties the table.
void AddServerVolume(const std::string& volumeName, const std::string& volumeDN);
void RemoveServerVolume(const std::string& volumeName);

// ---- How DCReadToBuffer fills what its caller may rely on only as far as the contract goes ----
// A record's value pointer is the one field a caller may read; a real host may fill the others
// differently, and may count more records than its buffer holds. Reset() restores the plain fill.
struct ReadToBufferFill {
  // Every record's value-length field; nullopt: the value's size in bytes.
  std::optional<uint32_t> valueLength;
  // The records alone fill the buffer, as many as fit, their values left in the directory's own
  // storage (valid until the entry changes), and the stored count is the number of values the
  // read has still to hand out, this call's included: more records than the buffer holds while
  // more are left than fit, and 0 once every value has been handed out.
  bool overCount = false;
};
void SetReadToBufferFill(const ReadToBufferFill& fill);

// ---- What the thread that made the last DCCompareAttribute call looked like ----
struct ThreadFacts {
  bool seen = false;        // a DCCompareAttribute call has been made since Reset()
  size_t stackSize = 0;     // pthread_getattr_np's stack size of that thread
  bool detached = false;    // the thread was created detached
  bool mainThread = false;  // the call came from the process's first thread
};
ThreadFacts LastCompareThread();

}  // namespace simhost
