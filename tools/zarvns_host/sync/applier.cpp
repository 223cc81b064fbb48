// Applying a followed directory's changes to the model, entry by entry.
#include "sync/applier.h"

#include <ldap.h>

#include <algorithm>
#include <map>

#include "base/ldap_owners.h"
#include "directory/ldif_loader.h"
#include "simhost/control.h"
#include "simhost/control_replica.h"
#include "simhost/control_walk.h"

namespace zhost {

namespace {

// The comma-form name of a DN without its first component ("" for a top entry).
std::string ParentDn(const std::string& dn) {
  DnPtr parsed;
  if (ldap_str2dn(dn.c_str(), parsed.out(), LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS || !parsed)
    return "";
  if (parsed.get()[0] == nullptr || parsed.get()[1] == nullptr) return "";
  TextPtr text;
  if (ldap_dn2str(parsed.get() + 1, text.out(), LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS || !text)
    return "";
  return std::string(text.get());
}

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

int Depth(uint32_t id) {
  int depth = 0;
  for (uint32_t up = simhost::ParentOf(id); up != 0; up = simhost::ParentOf(up)) ++depth;
  return depth;
}

}  // namespace

std::string DottedName(const std::string& dn) {
  DnPtr own;
  if (ldap_str2dn(dn.c_str(), own.out(), LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS || !own) return "";
  LDAPDN parsed = own.get();
  std::string out;
  for (int r = 0; parsed[r] != nullptr; ++r) {
    const LDAPAVA* ava = parsed[r][0];
    out += '.';
    out.append(ava->la_attr.bv_val, ava->la_attr.bv_len);
    out += '=';
    for (ber_len_t k = 0; k < ava->la_value.bv_len; ++k) {
      char c = ava->la_value.bv_val[k];
      if (c == '.' || c == '=' || c == '\\' || c == ',') out += '\\';
      out += c;
    }
  }
  return out;
}

SyncApplier::SyncApplier(std::string base, UidChanged uidChanged)
    : base_(std::move(base)), uidChanged_(std::move(uidChanged)) {}

bool SyncApplier::Upsert(const std::string& uuid, EntryRecord record, std::string* error) {
  seen_.insert(uuid);
  size_t hash = HashOf(record);
  auto last = recordHash_.find(uuid);
  if (last != recordHash_.end() && last->second == hash && byUuid_.count(uuid)) return true;
  if (!Place(uuid, record, error)) {
    if (error->empty()) {
      // No parent yet: it comes later in this refresh, or with a later change.
      waiting_.emplace_back(uuid, std::move(record));
      return true;
    }
    return false;
  }
  recordHash_[uuid] = hash;
  RetryWaiting();
  return true;
}

// Puts the entry in the model. False with an empty error when its parent is
// missing, false with the reason when it cannot be read or placed.
bool SyncApplier::Place(const std::string& uuid, const EntryRecord& record, std::string* error) {
  error->clear();
  std::optional<LdifEntry> e;
  try {
    e = ReadLdifEntry("entry " + uuid, record, base_);
  } catch (const std::exception& err) {
    *error = err.what();
    return false;
  }
  if (!e) return true;  // the base entry: it stands for the root
  simhost::EntryContent content;
  std::string parentDn = ParentDn(e->dn);
  if (!parentDn.empty()) {
    auto parent = simhost::FindAnyEntry(DottedName(parentDn));
    if (!parent) return false;
    content.parent = *parent;
  }
  content.rdn = e->rdn;
  content.objectClass = e->objectClass;
  if (e->guid) std::copy(e->guid->begin(), e->guid->end(), content.guid.emplace().begin());
  content.uid = e->uid;
  content.remoteOnly = e->remoteOnly;
  for (const AttributeValue& a : e->attributes) content.strings.emplace_back(a.name, a.value);

  auto known = byUuid_.find(uuid);
  std::optional<uint32_t> id;
  if (known != byUuid_.end()) {
    id = known->second;
  } else if (auto same = simhost::FindAnyEntry(DottedName(e->dn)); same && !uuidOf_.count(*same)) {
    id = *same;  // loaded before the server's UUIDs were known
  }
  std::optional<uint32_t> oldUid = id ? StoredUid(*id) : std::nullopt;
  int status = 0;
  bool adopted = id && known == byUuid_.end();
  if (id) {
    status = simhost::ApplyChangedEntry(*id, content);
  } else {
    uint32_t added = 0;
    status = simhost::ApplyAddedEntry(content, &added);
    if (status == 0) id = added;
  }
  if (status != 0) {
    *error = "entry '" + e->dn + "' cannot be placed (status " + std::to_string(status) + ")";
    return false;
  }
  byUuid_[uuid] = *id;
  uuidOf_[*id] = uuid;
  if (!(adopted && fromScratch_)) ++applied_;
  if (e->uid && e->uid != oldUid && uidChanged_ && !adopted) uidChanged_(*e->uid, e->dn);
  return true;
}

void SyncApplier::RetryWaiting() {
  for (bool progress = true; progress && !waiting_.empty();) {
    progress = false;
    auto pending = std::move(waiting_);
    waiting_.clear();
    for (auto& [uuid, record] : pending) {
      std::string error;
      if (Place(uuid, record, &error)) {
        recordHash_[uuid] = HashOf(record);
        progress = true;
      } else if (error.empty()) {
        waiting_.emplace_back(std::move(uuid), std::move(record));
      }
    }
  }
}

void SyncApplier::Remove(const std::string& uuid, const std::string& dn) {
  auto known = byUuid_.find(uuid);
  std::optional<uint32_t> id;
  if (known != byUuid_.end())
    id = known->second;
  else if (!dn.empty())
    id = simhost::FindAnyEntry(DottedName(dn));
  waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(),
                                [&](const auto& w) { return w.first == uuid; }),
                 waiting_.end());
  if (id) RemoveId(*id);
}

void SyncApplier::RemoveId(uint32_t id) {
  if (simhost::ApplyRemovedEntry(id) != 0) return;
  auto uuid = uuidOf_.find(id);
  if (uuid != uuidOf_.end()) {
    byUuid_.erase(uuid->second);
    recordHash_.erase(uuid->second);
    uuidOf_.erase(uuid);
  }
  ++applied_;
}

void SyncApplier::BeginRefresh(bool fromScratch) {
  seen_.clear();
  fromScratch_ = fromScratch;
}

void SyncApplier::MarkPresent(const std::string& uuid) {
  seen_.insert(uuid);
}

void SyncApplier::EndPresentPhase() {
  std::vector<uint32_t> gone;
  if (fromScratch_) {
    uint32_t root = simhost::RootEntry();
    for (uint32_t id : simhost::AllEntries()) {
      auto uuid = uuidOf_.find(id);
      if (id != root && (uuid == uuidOf_.end() || !seen_.count(uuid->second))) gone.push_back(id);
    }
  } else {
    for (const auto& [uuid, id] : byUuid_)
      if (!seen_.count(uuid)) gone.push_back(id);
  }
  // Leaves first.
  std::map<uint32_t, int> depth;
  for (uint32_t id : gone) depth[id] = Depth(id);
  std::sort(gone.begin(), gone.end(), [&](uint32_t a, uint32_t b) { return depth[a] > depth[b]; });
  for (uint32_t id : gone) RemoveId(id);
  seen_.clear();
  fromScratch_ = false;
}

}  // namespace zhost
