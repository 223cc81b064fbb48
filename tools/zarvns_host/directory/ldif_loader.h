// Directory data as LDIF: reading a file into a checked model, and seeding the
// simulated host from it.
//
// An LDIF file describes the tree and the host's facts about it:
//   - a record with an empty DN ("dn:") may give the tree's name (treeName);
//   - every other record is an entry, its DN in the comma form (cn=u1,o=org),
//     parents before children; objectClass (one value), GUID (UUID text, or
//     16 bytes in base64 with "GUID::"), uidNumber, and any other attribute,
//     stored as string values;
//   - host facts on an entry: hostServer: TRUE (the server's own entry, exactly
//     one), hostRemoteOnly: TRUE (only remote replicas know it), hostManages: DN
//     (a management grant over that entry), hostSecurityEquals: DN (the entry's
//     security-equivalence vector is itself and these), hostAnswersUid: N (the
//     host's UID map answers this entry for UID N);
//   - hostConnection: [console] [supervisor] [zarv] [auth=N] logs the entry in
//     on a connection of the host's table (numbered from 10 in file order),
//     with the entry's security-equivalence vector;
//   - hostVolume: NAME and hostMountPath: PATH on a volume object put it in the
//     storage service's volume table.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "directory/entry_record.h"

namespace zhost {

// An unreadable or malformed file; the message carries the file and line.
struct LdifError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct LdifConnection {
  bool console = false, supervisor = false, zarv = false;
  int authLevel = 0;
};

struct LdifEntry {
  unsigned long line = 0;  // the line of its "dn:"
  std::string dn;          // as written
  std::string rdn;         // "CN=u1", the naming attribute's type upper-cased
  int parent = -1;         // index of the parent entry; -1: the root
  std::string objectClass;
  std::optional<std::array<uint8_t, 16>> guid;
  std::optional<uint32_t> uid;
  bool server = false;
  bool remoteOnly = false;
  std::vector<int> manages;       // indexes of the entries it is granted management of
  std::vector<int> equivalentTo;  // indexes of its security equivalences
  std::vector<uint32_t> answersUids;
  std::vector<LdifConnection> connections;
  std::optional<std::string> volumeName, mountPath;
  std::vector<AttributeValue> attributes;
  std::string uuid;  // the server's entryUUID, when the record carries one
};

struct LdifTree {
  std::optional<std::string> treeName;
  std::deque<LdifEntry> entries;  // parents before children; an entry stays where it is put
  int server = -1;                // index of the server's own entry
};

// Reads and checks a whole file; throws LdifError before anything is applied.
LdifTree ReadLdif(const std::string& path);
// The same for a text already read; `name` stands for the file in messages.
// Entries in an LDAP server's form (several object classes, directory/schema_map.h)
// read too; `base`, or the entry of class zarvTree, is the server's base
// entry: it stands for the root, and the names below it lose it.
LdifTree ReadLdifText(const std::string& name, std::string text, const std::string& base = "");

// The same reading, one record at a time: the entries of an LDAP server as
// they arrive, each as the text of one LDIF record, or as its name and its
// values in the server's order (one value per attribute, each as one line of
// the record would give it). Messages name `name` and count the lines of a
// record from its number.
class LdifRecords {
 public:
  LdifRecords(const std::string& name, const std::string& base);
  ~LdifRecords();
  void Add(std::string record);  // throws LdifError
  void Add(EntryRecord record);  // throws LdifError
  LdifTree Finish();             // the whole checked; throws LdifError
  // The entries read since the last call, in the tree's order: each stays
  // where it is, and only its references (manages, equivalentTo) change,
  // until the tree is finished, so that another thread may read the rest
  // (seeding the host while the reading goes on).
  std::vector<const LdifEntry*> TakeRead();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One entry record of a server below `base`, read by the same rules, for a
// change that arrives on its own: its parent is not looked for (parent stays
// -1) and its DN references (hostManages, hostSecurityEquals) are not kept.
// Nothing (no entry) for the base entry itself. Throws LdifError.
std::optional<LdifEntry> ReadLdifEntry(const std::string& name, EntryRecord record,
                                       const std::string& base);

// Replaces the simulated host's directory with a tree given entry by entry,
// as it is read: each entry goes into the model when it is given (after its
// parent), the facts that name other entries when the whole is read. With
// `kept` (one ID for each entry of the tree, 0 for a new one: KeptIds), the
// entries keep those IDs and new ones get IDs the run never gave.
class TreeSeed {
 public:
  explicit TreeSeed(const std::vector<uint32_t>* kept = nullptr);  // empties the directory
  void Add(const LdifEntry& e);                                    // entries in the tree's order
  // The rest of the tree's facts; the host's entry IDs, index for index.
  std::vector<uint32_t> Finish(const LdifTree& tree);

 private:
  const std::vector<uint32_t>* kept_;
  std::vector<uint32_t> loaded_;
};

// Replaces the simulated host's directory with the tree (a TreeSeed given
// every entry). Returns the host's entry IDs, index for index.
std::vector<uint32_t> Seed(const LdifTree& tree, const std::vector<uint32_t>* kept = nullptr);

// The IDs the entries of a tree read again keep, index for index (0: a new
// entry), for the model seeded from `before` (with `beforeIds`) and changed
// since: an entry is the same when the server gives it the same entryUUID;
// one without a UUID known from before (the server gives none, or the entry
// was made in the model during the run) is the model's entry of that name,
// when that one has no UUID of its own. Entry IDs then stay the host's own
// for the run, as for the changes a followed directory sends (sync/applier.h).
std::vector<uint32_t> KeptIds(const LdifTree& before, const std::vector<uint32_t>& beforeIds,
                              const LdifTree& after);

}  // namespace zhost
