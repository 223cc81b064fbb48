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
#include "sync/memberships.h"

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
  // The entry of `uuid` is still on the server (a UUID the model does not hold is ignored).
  void MarkPresent(const std::string& uuid);
  // The end of a present phase: every paired entry not seen is gone from the
  // server and leaves the model (after a refresh from scratch, every entry of
  // the model but the root that the server did not send leaves too), and an entry still waiting
  // for its parent is dropped: the server holds no such parent.
  void EndPresentPhase();
  // Whether the refresh begun has no cookie: its end, whichever phase it names, leaves in the
  // model only what the server sent.
  bool fromScratch() const { return fromScratch_; }

  uint64_t applied() const { return applied_; }
  size_t known() const { return identities_.size(); }
  const IdentityMap& identities() const { return identities_; }
  // The entries kept aside for a parent the model does not hold yet.
  size_t waiting() const { return waiting_.size(); }
  // How many times an entry was put in its place, or tried (a measure of the work done).
  uint64_t placements() const { return placements_; }

 private:
  // Puts the entry in the model. False with an empty error when its parent is missing (its key
  // in `missingParent`), false with the reason when it cannot be read or placed; on success the
  // key of its own name in `placedKey` ("" for the base).
  bool Place(const std::string& uuid, const EntryRecord& record, std::string* error,
             std::string* missingParent, std::string* placedKey);
  void RemoveId(uint32_t id);
  // Keeps the entry aside until an entry of the name `parentKey` is placed.
  void Wait(const std::string& uuid, EntryRecord record, const std::string& parentKey);
  // Places the entries waiting for the entry just placed under `key`, and theirs in turn.
  void PlaceChildrenOf(const std::string& key);
  void StopWaiting(const std::string& uuid);

  std::string base_;
  UidChanged uidChanged_;
  IdentityMap identities_;
  Memberships memberships_;  // the users' groups in their vectors, kept with each change
  std::unordered_map<std::string, size_t> recordHash_;  // by UUID: what was last applied
  std::unordered_set<std::string> seen_;
  bool fromScratch_ = false;
  // The entries without a parent yet, by UUID (the parent's key and the record), and the UUIDs
  // waiting for each parent's key; a UUID in a list that no longer waits there is skipped.
  struct Waiting {
    std::string parentKey;
    EntryRecord record;
  };
  std::unordered_map<std::string, Waiting> waiting_;
  std::unordered_map<std::string, std::vector<std::string>> waitingFor_;
  uint64_t applied_ = 0;
  uint64_t placements_ = 0;
};

}  // namespace zhost
