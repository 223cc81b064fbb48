// Applying a followed directory's changes to the simulated host's model: each
// server entry, known by its UUID, becomes the same host entry for the run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "directory/entry_record.h"
#include "directory/identity_map.h"

namespace zhost {

// Keeps the server's entries (by entry UUID) and the host's entries (by ID)
// paired by the identity map's rule (directory/identity_map.h): a change to a
// known entry changes that host entry, so an entry keeps its ID across
// modifications and renames; an entry the server adds gets a new ID, and one it
// deletes leaves (its ID is never given again). An entry the model already
// holds under the same name when its UUID is first seen (the directory loaded
// before following began) is adopted with its ID.
//
// Used from one thread at a time (the sync thread); every change waits for the
// host's name-base lock (simhost/control_replica.h).
class SyncApplier {
 public:
  // Called after a change that sets an entry's uidNumber or moves it to
  // another entry: the UID and the entry's name in comma form.
  using UidChanged = std::function<void(uint32_t uid, const std::string& dn)>;
  SyncApplier(std::string base, UidChanged uidChanged);

  // An entry added or changed on the server: `record` is the entry as the
  // server sent it (its DN and values in the server's form). An entry whose parent the model does
  // not hold yet is kept aside and placed when the parent arrives. Returns false, with the reason,
  // for an entry the host cannot read or place.
  bool Upsert(const std::string& uuid, EntryRecord record, std::string* error);
  // An entry deleted on the server (by UUID; `dn` when the UUID is not known).
  void Remove(const std::string& uuid, const std::string& dn);

  // A refresh begins; `fromScratch` when it has no cookie (every entry the
  // server holds will be sent). Entries then reported present, added or
  // changed are marked seen.
  void BeginRefresh(bool fromScratch);
  void MarkPresent(const std::string& uuid);
  // The end of a present phase: every paired entry not seen is gone from the
  // server and leaves the model (after a refresh from scratch, every entry of
  // the model but the root that the server did not send leaves too).
  void EndPresentPhase();

  uint64_t applied() const { return applied_; }
  size_t known() const { return identities_.size(); }
  const IdentityMap& identities() const { return identities_; }
  size_t waiting() const { return waiting_.size(); }

 private:
  bool Place(const std::string& uuid, const EntryRecord& record, std::string* error);
  void RemoveId(uint32_t id);
  void RetryWaiting();

  std::string base_;
  UidChanged uidChanged_;
  IdentityMap identities_;
  std::unordered_map<std::string, size_t> recordHash_;  // by UUID: what was last applied
  std::unordered_set<std::string> seen_;
  bool fromScratch_ = false;
  std::vector<std::pair<std::string, EntryRecord>> waiting_;  // (UUID, record) without a parent yet
  uint64_t applied_ = 0;
};

}  // namespace zhost
