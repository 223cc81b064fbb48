// The open stream registry's list operations and their private index: handle to the link that
// points at the record, connection to its records.
#include "nameserv/stream_index.h"

#include <cstdlib>

#include "nameserv/huge_pages.h"
#include "nameserv/u32_map.h"

namespace zarv::nameserv {

namespace {

constexpr uint32_t kNone = U32Map::kNone;

// One indexed record: where it is linked from, its key, and its neighbours among the records of
// its connection (newer, older), as node numbers.
struct Node {
  OpenStreamRecord** at;  // &OpenStreamFiles, or the link of the next newer record
  uint32_t handle;
  int32_t connection;
  uint32_t newer;  // the free list's link while the node is free
  uint32_t older;
};
static_assert(sizeof(Node) == 24);

enum class Lookup { kAbsent, kHit, kStale };

// The index. Constant-initialised, with a trivial destructor: the library has no static
// initialisers of its own. Every member is guarded by OpenStreamsMutex.
class StreamIndex {
 public:
  // True when the index mirrors the list; rebuilds it first when the list's head is not the one
  // the index left. False when it cannot be rebuilt: the caller walks.
  bool Ready() ZARV_REQUIRES(kRegistryLock) {
    OpenStreamRecord* const head = OpenStreamFiles;
    if (live_ && head == head_ &&
        (head == nullptr || (head->handle == headHandle_ && head->connection == headConnection_)))
      return true;
    return Rebuild();
  }

  // The node of the handle's record; a hit is checked against the list.
  Lookup Find(uint32_t handle, uint32_t* node) const {
    *node = handles_.Find(handle);
    if (*node == kNone) return Lookup::kAbsent;
    const OpenStreamRecord* r = *nodes_[*node].at;
    return r != nullptr && r->handle == handle ? Lookup::kHit : Lookup::kStale;
  }

  // Indexes a record just linked at the head; drops the index when it cannot grow.
  void Pushed(OpenStreamRecord* r) {
    const uint32_t n = NewNode();
    if (n == kNone) return Drop();
    const uint32_t first = connections_.Find(static_cast<uint32_t>(r->connection));
    nodes_[n] = Node{&OpenStreamFiles, r->handle, r->connection, kNone, first};
    if (!handles_.Put(r->handle, n)) return Drop();
    if (!connections_.Put(static_cast<uint32_t>(r->connection), n)) return Drop();
    if (first != kNone) nodes_[first].newer = n;
    if (r->link != nullptr && !Moved(r->link, &OpenStreamFiles, &r->link)) Drop();
  }

  // Unlinks the record of a node found by Find (a hit). The list is right whatever happens to
  // the index; a successor not where the index says drops it.
  OpenStreamRecord* Unlink(uint32_t n) {
    const Node node = nodes_[n];
    OpenStreamRecord* const r = *node.at;
    *node.at = r->link;
    r->link = nullptr;
    if (node.newer != kNone)
      nodes_[node.newer].older = node.older;
    else if (node.older != kNone)
      connections_.Put(static_cast<uint32_t>(node.connection), node.older);  // present: no growth
    else
      connections_.Erase(static_cast<uint32_t>(node.connection));
    if (node.older != kNone) nodes_[node.older].newer = node.newer;
    handles_.Erase(node.handle);
    FreeNode(n);
    if (*node.at != nullptr && !Moved(*node.at, &r->link, node.at)) Drop();
    return r;
  }

  // The newest record of the connection, as a node, or kNone; and a node's next older one.
  uint32_t FirstOf(int32_t connection) const {
    return connections_.Find(static_cast<uint32_t>(connection));
  }
  uint32_t OlderOf(uint32_t n) const { return nodes_[n].older; }
  OpenStreamRecord* RecordOf(uint32_t n) const { return *nodes_[n].at; }
  bool Live() const { return live_; }
  void Prefetch(uint32_t handle) const { handles_.Prefetch(handle); }
  // Whether the node's record is in the list where the index says, with the node's key.
  bool Holds(uint32_t n) const {
    const OpenStreamRecord* r = *nodes_[n].at;
    return r != nullptr && r->handle == nodes_[n].handle && r->connection == nodes_[n].connection;
  }

  // Frees the index; the next call rebuilds it from the list. Out of line, as the rebuild, so
  // that the look-ups' common path stays short.
  [[gnu::noinline, gnu::cold]] void Drop() {
    Release();
    live_ = false;
  }

  // After every operation: an empty list needs no index (and holds no memory); otherwise the
  // index remembers the head it leaves.
  void Settle() ZARV_REQUIRES(kRegistryLock) {
    OpenStreamRecord* const head = OpenStreamFiles;
    if (head == nullptr) {
      Release();
      live_ = true;
    }
    head_ = head;
    if (head != nullptr) {
      headHandle_ = head->handle;
      headConnection_ = head->connection;
    }
  }

 private:
  // The record `record`, linked from `from` in the index, is now linked from `to`.
  bool Moved(const OpenStreamRecord* record, OpenStreamRecord** from, OpenStreamRecord** to) {
    const uint32_t m = handles_.Find(record->handle);
    if (m == kNone || nodes_[m].at != from) return false;
    nodes_[m].at = to;
    return true;
  }

  uint32_t NewNode() {
    if (free_ != kNone) {
      const uint32_t n = free_;
      free_ = nodes_[n].newer;
      return n;
    }
    if (used_ == capacity_ && !Reserve(capacity_ < 8 ? 8 : capacity_ + capacity_ / 2)) return kNone;
    return used_++;
  }
  void FreeNode(uint32_t n) {
    nodes_[n].newer = free_;
    free_ = n;
  }
  bool Reserve(uint64_t capacity) {
    if (capacity <= capacity_) return true;
    if (capacity >= kNone) return false;
    void* grown = std::realloc(nodes_, capacity * sizeof(Node));
    if (grown == nullptr) return false;
    AdviseHugePages(grown, capacity * sizeof(Node));
    nodes_ = static_cast<Node*>(grown);
    capacity_ = static_cast<uint32_t>(capacity);
    return true;
  }

  void Release() {
    std::free(nodes_);
    nodes_ = nullptr;
    capacity_ = used_ = 0;
    free_ = kNone;
    handles_.Clear();
    connections_.Clear();
  }

  // Indexes the whole list: one walk. Fails, leaving no index, when memory runs short or the list
  // holds a handle twice (linked from outside), which only the walk serves as before.
  [[gnu::noinline, gnu::cold]] bool Rebuild() ZARV_REQUIRES(kRegistryLock) {
    Drop();
    uint64_t count = 0;
    for (const OpenStreamRecord* r = OpenStreamFiles; r != nullptr; r = r->link) ++count;
    if (!Reserve(count)) return false;
    OpenStreamRecord** at = &OpenStreamFiles;
    for (uint32_t n = 0; *at != nullptr; ++n, at = &(*at)->link) {
      const OpenStreamRecord* r = *at;
      nodes_[n] = Node{at, r->handle, r->connection, kNone, kNone};
      if (handles_.Find(r->handle) != kNone || !handles_.Put(r->handle, n)) return Fail();
    }
    used_ = static_cast<uint32_t>(count);
    // Oldest first, each at the front of its connection's chain: the chains run newest first.
    for (uint32_t n = used_; n-- > 0;) {
      const uint32_t first = connections_.Find(static_cast<uint32_t>(nodes_[n].connection));
      if (!connections_.Put(static_cast<uint32_t>(nodes_[n].connection), n)) return Fail();
      nodes_[n].older = first;
      if (first != kNone) nodes_[first].newer = n;
    }
    live_ = true;
    Settle();
    return true;
  }
  bool Fail() {
    Drop();
    return false;
  }

  // What every call reads and most calls write, together on one cache line.
  bool live_ = true;  // the index mirrors the list as it was left (head_)
  OpenStreamRecord* head_ = nullptr;
  uint32_t headHandle_ = 0;
  int32_t headConnection_ = 0;
  Node* nodes_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t used_ = 0;  // nodes ever handed out from the block; freed ones are on free_
  uint32_t free_ = kNone;
  U32Map handles_;      // handle -> node
  U32Map connections_;  // connection -> node of its newest record
};

alignas(64) StreamIndex gIndex ZARV_GUARDED_BY(kRegistryLock);

// ---- The walks: what each operation does when the index is not there ----

OpenStreamRecord* WalkFind(uint32_t handle) ZARV_REQUIRES(kRegistryLock) {
  for (OpenStreamRecord* r = OpenStreamFiles; r != nullptr; r = r->link)
    if (r->handle == handle) return r;
  return nullptr;
}

OpenStreamRecord* WalkUnlink(uint32_t handle) ZARV_REQUIRES(kRegistryLock) {
  for (OpenStreamRecord** at = &OpenStreamFiles; *at != nullptr; at = &(*at)->link) {
    if ((*at)->handle == handle) {
      OpenStreamRecord* r = *at;
      *at = r->link;
      r->link = nullptr;
      return r;
    }
  }
  return nullptr;
}

// Appends every record of the connection to the chain, unlinking it: one pass over the list.
void WalkUnlinkConnection(int32_t connection, OpenStreamRecord*** chainEnd)
    ZARV_REQUIRES(kRegistryLock) {
  for (OpenStreamRecord** at = &OpenStreamFiles; *at != nullptr;) {
    OpenStreamRecord* r = *at;
    if (r->connection != connection) {
      at = &r->link;
      continue;
    }
    *at = r->link;
    r->link = nullptr;
    **chainEnd = r;
    *chainEnd = &r->link;
  }
}

}  // namespace

// Reads only the map's atomic hints, which need no lock.
void PrefetchStream(uint32_t handle) ZARV_NO_THREAD_SAFETY_ANALYSIS {
  gIndex.Prefetch(handle);
}

OpenStreamRecord* FindStream(uint32_t handle) {
  if (gIndex.Ready()) {
    uint32_t n;
    switch (gIndex.Find(handle, &n)) {
      case Lookup::kAbsent:
        return nullptr;
      case Lookup::kHit:
        return gIndex.RecordOf(n);
      case Lookup::kStale:
        gIndex.Drop();
        break;
    }
  }
  return WalkFind(handle);
}

void PushStream(OpenStreamRecord* record) {
  const bool indexed = gIndex.Ready();
  record->link = OpenStreamFiles;
  OpenStreamFiles = record;
  if (indexed) gIndex.Pushed(record);
  gIndex.Settle();
}

OpenStreamRecord* UnlinkStream(uint32_t handle) {
  OpenStreamRecord* r = nullptr;
  uint32_t n;
  const Lookup found = gIndex.Ready() ? gIndex.Find(handle, &n) : Lookup::kStale;
  if (found == Lookup::kHit) {
    r = gIndex.Unlink(n);
  } else if (found == Lookup::kStale) {
    gIndex.Drop();
    r = WalkUnlink(handle);
  }
  gIndex.Settle();
  return r;
}

OpenStreamRecord* UnlinkConnection(int32_t connection) {
  OpenStreamRecord* chain = nullptr;
  OpenStreamRecord** chainEnd = &chain;
  bool walk = !gIndex.Ready();
  for (uint32_t n = walk ? kNone : gIndex.FirstOf(connection); n != kNone;) {
    if (!gIndex.Holds(n)) {
      walk = true;
      break;
    }
    const uint32_t older = gIndex.OlderOf(n);
    OpenStreamRecord* r = gIndex.Unlink(n);
    *chainEnd = r;
    chainEnd = &r->link;
    if (!gIndex.Live()) {
      walk = true;
      break;
    }
    n = older;
  }
  if (walk) {
    gIndex.Drop();
    WalkUnlinkConnection(connection, &chainEnd);
  }
  gIndex.Settle();
  return chain;
}

void RelinkStreams(OpenStreamRecord* chain) {
  // Reversed, then pushed oldest first, so that the list holds them in the chain's order.
  OpenStreamRecord* reversed = nullptr;
  while (chain != nullptr) {
    OpenStreamRecord* next = chain->link;
    chain->link = reversed;
    reversed = chain;
    chain = next;
  }
  while (reversed != nullptr) {
    OpenStreamRecord* next = reversed->link;
    PushStream(reversed);
    reversed = next;
  }
}

}  // namespace zarv::nameserv
