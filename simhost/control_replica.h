// Changes made elsewhere in the directory (another server, an administrator's
// tool), applied to the simulated host's model as its replication applies them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/types.h"
#include "simhost/control.h"

namespace simhost {

// An entry as the directory holds it: where it is, its class and its values.
struct EntryContent {
  uint32_t parent = 0;          // 0: the root
  std::string rdn;              // "CN=u1", typed, UTF-8
  std::string objectClass;      // the host class
  std::optional<Guid> guid;     // the "GUID" attribute
  std::optional<uint32_t> uid;  // the "uidNumber" attribute
  // Every other value, by attribute name, stored as a Unicode string (syntax 3)
  // in this order, as seeding stores them.
  std::vector<std::pair<std::string, std::string>> strings;
  bool remoteOnly = false;
  // The entry's modification time as the directory records it; none: the model's next.
  std::optional<TIMESTAMP> mts;
};

// Resolves a name as FindEntry does, remote-only entries included: the
// directory holds them too.
std::optional<uint32_t> FindAnyEntry(const std::string& dottedName);

// Each call waits for the name-base lock in write mode and then takes the
// model's lock, so that a change never lands inside a section the plug-in has
// locked; the calling thread must hold neither. The change is not offered to
// the write-through hook: the directory behind the model already holds it.
// The name, GUID and UID indexes follow each change, as they follow a local one.

// Adds an entry with an ID never used before in the run. Returns 0 with the ID
// in *id, ERR_ENTRY_NOT_FOUND for an unknown parent, ERR_ENTRY_EXISTS when the
// parent has a child of that name.
int ApplyAddedEntry(const EntryContent& content, uint32_t* id);
// Gives an entry this content: its class and values are replaced, and it is
// renamed or moved when the parent or the name differ. The ID stays; the local
// UID map keeps what it holds, as it does for a local modification.
// ERR_ENTRY_NOT_FOUND for an unknown entry or parent, ERR_ENTRY_EXISTS for a
// name taken by another child, ERR_INVALID_REQUEST for a move below itself.
int ApplyChangedEntry(uint32_t id, const EntryContent& content);
// Removes a leaf and forgets its local UID mapping, as DCRemoveEntry does.
// ERR_ENTRY_NOT_FOUND for an unknown entry or the root, ERR_NOT_LEAF for an
// entry with children.
int ApplyRemovedEntry(uint32_t id);

// Loading a whole directory (the host seeded from the directory behind it)
// takes neither the name-base lock nor the write-through hook, as AddEntry.
// Adds the entry with all its values in one step: what AddEntry and then
// AddStringValue (syntax 3) of each string in order make, timestamps alike,
// with one look-up of the parent and one update of the indexes. The entry
// gets `id` when it is not 0 (an ID no entry holds: one the entry had before
// a reload), else the next new ID; new IDs always come after every ID given.
// The caller gives a parent that exists and a name its siblings do not hold.
uint32_t SeedEntry(const EntryContent& content, uint32_t id = 0);
// Room in the model's indexes for `count` more entries, before a large load.
void ReserveEntries(size_t count);
// The ID the next new entry gets, and raising it to at least `id`: after a
// reset, so that the IDs an earlier model of the run gave are not given again.
uint32_t NextEntryID();
void RaiseNextEntryID(uint32_t id);

}  // namespace simhost
