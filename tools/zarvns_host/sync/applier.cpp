// Applying a followed directory's changes to the model, entry by entry.
#include "sync/applier.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "directory/dn.h"
#include "directory/entry_reader.h"
#include "directory/seed.h"
#include "simhost/control.h"
#include "simhost/control_replica.h"
#include "simhost/control_walk.h"

namespace zhost {

namespace {

std::optional<uint32_t> StoredUid(uint32_t id) {
  auto values = simhost::Values(id, "uidNumber");
  if (values.empty() || values[0].size() < 4) return std::nullopt;
  uint32_t uid;
  std::copy(values[0].begin(), values[0].begin() + 4, reinterpret_cast<uint8_t*>(&uid));
  return uid;
}

// What a record holds, to know the same change when it comes again.
size_t HashOf(const EntryRecord& record) {
  std::hash<std::string> hash;
  size_t h = hash(record.dn);
  for (const AttributeValue& v : record.values)
    h = (h * 1000003) ^ hash(v.name) ^ (hash(v.value) * 31);
  return h;
}

// The key of an entry's name among the waiting entries: the model's name, case folded as the
// model's look-up folds it.
std::string NameKey(const std::string& dn) {
  std::string key = DottedName(dn);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

int Depth(uint32_t id) {
  int depth = 0;
  for (uint32_t up = simhost::ParentOf(id); up != 0; up = simhost::ParentOf(up)) ++depth;
  return depth;
}

}  // namespace

SyncApplier::SyncApplier(std::string base, UidChanged uidChanged)
    : base_(std::move(base)), uidChanged_(std::move(uidChanged)), memberships_(base_) {}

bool SyncApplier::Upsert(const std::string& uuid, EntryRecord record, std::string* error) {
  seen_.insert(uuid);
  size_t hash = HashOf(record);
  auto last = recordHash_.find(uuid);
  if (last != recordHash_.end() && last->second == hash && identities_.Paired(uuid) != 0)
    return true;
  StopWaiting(uuid);  // a newer record of an entry still waiting replaces it
  std::string missingParent, placedKey;
  if (!Place(uuid, record, error, &missingParent, &placedKey)) {
    if (error->empty()) {
      // No parent yet: it comes later in this refresh, or with a later change.
      Wait(uuid, std::move(record), missingParent);
      return true;
    }
    return false;
  }
  recordHash_[uuid] = hash;
  PlaceChildrenOf(placedKey);
  return true;
}

bool SyncApplier::Place(const std::string& uuid, const EntryRecord& record, std::string* error,
                        std::string* missingParent, std::string* placedKey) {
  ++placements_;
  error->clear();
  std::optional<DirectoryEntry> e;
  try {
    e = ReadEntry("entry " + uuid, record, base_, uuid);
  } catch (const std::exception& err) {
    *error = err.what();
    return false;
  }
  if (!e) return true;  // the base entry: it stands for the root
  uint32_t parent = 0;
  std::string parentDn = ParentDn(e->dn);
  if (!parentDn.empty()) {
    auto found = simhost::FindAnyEntry(DottedName(parentDn));
    if (!found) {
      *missingParent = NameKey(parentDn);
      return false;
    }
    parent = *found;
  }
  *placedKey = NameKey(e->dn);
  simhost::EntryContent content = HostContentOf(*e, parent);

  // An entry of the model not yet paired (loaded before the server's UUIDs
  // were known) is adopted.
  uint32_t id = identities_.Find(uuid, e->dn);
  bool adopted = id != 0 && identities_.Paired(uuid) == 0;
  std::optional<uint32_t> oldUid = id ? StoredUid(id) : std::nullopt;
  int status = 0;
  memberships_.Ready();
  if (id) {
    status = simhost::ApplyChangedEntry(id, content);
  } else {
    status = simhost::ApplyAddedEntry(content, &id);
  }
  if (status != 0) {
    *error = "entry '" + e->dn + "' cannot be placed (status " + std::to_string(status) + ")";
    return false;
  }
  identities_.Pair(uuid, id);
  memberships_.Applied(id, e->dn, content.strings);
  if (!(adopted && fromScratch_)) ++applied_;
  if (e->uid && e->uid != oldUid && uidChanged_ && !adopted) uidChanged_(*e->uid, e->dn);
  return true;
}

void SyncApplier::Wait(const std::string& uuid, EntryRecord record, const std::string& parentKey) {
  waitingFor_[parentKey].push_back(uuid);
  waiting_[uuid] = Waiting{parentKey, std::move(record)};
}

void SyncApplier::StopWaiting(const std::string& uuid) {
  // Its parent's list keeps the UUID until that parent comes or the refresh ends.
  waiting_.erase(uuid);
}

void SyncApplier::PlaceChildrenOf(const std::string& key) {
  std::vector<std::string> keys{key};
  while (!keys.empty()) {
    std::string parentKey = std::move(keys.back());
    keys.pop_back();
    auto list = waitingFor_.find(parentKey);
    if (list == waitingFor_.end()) continue;
    std::vector<std::string> uuids = std::move(list->second);
    waitingFor_.erase(list);
    for (const std::string& uuid : uuids) {
      auto w = waiting_.find(uuid);
      if (w == waiting_.end() || w->second.parentKey != parentKey) continue;  // not waiting here
      Waiting waiting = std::move(w->second);
      waiting_.erase(w);
      std::string error, missingParent, placedKey;
      if (Place(uuid, waiting.record, &error, &missingParent, &placedKey)) {
        recordHash_[uuid] = HashOf(waiting.record);
        if (!placedKey.empty()) keys.push_back(placedKey);
      } else if (error.empty()) {
        Wait(uuid, std::move(waiting.record), missingParent);
      }
    }
  }
}

void SyncApplier::Remove(const std::string& uuid, const std::string& dn) {
  std::optional<uint32_t> id;
  if (uint32_t paired = identities_.Paired(uuid))
    id = paired;
  else if (!dn.empty())
    id = simhost::FindAnyEntry(DottedName(dn));
  StopWaiting(uuid);
  if (id) RemoveId(*id);
}

void SyncApplier::RemoveId(uint32_t id) {
  memberships_.Ready();
  if (simhost::ApplyRemovedEntry(id) != 0) {
    // Gone from the model already (removed there during the run): no longer paired.
    if (!simhost::EntryExists(id)) identities_.Forget(id);
    return;
  }
  memberships_.Removed(id);
  if (const std::string* uuid = identities_.UuidOf(id)) recordHash_.erase(*uuid);
  identities_.Forget(id);
  ++applied_;
}

void SyncApplier::BeginRefresh(bool fromScratch) {
  seen_.clear();
  fromScratch_ = fromScratch;
}

void SyncApplier::MarkPresent(const std::string& uuid) {
  // Only a paired entry's mark counts at the phase's end: one of a UUID the model does not hold
  // is not kept, so that a server naming UUIDs without end costs no memory.
  if (identities_.Paired(uuid) != 0) seen_.insert(uuid);
}

void SyncApplier::EndPresentPhase() {
  std::vector<uint32_t> gone;
  if (fromScratch_) {
    uint32_t root = simhost::RootEntry();
    for (uint32_t id : simhost::AllEntries()) {
      const std::string* uuid = identities_.UuidOf(id);
      if (id != root && (uuid == nullptr || !seen_.count(*uuid))) gone.push_back(id);
    }
  } else {
    for (const auto& [uuid, id] : identities_.pairs())
      if (!seen_.count(uuid)) gone.push_back(id);
  }
  // Leaves first.
  std::map<uint32_t, int> depth;
  for (uint32_t id : gone) depth[id] = Depth(id);
  std::sort(gone.begin(), gone.end(), [&](uint32_t a, uint32_t b) { return depth[a] > depth[b]; });
  for (uint32_t id : gone) RemoveId(id);
  waiting_.clear();
  waitingFor_.clear();
  seen_.clear();
  fromScratch_ = false;
}

}  // namespace zhost
