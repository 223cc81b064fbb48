// The simulated host's stream files: validation per connection and task, reads, writes, sizes,
// closes, and the directory's CloseStream report.
#include <algorithm>
#include <cstring>

#include "simhost/control_nameserv.h"
#include "simhost/internal.h"
#include "simhost/internal_nameserv.h"

using namespace simhost::detail;

namespace {

struct Stream {
  std::set<std::pair<int, int>> validFor;  // (connection, task)
  bool open = true;
  std::vector<uint8_t> bytes;
};

// Guards the streams. Handles are never reused, also across resets.
std::mutex gStreamMutex;
std::map<uint32_t, Stream> gStreams;
uint32_t gNextHandle = 0x5000;

// An open stream, or null; the caller holds gStreamMutex.
Stream* FindOpen(uint32_t handle) {
  auto it = gStreams.find(handle);
  return it == gStreams.end() || !it->second.open ? nullptr : &it->second;
}

}  // namespace

namespace simhost::detail {

void ResetStreams() {
  std::lock_guard<std::mutex> lock(gStreamMutex);
  gStreams.clear();
}

}  // namespace simhost::detail

namespace simhost {

uint32_t OpenHostStream(int connection, int task) {
  std::lock_guard<std::mutex> lock(gStreamMutex);
  uint32_t handle = gNextHandle++;
  gStreams[handle].validFor.insert({connection, task});
  return handle;
}

void ShareHostStream(uint32_t handle, int connection, int task) {
  std::lock_guard<std::mutex> lock(gStreamMutex);
  if (Stream* s = FindOpen(handle)) s->validFor.insert({connection, task});
}

void InvalidateHostStream(uint32_t handle) {
  std::lock_guard<std::mutex> lock(gStreamMutex);
  if (Stream* s = FindOpen(handle)) s->open = false;
}

bool HostStreamOpen(uint32_t handle) {
  std::lock_guard<std::mutex> lock(gStreamMutex);
  return FindOpen(handle) != nullptr;
}

std::vector<uint8_t> HostStreamContents(uint32_t handle) {
  std::lock_guard<std::mutex> lock(gStreamMutex);
  auto it = gStreams.find(handle);
  return it == gStreams.end() ? std::vector<uint8_t>{} : it->second.bytes;
}

}  // namespace simhost

extern "C" {

int FIOValidate(int connection, int task, uint32_t handle) {
  SIM_HOOK(connection, task, handle);
  std::lock_guard<std::mutex> lock(gStreamMutex);
  Stream* s = FindOpen(handle);
  if (s == nullptr || s->validFor.count({connection, task}) == 0) return simhost::kErrInvalidStream;
  return 0;
}

// Writes `count` bytes at `offset`, growing the stream as needed.
int FIOWrite(uint32_t handle, uint32_t offset, uint64_t count, const void* data) {
  SIM_HOOK(handle, offset, count, data);
  std::lock_guard<std::mutex> lock(gStreamMutex);
  Stream* s = FindOpen(handle);
  if (s == nullptr) return simhost::kErrInvalidStream;
  if (count > (1u << 24)) return ERR_INVALID_REQUEST;
  uint64_t end = uint64_t{offset} + count;
  if (s->bytes.size() < end) s->bytes.resize(end);
  if (count != 0) std::memcpy(s->bytes.data() + offset, data, count);
  return 0;
}

// Reads up to `count` bytes from `offset`; *done is the number read.
int FIORead(uint32_t handle, uint32_t offset, uint64_t count, void* buffer, uint64_t* done) {
  SIM_HOOK(handle, offset, count, buffer, done);
  std::lock_guard<std::mutex> lock(gStreamMutex);
  Stream* s = FindOpen(handle);
  if (s == nullptr) return simhost::kErrInvalidStream;
  uint64_t have = offset < s->bytes.size() ? s->bytes.size() - offset : 0;
  uint64_t n = std::min(count, have);
  if (n != 0) std::memcpy(buffer, s->bytes.data() + offset, n);
  *done = n;
  return 0;
}

int FIOGetSize(uint32_t handle, uint32_t* size) {
  SIM_HOOK(handle, size);
  std::lock_guard<std::mutex> lock(gStreamMutex);
  Stream* s = FindOpen(handle);
  if (s == nullptr) return simhost::kErrInvalidStream;
  *size = static_cast<uint32_t>(s->bytes.size());
  return 0;
}

int FIOClose(uint32_t handle) {
  SIM_HOOK(handle);
  std::lock_guard<std::mutex> lock(gStreamMutex);
  Stream* s = FindOpen(handle);
  if (s == nullptr) return simhost::kErrInvalidStream;
  s->open = false;
  return 0;
}

// The directory learns of a stream's close; it must be told inside a DSA client scope.
int CloseStream(int connection, int task, uint32_t handle, int modified) {
  SIM_HOOK(connection, task, handle, modified);
  if (simhost::ThreadScopeDepth() <= 0) return simhost::kErrNoScope;
  return 0;
}

}  // extern "C"
