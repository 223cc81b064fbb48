// The simulated host's partition store object (KovPartition) and the host members of the
// partition handle.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "simhost/control_nameserv.h"
#include "simhost/internal_writes.h"
#include "simhost/store.h"

using namespace simhost::detail;

namespace simhost::detail {

// Reads and changes the partitions of the model and their change caches. A KovPartition copies the
// partition's fields when it is built; its setters look the partition up again under the directory
// lock and write both the copy and the model. The change cache lives in the model alone, keyed by
// entry ID. SMPartitionHandle owns one KovPartition, and its use and unuse keep the live handle
// count in step. The lookup returns a pointer into the map, which must not be used after the lock
// is released or the partition is erased.
Partition* FindPartition(uint32_t id) {
  auto it = gDir.partitions.find(id);
  return it == gDir.partitions.end() ? nullptr : &it->second;
}

}  // namespace simhost::detail

// ---- KovPartition ----

KovPartition::KovPartition(uint32_t partitionID)
    : id_(partitionID), rootID_(0), type_(0), state_(0), flags_(0), lastTimeStampIssued_{} {
  auto lock = LockDir();
  // An unknown ID leaves the zeros from the initializer list and reports nothing here; the setters
  // then fail with kStoreNotFound. The copies are a snapshot, so a change made through another
  // object does not show in them.
  if (Partition* p = FindPartition(partitionID)) {
    rootID_ = p->rootID;
    type_ = p->type;
    state_ = p->state;
    flags_ = p->flags;
    lastTimeStampIssued_ = p->lastIssued;
  }
}

// Leaves lock and p in the calling method's scope, so it must stand once, before p is used.
#define PARTITION_OR_FAIL            \
  auto lock = LockDir();             \
  Partition* p = FindPartition(id_); \
  if (p == nullptr) return fsmiMakeErr(simhost::kStoreNotFound)

int KovPartition::rootID(unsigned int root) {
  SIM_HOOK_AS("KovPartition::rootID(value)", root);
  PARTITION_OR_FAIL;
  // The root must be an existing entry; otherwise neither the copy nor the model changes.
  if (FindAny(root) == nullptr) return ERR_ENTRY_NOT_FOUND;
  p->rootID = rootID_ = root;
  return 0;
}
int KovPartition::type(unsigned int value) {
  SIM_HOOK_AS("KovPartition::type(value)", value);
  PARTITION_OR_FAIL;
  p->type = type_ = value;
  return 0;
}
int KovPartition::state(unsigned int value) {
  SIM_HOOK_AS("KovPartition::state(value)", value);
  PARTITION_OR_FAIL;
  p->state = state_ = value;
  return 0;
}
int KovPartition::flags(unsigned int value) {
  SIM_HOOK_AS("KovPartition::flags(value)", value);
  PARTITION_OR_FAIL;
  p->flags = flags_ = value;
  return 0;
}
int KovPartition::lastTimeStampIssued(TIMESTAMP& ts) {
  SIM_HOOK_AS("KovPartition::lastTimeStampIssued(value)", ts.seconds);
  PARTITION_OR_FAIL;
  p->lastIssued = lastTimeStampIssued_ = ts;
  return 0;
}
// Drops the partition from the store; handles on it then fail.
int KovPartition::purge() {
  SIM_HOOK_AS("KovPartition::purge", id_);
  PARTITION_OR_FAIL;
  // p must not be touched after this. The object keeps its ID and copied fields, but its calls
  // that need the partition now fail.
  gDir.partitions.erase(id_);
  return 0;
}
int KovPartition::entryCount(unsigned int* count) {
  SIM_HOOK_AS("KovPartition::entryCount", id_);
  PARTITION_OR_FAIL;
  unsigned int n = 0;
  // Remote-only entries are left out: three entries in the partition, one of them remote-only,
  // give 2.
  for (auto& [id, e] : gDir.entries) n += (e.partitionID == id_ && !e.remoteOnly) ? 1 : 0;
  *count = n;
  return 0;
}
int KovPartition::entryCountFromChangeCache(unsigned int* count) {
  SIM_HOOK_AS("KovPartition::entryCountFromChangeCache", id_);
  PARTITION_OR_FAIL;
  *count = static_cast<unsigned int>(p->changeCache.size());
  return 0;
}
int KovPartition::addToChangeCache(unsigned int entryID, unsigned long size, char* data,
                                   TIMESTAMP* ts) {
  SIM_HOOK_AS("KovPartition::addToChangeCache", entryID, size);
  if (size != 0 && data == nullptr) return ERR_INVALID_REQUEST;
  PARTITION_OR_FAIL;
  // Without a timestamp the record gets ZeroTimeStamp, not a fresh one as in insertAttributeValue.
  ChangeRecord r{entryID, {}, ts != nullptr ? *ts : ZeroTimeStamp};
  if (size != 0) r.data.assign(data, data + size);
  // One record per entry: adding the same entry again replaces its data and timestamp.
  p->changeCache[entryID] = std::move(r);
  return 0;
}
int KovPartition::removeFromChangeCache(unsigned int entryID) {
  SIM_HOOK_AS("KovPartition::removeFromChangeCache", entryID);
  PARTITION_OR_FAIL;
  // erase returns the number removed, so an entry that was not cached gives kStoreNotFound.
  return p->changeCache.erase(entryID) != 0 ? 0 : fsmiMakeErr(simhost::kStoreNotFound);
}
int KovPartition::isInChangeCache(unsigned int entryID) {
  SIM_HOOK_AS("KovPartition::isInChangeCache", entryID);
  PARTITION_OR_FAIL;
  // The answer is a status: 0 means the entry is in the cache.
  return p->changeCache.count(entryID) != 0 ? 0 : fsmiMakeErr(simhost::kStoreNotFound);
}
int KovPartition::clearChangeCache() {
  SIM_HOOK_AS("KovPartition::clearChangeCache", id_);
  PARTITION_OR_FAIL;
  p->changeCache.clear();
  return 0;
}

int KovPartition::nextInChangeCache(int leading, unsigned long size, char* buffer,
                                    unsigned long* length, unsigned int* entryID, TIMESTAMP* ts) {
  SIM_HOOK_AS("KovPartition::nextInChangeCache", leading, size, *length, *entryID);
  PARTITION_OR_FAIL;
  auto& cache = p->changeCache;
  // With leading 0 the record strictly after *entryID is taken. Otherwise *length picks the start:
  // 0 means the first record, anything else the one at or after *entryID. For records 4 and 9 and
  // *entryID 4, leading 0 gives 9, while leading 1 with a nonzero *length gives 4.
  auto it = leading == 0 ? cache.upper_bound(*entryID)
                         : (*length == 0 ? cache.begin() : cache.lower_bound(*entryID));
  if (it == cache.end()) return fsmiMakeErr(simhost::kStoreNoMore);
  const ChangeRecord& r = it->second;
  // Tested before any output is written, so the caller can repeat the call from the same place
  // with a larger buffer.
  if (r.data.size() > size) return fsmiMakeErr(simhost::kStoreBufferTooSmall);
  if (!r.data.empty()) std::memcpy(buffer, r.data.data(), r.data.size());
  *length = r.data.size();
  *entryID = r.entryID;
  if (ts != nullptr) *ts = r.ts;
  return 0;
}

#undef PARTITION_OR_FAIL

// ---- SMPartitionHandle: the host's members ----

int SMPartitionHandle::use(unsigned int partitionID) {
  SIM_HOOK_AS("SMPartitionHandle::use", partitionID);
  auto lock = LockDir();
  if (FindPartition(partitionID) == nullptr) {
    // A failed use also gives up the partition the handle held before.
    SMPartitionHandle::unuse();
    return fsmiMakeErr(simhost::kStoreNotFound);
  }
  // Counted only when the handle goes from empty to in use; switching partitions leaves the count
  // alone.
  if (partition_ == nullptr) ++gCounters.liveHandles;
  delete partition_;
  // The constructor takes the directory lock again while it is held here.
  partition_ = new KovPartition(partitionID);
  return 0;
}

int SMPartitionHandle::unuse() {
  SIM_RECORD_AS("SMPartitionHandle::unuse");
  // Makes a repeated call harmless: the count drops once per partition held.
  if (partition_ != nullptr) {
    delete partition_;
    partition_ = nullptr;
    --gCounters.liveHandles;
  }
  return 0;
}

int SMPartitionHandle::partitionSize(unsigned long* bytes) {
  SIM_HOOK_AS("SMPartitionHandle::partitionSize");
  if (partition_ == nullptr) return fsmiMakeErr(simhost::kStoreNotInUse);
  auto lock = LockDir();
  unsigned long n = 0;
  // Adds up only the bytes of attribute values: values of 4 and 10 bytes give 14. Remote-only
  // entries are included, unlike in entryCount.
  for (auto& [id, e] : gDir.entries)
    if (e.partitionID == partition_->id())
      for (auto& [attr, values] : e.attrs)
        for (const Value& v : values) n += v.bytes.size();
  *bytes = n;
  return 0;
}

// ---- Test control ----

namespace simhost {

std::vector<uint32_t> ChangeCacheIDs(uint32_t partition) {
  auto lock = LockDir();
  std::vector<uint32_t> ids;
  // An unknown partition gives the same empty list as an empty cache.
  if (Partition* p = FindPartition(partition))
    for (auto& [id, r] : p->changeCache) ids.push_back(id);
  return ids;
}

}  // namespace simhost
