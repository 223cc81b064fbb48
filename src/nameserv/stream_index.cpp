// The open stream registry's list operations and their private index: the records in the list's
// order, handle to record, connection to its records.
#include "nameserv/stream_index.h"

#include <cstdlib>

#include "nameserv/huge_pages.h"
#include "nameserv/u32_map.h"

namespace zarv::nameserv {

namespace {

constexpr uint32_t kNone = U32Map::kNone;

// A connection's records are spread over this many chains, by handle, so that threads
// registering streams of one connection do not all write one word; the close of a connection
// merges its chains by age, a constant number of comparisons per record.
constexpr unsigned kChains = 4;
unsigned ChainOf(uint32_t handle) {
  return (handle * 0x9E3779B1u) >> 30;
}

// One indexed record, its key, its neighbours in the list and in its connection's chain, as node
// numbers (kNone at either end).
struct Node {
  OpenStreamRecord* record;
  uint64_t order;  // larger is newer: the list's order, compared across a connection's chains
  uint32_t handle;
  int32_t connection;
  uint32_t above, below;  // the next newer and the next older record's nodes in the list
  uint32_t newer, older;  // the same within the chain; newer is the free list's link when free
};
static_assert(sizeof(Node) == 40);

enum class Lookup { kAbsent, kHit, kStale };

// The index. Constant-initialised, with a trivial destructor: the library has no static
// initialisers of its own. Every member is guarded by OpenStreamsMutex.
class StreamIndex {
 public:
  // True when the index mirrors the list, after catching up with a head changed from outside.
  // False when it cannot: the caller walks.
  bool Ready() ZARV_REQUIRES(kRegistryLock) {
    const OpenStreamRecord* const head = OpenStreamFiles;
    if (live_ && head == head_ &&
        (head == nullptr || (head->handle == headHandle_ && head->connection == headConnection_ &&
                             head->link == headLink_)))
      return true;
    return live_ ? CatchUp() : Rebuild();
  }

  // The node of the handle's record; a hit is checked against the record.
  Lookup Find(uint32_t handle, uint32_t* node) const {
    *node = handles_.Find(handle);
    if (*node == kNone) return Lookup::kAbsent;
    const Node& n = nodes_[*node];
    return n.record->handle == handle && n.record->connection == n.connection ? Lookup::kHit
                                                                              : Lookup::kStale;
  }
  OpenStreamRecord* RecordOf(uint32_t n) const { return nodes_[n].record; }

  // Links the record at the head and indexes it; drops the index when it cannot grow. The
  // handle is not indexed.
  void Push(OpenStreamRecord* r) ZARV_REQUIRES(kRegistryLock) {
    r->link = OpenStreamFiles;
    OpenStreamFiles = r;
    const uint32_t n = NewNode();
    if (n == kNone || !Index(n, r)) return Drop();
    SetHead(r);
  }

  // Unlinks the record of a node found by Find (a hit); false, with the index dropped and the
  // list untouched, when the record is not linked where the index says.
  bool Unlink(uint32_t n, OpenStreamRecord** out) ZARV_REQUIRES(kRegistryLock) {
    const Node node = nodes_[n];
    OpenStreamRecord* const r = node.record;
    OpenStreamRecord** const at =
        node.above == kNone ? &OpenStreamFiles : &nodes_[node.above].record->link;
    if (*at != r) {
      Drop();
      return false;
    }
    OpenStreamRecord* const next = r->link;
    *at = next;
    r->link = nullptr;
    *out = r;
    Forget(n);
    // The list is right whatever happens to the index; a successor not where the index says
    // drops it.
    if (next != (node.below == kNone ? nullptr : nodes_[node.below].record)) {
      Drop();
    } else if (next == nullptr && node.above == kNone) {
      Release();  // an empty list needs no index and holds no memory
    } else if (node.above == kNone) {
      SetHead(next);
    } else if (node.above == top_) {
      headLink_ = next;
    }
    return true;
  }

  // The newest node of the connection's chain c, or kNone; and its next older one.
  uint32_t FirstOf(unsigned c, int32_t connection) const {
    return chains_[c].Find(static_cast<uint32_t>(connection));
  }
  uint32_t OlderOf(uint32_t n) const { return nodes_[n].older; }
  uint64_t OrderOf(uint32_t n) const { return nodes_[n].order; }
  bool Live() const { return live_; }
  uint64_t Builds() const { return builds_; }
  // Reads only the static index and the handle map's atomic hints.
  void Prefetch(uint32_t handle) const {
    __builtin_prefetch(this);
    handles_.Prefetch(handle);
  }
  // Whether the node's record has the node's key.
  bool Holds(uint32_t n) const {
    const OpenStreamRecord* r = nodes_[n].record;
    return r->handle == nodes_[n].handle && r->connection == nodes_[n].connection;
  }

  // Frees the index; the next call builds it from the list. Out of line, as the build, so that
  // the look-ups' common path stays short.
  [[gnu::noinline, gnu::cold]] void Drop() {
    Release();
    live_ = false;
  }

 private:
  // Fills node n for the record linked just above the index's newest record and makes it the
  // newest. False when the handle is indexed already or a map cannot grow.
  bool Index(uint32_t n, OpenStreamRecord* r) {
    if (!handles_.Insert(r->handle, n)) return false;
    U32Map& chain = chains_[ChainOf(r->handle)];
    const uint32_t first = chain.Find(static_cast<uint32_t>(r->connection));
    if (!chain.Put(static_cast<uint32_t>(r->connection), n)) return false;
    nodes_[n] = Node{r, ++order_, r->handle, r->connection, kNone, top_, kNone, first};
    if (first != kNone) nodes_[first].newer = n;
    if (top_ != kNone) nodes_[top_].above = n;
    top_ = n;
    return true;
  }

  // Takes node n out of the list's order, its chain and the handle map, and frees it. Reads no
  // record: the record may be gone.
  void Forget(uint32_t n) {
    const Node node = nodes_[n];
    if (node.above != kNone)
      nodes_[node.above].below = node.below;
    else
      top_ = node.below;
    if (node.below != kNone) nodes_[node.below].above = node.above;
    U32Map& chain = chains_[ChainOf(node.handle)];
    if (node.newer != kNone)
      nodes_[node.newer].older = node.older;
    else if (node.older != kNone)
      chain.Put(static_cast<uint32_t>(node.connection), node.older);  // present: no growth
    else
      chain.Erase(static_cast<uint32_t>(node.connection));
    if (node.older != kNone) nodes_[node.older].newer = node.newer;
    handles_.Erase(node.handle);
    nodes_[n].newer = free_;
    free_ = n;
  }

  // Whether the list's record r is node m's record, as the index left it: same record and
  // connection, linked to the record the index holds below it, which has the keys the index
  // holds.
  bool Unchanged(uint32_t m, const OpenStreamRecord* r) const {
    const Node& node = nodes_[m];
    if (node.record != r || node.connection != r->connection) return false;
    if (node.below == kNone) return r->link == nullptr;
    const Node& below = nodes_[node.below];
    return r->link == below.record && below.record->handle == below.handle &&
           below.record->connection == below.connection;
  }

  // The head is not the one the index left: the records above the first one the index knows
  // unchanged are new, the indexed ones above it are gone. Costs the walk over the new records
  // and one step per record gone; doubts (a record moved, a handle twice) build the index from
  // the whole list.
  [[gnu::noinline]] bool CatchUp() ZARV_REQUIRES(kRegistryLock) {
    // The common change: one record linked on top of the head the index left, which is as the
    // index left it. A handle indexed already (twice, or the record moved) is a doubt.
    OpenStreamRecord* const head = OpenStreamFiles;
    if (head != nullptr && head_ != nullptr && head->link == head_ &&
        head_->handle == headHandle_ && head_->connection == headConnection_ &&
        head_->link == headLink_) {
      const uint32_t n = NewNode();
      if (n == kNone) return Fail();
      if (!Index(n, head)) return Rebuild();
      SetHead(head);
      return true;
    }
    uint32_t oldest = kNone, known = kNone;  // the new records' nodes run up from oldest
    for (OpenStreamRecord* r = OpenStreamFiles; r != nullptr; r = r->link) {
      const uint32_t m = handles_.Find(r->handle);
      if (m != kNone && Unchanged(m, r)) {
        known = m;
        break;
      }
      // A record the index holds, linked again from outside: records may have been moved below
      // it too, where the head does not show it.
      if (m != kNone && nodes_[m].record == r) return Rebuild();
      const uint32_t n = NewNode();
      if (n == kNone) return Fail();
      nodes_[n].record = r;
      nodes_[n].above = oldest;
      oldest = n;
    }
    while (top_ != known) {
      if (top_ == kNone) return Rebuild();
      Forget(top_);
    }
    for (uint32_t n = oldest; n != kNone;) {
      const uint32_t newer = nodes_[n].above;
      if (!Index(n, nodes_[n].record)) return Rebuild();  // a handle twice, or a record moved up
      n = newer;
    }
    return AtHead();
  }

  // Indexes the whole list: one walk. Fails, leaving no index, when memory runs short or the list
  // holds a handle twice, which only the walk serves as before.
  [[gnu::noinline, gnu::cold]] bool Rebuild() ZARV_REQUIRES(kRegistryLock) {
    Drop();
    ++builds_;
    uint64_t count = 0;
    for (const OpenStreamRecord* r = OpenStreamFiles; r != nullptr; r = r->link) ++count;
    if (!Reserve(count)) return false;
    used_ = static_cast<uint32_t>(count);
    // Oldest first, each above the ones before, as pushes would have left them.
    uint32_t n = used_;
    for (OpenStreamRecord* r = OpenStreamFiles; r != nullptr; r = r->link) nodes_[--n].record = r;
    for (n = 0; n < used_; ++n)
      if (!Index(n, nodes_[n].record)) return Fail();
    live_ = true;
    return AtHead();
  }
  bool Fail() {
    Drop();
    return false;
  }

  // Leaves the index at the list's head as it now stands (an empty list needs no index and holds
  // no memory); true.
  bool AtHead() ZARV_REQUIRES(kRegistryLock) {
    if (OpenStreamFiles == nullptr)
      Release();
    else
      SetHead(OpenStreamFiles);
    return true;
  }
  // The head the index leaves, checked by Ready.
  void SetHead(const OpenStreamRecord* head) {
    head_ = head;
    headHandle_ = head->handle;
    headConnection_ = head->connection;
    headLink_ = head->link;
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
    free_ = top_ = kNone;
    head_ = nullptr;
    handles_.Clear();
    for (U32Map& chain : chains_) chain.Clear();
  }

  // What every call reads and a change of the list writes, on one line.
  bool live_ = true;      // the index mirrors the list as it was left (head_)
  uint32_t top_ = kNone;  // the node of the head
  const OpenStreamRecord* head_ = nullptr;
  OpenStreamRecord* headLink_ = nullptr;
  Node* nodes_ = nullptr;
  uint32_t headHandle_ = 0;
  int32_t headConnection_ = 0;
  uint32_t capacity_ = 0;
  uint32_t used_ = 0;  // nodes ever handed out from the block; freed ones are on free_
  uint32_t free_ = kNone;
  uint64_t order_ = 0;
  // Each map on lines of its own.
  U32Map handles_;          // handle -> node
  U32Map chains_[kChains];  // connection -> node of its newest record in the chain
  uint64_t builds_ = 0;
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

// Links the record at the head without the index, which the next call builds again.
void LinkUnindexed(OpenStreamRecord* record) ZARV_REQUIRES(kRegistryLock) {
  gIndex.Drop();
  record->link = OpenStreamFiles;
  OpenStreamFiles = record;
}

}  // namespace

// Reads only the static index and the map's atomic hints, which need no lock.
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

bool PushNewStream(OpenStreamRecord* record) {
  if (gIndex.Ready()) {
    uint32_t n;
    switch (gIndex.Find(record->handle, &n)) {
      case Lookup::kAbsent:
        gIndex.Push(record);
        return true;
      case Lookup::kHit:
        return false;
      case Lookup::kStale:
        gIndex.Drop();
        break;
    }
  }
  if (WalkFind(record->handle) != nullptr) return false;
  LinkUnindexed(record);
  return true;
}

OpenStreamRecord* UnlinkStream(uint32_t handle) {
  if (gIndex.Ready()) {
    uint32_t n;
    OpenStreamRecord* r;
    switch (gIndex.Find(handle, &n)) {
      case Lookup::kAbsent:
        return nullptr;
      case Lookup::kHit:
        if (gIndex.Unlink(n, &r)) return r;
        break;  // dropped: the walk finds it
      case Lookup::kStale:
        gIndex.Drop();
        break;
    }
  }
  return WalkUnlink(handle);
}

OpenStreamRecord* UnlinkConnection(int32_t connection) {
  OpenStreamRecord* chain = nullptr;
  OpenStreamRecord** chainEnd = &chain;
  if (gIndex.Ready()) {
    uint32_t next[kChains];
    for (unsigned c = 0; c < kChains; ++c) next[c] = gIndex.FirstOf(c, connection);
    for (;;) {
      // The newest of the chains' next records is the list's next record of the connection.
      unsigned newest = kChains;
      for (unsigned c = 0; c < kChains; ++c)
        if (next[c] != kNone &&
            (newest == kChains || gIndex.OrderOf(next[c]) > gIndex.OrderOf(next[newest])))
          newest = c;
      if (newest == kChains) return chain;
      const uint32_t n = next[newest];
      OpenStreamRecord* r;
      if (!gIndex.Holds(n)) break;
      next[newest] = gIndex.OlderOf(n);
      if (!gIndex.Unlink(n, &r)) break;
      *chainEnd = r;
      chainEnd = &r->link;
      if (!gIndex.Live()) break;
    }
  }
  gIndex.Drop();
  WalkUnlinkConnection(connection, &chainEnd);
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
    // A handle registered from outside meanwhile is linked twice, as the walk links it.
    if (!PushNewStream(reversed)) LinkUnindexed(reversed);
    reversed = next;
  }
}

uint64_t IndexBuilds() {
  return gIndex.Builds();
}

}  // namespace zarv::nameserv
