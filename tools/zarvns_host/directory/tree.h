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
#include <optional>
#include <string>
#include <vector>

#include "directory/entry_record.h"
#include "directory/entry_values.h"

namespace zhost {

// One hostConnection of an entry: a connection of the host's table it is logged in on.
struct HostConnection {
  bool console = false, supervisor = false, zarv = false;
  int authLevel = 0;
};

struct DirectoryEntry {
  unsigned long line = 0;  // the line of its "dn:" (a server's entry: its record's number)
  std::string dn;          // as the source writes it, below the server's base
  std::string rdn;         // "CN=u1", the naming attribute's type upper-cased
  int parent = -1;         // index of the parent entry; -1: the root
  std::string objectClass;
  std::optional<std::array<uint8_t, 16>> guid;  // its GUID, else the bytes of its entryUUID
  bool guidFromUuid = false;                    // the GUID is its entryUUID's
  std::optional<uint32_t> uid;
  std::optional<std::string> uidOutOfRange;  // a uidNumber no 32-bit UID holds (-2): no UID
  bool server = false;
  bool remoteOnly = false;
  std::vector<int> manages;       // indexes of the entries it is granted management of
  std::vector<int> equivalentTo;  // indexes of its security equivalences
  std::vector<uint32_t> answersUids;
  std::vector<HostConnection> connections;
  std::optional<std::string> volumeName, mountPath;
  EntryValues attributes;  // under the host's names
  std::string uuid;        // the server's entryUUID, when the record carries one
  // The modification time the host wrote (zarvModifyTime: seconds, replica, event), read back.
  std::optional<std::array<uint32_t, 3>> modifyTime;
};

struct DirectoryTree {
  std::optional<std::string> treeName;
  std::deque<DirectoryEntry> entries;  // parents before children; an entry stays where it is put
  int server = -1;                     // index of the server's own entry
  // The base entry's values as the source gave them (a server's tree), for writing it again.
  std::vector<AttributeValue> baseValues;
};

}  // namespace zhost
