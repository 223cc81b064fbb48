// The simulated host's stream files: validation per connection and task, reads, writes, sizes,
// closes, and the directory's CloseStream report.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>

#include "simhost/control_nameserv.h"
#include "simhost/internal.h"
#include "simhost/internal_nameserv.h"
#include "simhost/mutex.h"

using namespace simhost::detail;

namespace {

struct Stream {
  std::vector<std::pair<int, int>> validFor;  // (connection, task), each once
  bool open = true;
  std::vector<uint8_t> bytes;

  bool ValidFor(int connection, int task) const {
    return std::find(validFor.begin(), validFor.end(), std::make_pair(connection, task)) !=
           validFor.end();
  }
  void Allow(int connection, int task) {
    if (!ValidFor(connection, task)) validFor.emplace_back(connection, task);
  }
};

// The streams, spread over shards by handle so that calls on different streams from several
// threads seldom wait for one another; each shard's mutex guards its map.
struct alignas(64) Shard {
  Mutex mutex;
  std::unordered_map<uint32_t, Stream> streams ZARV_GUARDED_BY(mutex);
};
constexpr uint32_t kShards = 64;
Shard gShards[kShards];

// Handles are never reused, also across resets.
std::atomic<uint32_t> gNextHandle{0x5000};

Shard& ShardOf(uint32_t handle) {
  return gShards[handle % kShards];
}

// An open stream of the shard, or null.
Stream* FindOpen(Shard& shard, uint32_t handle) ZARV_REQUIRES(shard.mutex) {
  auto it = shard.streams.find(handle);
  return it == shard.streams.end() || !it->second.open ? nullptr : &it->second;
}

// Holds the handle's shard for one block; open() is the handle's open stream, or null. The
// analysis cannot name a shard chosen at run time, so the accessors below are the only way in.
class StreamLock {
 public:
  explicit StreamLock(uint32_t handle) ZARV_NO_THREAD_SAFETY_ANALYSIS : shard_(ShardOf(handle)),
                                                                        handle_(handle) {
    shard_.mutex.lock();
  }
  ~StreamLock() ZARV_NO_THREAD_SAFETY_ANALYSIS { shard_.mutex.unlock(); }
  StreamLock(const StreamLock&) = delete;
  StreamLock& operator=(const StreamLock&) = delete;
  Stream* open() ZARV_NO_THREAD_SAFETY_ANALYSIS { return FindOpen(shard_, handle_); }
  std::unordered_map<uint32_t, Stream>& streams() ZARV_NO_THREAD_SAFETY_ANALYSIS {
    return shard_.streams;
  }

 private:
  Shard& shard_;
  const uint32_t handle_;
};

}  // namespace

namespace simhost::detail {

void ResetStreams() {
  for (Shard& shard : gShards) {
    MutexLock lock(shard.mutex);
    shard.streams.clear();
  }
}

}  // namespace simhost::detail

namespace simhost {

uint32_t OpenHostStream(int connection, int task) {
  const uint32_t handle = gNextHandle.fetch_add(1, std::memory_order_relaxed);
  StreamLock lock(handle);
  lock.streams()[handle].Allow(connection, task);
  return handle;
}

void ShareHostStream(uint32_t handle, int connection, int task) {
  StreamLock lock(handle);
  if (Stream* s = lock.open()) s->Allow(connection, task);
}

void InvalidateHostStream(uint32_t handle) {
  StreamLock lock(handle);
  if (Stream* s = lock.open()) s->open = false;
}

bool HostStreamOpen(uint32_t handle) {
  StreamLock lock(handle);
  return lock.open() != nullptr;
}

std::vector<uint8_t> HostStreamContents(uint32_t handle) {
  StreamLock lock(handle);
  auto it = lock.streams().find(handle);
  return it == lock.streams().end() ? std::vector<uint8_t>{} : it->second.bytes;
}

}  // namespace simhost

extern "C" {

int FIOValidate(int connection, int task, uint32_t handle) {
  SIM_HOOK(connection, task, handle);
  StreamLock lock(handle);
  Stream* s = lock.open();
  if (s == nullptr || !s->ValidFor(connection, task)) return ERR_INVALID_STREAM;
  return 0;
}

// Writes `count` bytes at `offset`, growing the stream as needed.
int FIOWrite(uint32_t handle, uint32_t offset, uint64_t count, const void* data) {
  SIM_HOOK(handle, offset, count, data);
  StreamLock lock(handle);
  Stream* s = lock.open();
  if (s == nullptr) return ERR_INVALID_STREAM;
  if (count > (1u << 24)) return ERR_INVALID_REQUEST;
  uint64_t end = uint64_t{offset} + count;
  if (s->bytes.size() < end) s->bytes.resize(end);
  if (count != 0) std::memcpy(s->bytes.data() + offset, data, count);
  return 0;
}

// Reads up to `count` bytes from `offset`; *done is the number read.
int FIORead(uint32_t handle, uint32_t offset, uint64_t count, void* buffer, uint64_t* done) {
  SIM_HOOK(handle, offset, count, buffer, done);
  StreamLock lock(handle);
  Stream* s = lock.open();
  if (s == nullptr) return ERR_INVALID_STREAM;
  uint64_t have = offset < s->bytes.size() ? s->bytes.size() - offset : 0;
  uint64_t n = std::min(count, have);
  if (n != 0) std::memcpy(buffer, s->bytes.data() + offset, n);
  *done = n;
  return 0;
}

int FIOGetSize(uint32_t handle, uint32_t* size) {
  SIM_HOOK(handle, size);
  StreamLock lock(handle);
  Stream* s = lock.open();
  if (s == nullptr) return ERR_INVALID_STREAM;
  *size = static_cast<uint32_t>(s->bytes.size());
  return 0;
}

int FIOClose(uint32_t handle) {
  SIM_HOOK(handle);
  StreamLock lock(handle);
  Stream* s = lock.open();
  if (s == nullptr) return ERR_INVALID_STREAM;
  s->open = false;
  return 0;
}

// The directory learns of a stream's close; it must be told inside a DSA client scope.
int CloseStream(int connection, int task, uint32_t handle, int modified) {
  SIM_HOOK(connection, task, handle, modified);
  if (simhost::ThreadScopeDepth() <= 0) return ERR_NO_SCOPE;
  return 0;
}

}  // extern "C"
