// Where the served directory comes from: an LDIF file or an LDAP server, read
// whole into the host at start and again when the source comes back, each entry
// keeping its host ID for the run; the host's changes written through to a
// source that takes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/session.h"
#include "directory/identity_map.h"
#include "directory/tree.h"
#include "simhost/control_writes.h"

namespace zhost {

// One source for the run, used from the command thread only (its write-through
// hook runs where the model changes: see the implementation's).
class DirectorySource {
 public:
  virtual ~DirectorySource() = default;

  // Reads the whole directory and seeds the host with it (emptied first). Throws
  // DirectoryError, LdapError or UsageError: the program then serves nothing.
  virtual void Load() = 0;
  // Reads the whole directory again and replaces the host's copy with it. The
  // whole is read before the copy changes (it serves reads meanwhile), and the
  // entries keep their IDs by the identity map's rule (directory/identity_map.h).
  // Throws as Load; the host's copy is then as it was.
  void Reload();

  // What the source says before each command.
  struct Standing {
    bool reloaded = false;  // the host's copy was read again (Reload)
    std::string refusal;    // not empty: no command may run now, and why
  };
  // Before each command: a source that went away is looked for again, and read
  // again when it is back, unless `followed` (a followed directory brings the
  // host's copy up to date itself, from its cookie). What it does is said on
  // standard error. A file is always there.
  virtual Standing BeforeCommand(bool followed) { return {}; }

  // The hook that writes the host's changes through to the source before the
  // model takes them (simhost::SetWriteThrough); null for a source that takes
  // none (a file). Valid until Close().
  virtual simhost::WriteThrough WriteThrough() { return nullptr; }
  // Ends the source's connection, if it has one: nothing is read or written
  // through after it.
  virtual void Close() {}

  const DirectoryTree& tree() const { return tree_; }
  // The host's entry IDs of the tree's entries, index for index.
  const std::vector<uint32_t>& ids() const { return ids_; }
  // The storage service's volume table of the tree last read, each volume
  // object named as the host names it.
  std::vector<VolumeFact> Volumes() const;
  // The entries of the tree last read whose uidNumber no UID holds, each as
  // "NAME: uidNumber VALUE" with the host's name.
  std::vector<std::string> UidsOutOfRange() const;
  // The host's names of the tree's entries that have no GUID (no zarvGUID, no entryUUID).
  std::vector<std::string> WithoutGuid() const;

 protected:
  // Reads the whole directory without touching the host (for Reload).
  virtual DirectoryTree ReadWhole() = 0;
  // The host now holds `tree` with `ids` (index for index): kept, its UUIDs
  // paired in the identity map, then Seeded().
  void Keep(DirectoryTree tree, std::vector<uint32_t> ids);
  // After each load and reload, for what the source records of the tree itself.
  virtual void Seeded() {}

 private:
  DirectoryTree tree_;
  std::vector<uint32_t> ids_;
  IdentityMap identities_;
};

}  // namespace zhost
