// The served directory on an LDAP server (--ldap): read with paged searches,
// the host's changes written to it first, looked for again when it goes away.
#pragma once

#include <memory>

#include "ldap/server.h"
#include "program/directory_source.h"

namespace zhost {

class LdapServerSource : public DirectorySource {
 public:
  // `progress`: the reads show a progress line on standard error.
  LdapServerSource(LdapOptions options, bool progress);

  // Connects, binds and reads the tree, its entries going into the host as
  // they come: a refused entry leaves the host with part of the tree, and the
  // program serves nothing.
  void Load() override;
  // On a server that stands, the entries the commands before created on it take
  // the UUIDs it gave them (LdapDirectory::TakeServerUuids). A server that went
  // away is reconnected to (with bounded backoff) and read again, unless
  // followed; while it is away reads come from the host's copy and changes
  // fail, or with --ldap-strict no command runs.
  Standing BeforeCommand(bool followed) override;
  // Runs on whichever thread changes the model, with the model's lock held (LdapDirectory::Send).
  simhost::WriteThrough WriteThrough() override;
  void Close() override;

 protected:
  DirectoryTree ReadWhole() override;
  // Writes the volume table to the server's volume objects (LdapDirectory::SetVolumeTable).
  void Seeded() override;

 private:
  const LdapOptions options_;
  const bool progress_;
  std::unique_ptr<LdapDirectory> server_;  // from Load() on
};

}  // namespace zhost
