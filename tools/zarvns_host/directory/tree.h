// The directory as the host reads it from any source: its entries, checked, with the host's facts.
//
// An LDIF file and an LDAP server give the same tree (the entry reader, directory/entry_reader.h):
//   - the tree's name (treeName, or the server's base entry's zarvTreeName);
//   - every entry, parents before children: its class, GUID, uidNumber, its other attributes as
//     string values, and the server's entryUUID when it gives one;
//   - host facts on an entry: hostServer: TRUE (the server's own entry, exactly one),
//     hostRemoteOnly: TRUE (only remote replicas know it), hostManages: DN (a management grant
//     over that entry), hostSecurityEquals: DN (the entry's security-equivalence vector is itself
//     and these), hostAnswersUid: N (the host's UID map answers this entry for UID N);
//   - hostConnection: [console] [supervisor] [zarv] [auth=N] logs the entry in on a connection of
//     the host's table (numbered from 10 in the tree's order), with the entry's
//     security-equivalence vector;
//   - hostVolume: NAME and hostMountPath: PATH on a volume object put it in the storage service's
//     volume table.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "directory/entry_class.h"
#include "directory/entry_record.h"
#include "directory/entry_values.h"

namespace zhost {

// One hostConnection of an entry: a connection of the host's table it is logged in on.
struct HostConnection {
  bool console = false, supervisor = false, zarv = false;
  int authLevel = 0;
};

// What few entries carry: the host facts beyond the server and remote-only marks, a volume, a
// uidNumber no UID holds and the modification time the host wrote. Held out of line, so that the
// many entries with none of them pay one pointer.
struct EntryFacts {
  std::optional<std::string> uidOutOfRange;  // a uidNumber no 32-bit UID holds (-2): no UID
  std::vector<int> manages;                  // indexes of the entries it is granted management of
  std::vector<int> equivalentTo;             // indexes of its security equivalences
  std::vector<uint32_t> answersUids;
  std::vector<HostConnection> connections;
  std::optional<std::string> volumeName, mountPath;
  // The modification time the host wrote (zarvModifyTime: seconds, replica, event), read back.
  std::optional<std::array<uint32_t, 3>> modifyTime;
};

struct DirectoryEntry {
  DirectoryEntry() = default;
  DirectoryEntry(const DirectoryEntry& o) { *this = o; }
  DirectoryEntry(DirectoryEntry&&) noexcept = default;
  DirectoryEntry& operator=(const DirectoryEntry& o) {
    if (this == &o) return *this;
    line = o.line, dn = o.dn, rdn = o.rdn, objectClass = o.objectClass;
    attributes = o.attributes, uuid = o.uuid, guid = o.guid, uid = o.uid, parent = o.parent;
    guidFromUuid = o.guidFromUuid, server = o.server, remoteOnly = o.remoteOnly;
    facts_ = o.facts_ ? std::make_unique<EntryFacts>(*o.facts_) : nullptr;
    return *this;
  }
  DirectoryEntry& operator=(DirectoryEntry&&) noexcept = default;
  ~DirectoryEntry() = default;

  // Its facts as read: an empty set when it carries none. The reference stays valid until
  // editFacts() is first called on the entry, or the entry is assigned to or destroyed.
  const EntryFacts& facts() const { return facts_ ? *facts_ : kNoFacts; }
  bool hasFacts() const { return facts_ != nullptr; }  // whether it holds a set of them
  // Its facts for setting them, made on first use (an entry read only calls facts()).
  EntryFacts& editFacts() {
    if (!facts_) facts_ = std::make_unique<EntryFacts>();
    return *facts_;
  }

  std::string dn;          // as the source writes it, below the server's base
  std::string rdn;         // "CN=u1", the naming attribute's type upper-cased
  EntryValues attributes;  // under the host's names
  std::string uuid;        // the server's entryUUID, when the record carries one
  std::optional<std::array<uint8_t, 16>> guid;  // its GUID, else the bytes of its entryUUID
  // The marks sit in the bytes the GUID leaves before the next 4-byte member.
  bool guidFromUuid = false;  // the GUID is its entryUUID's
  bool server = false;
  bool remoteOnly = false;
  std::optional<uint32_t> uid;
  int parent = -1;  // index of the parent entry; -1: the root
  EntryClass objectClass;
  // The line of its "dn:" (a server's entry: its record's number). 32 bits hold any: a file is
  // at most 1 GiB, and a tree of 2^32 entries would not fit in memory; it sits in the 4 bytes
  // before the facts' pointer.
  uint32_t line = 0;

 private:
  static inline const EntryFacts kNoFacts{};
  std::unique_ptr<EntryFacts> facts_;  // null: none
};

struct DirectoryTree {
  std::optional<std::string> treeName;
  std::deque<DirectoryEntry> entries;  // parents before children; an entry stays where it is put
  int server = -1;                     // index of the server's own entry
  // The base entry's values as the source gave them (a server's tree), for writing it again.
  std::vector<AttributeValue> baseValues;
};

}  // namespace zhost
