// Reading the served directory from an LDAP server, writing the host's changes
// through to it, and reading it again when it comes back.
#include "program/ldap_source.h"

#include <iostream>

#include "directory/dn.h"

namespace zhost {

LdapServerSource::LdapServerSource(LdapOptions options, bool progress)
    : options_(std::move(options)), progress_(progress) {
  SetServedBase(options_.base);
}

void LdapServerSource::Load() {
  server_ = std::make_unique<LdapDirectory>(options_);
  server_->Connect();
  TreeSeed seed;
  DirectoryTree tree = server_->ReadTree(progress_, &seed);
  std::vector<uint32_t> ids = seed.Finish(tree);
  Keep(std::move(tree), std::move(ids));
}

DirectoryTree LdapServerSource::ReadWhole() {
  return server_->ReadTree(progress_);
}

void LdapServerSource::Seeded() {
  std::vector<LdapDirectory::VolumeRow> rows;
  for (const DirectoryEntry& e : tree().entries)
    if (e.facts().volumeName)
      rows.push_back({*e.facts().volumeName, *e.facts().mountPath, e.dn + "," + options_.base});
  server_->SetVolumeTable(std::move(rows));
}

DirectorySource::Standing LdapServerSource::BeforeCommand(bool followed) {
  Standing out;
  if (server_->Alive()) {
    server_->TakeServerUuids();
    return out;
  }
  if (server_->Reconnect()) {
    // A followed directory keeps the model itself: it resumes from its
    // cookie, entry by entry under the name-base lock, which a reseed of
    // the model beside it would undercut.
    if (followed) {
      std::cerr << "zarvns-host: the followed directory brings the host's copy up to date"
                << std::endl;
      return out;
    }
    std::cerr << "zarvns-host: reading the tree again" << std::endl;
    try {
      Reload();
      out.reloaded = true;
      return out;
    } catch (const std::exception& e) {
      std::cerr << "zarvns-host: " << e.what() << std::endl;
    }
  }
  std::cerr << "zarvns-host: the LDAP server " << options_.uri << " is away; "
            << (options_.strict ? "the command is not run (--ldap-strict)"
                                : "reads come from the host's copy, changes fail")
            << std::endl;
  if (options_.strict) out.refusal = "the LDAP server is away (--ldap-strict)";
  return out;
}

simhost::WriteThrough LdapServerSource::WriteThrough() {
  LdapDirectory* server = server_.get();
  return [server](const std::vector<simhost::DirectoryChange>& changes) {
    return server->Send(changes);
  };
}

void LdapServerSource::Close() {
  if (server_) server_->Disconnect();
}

}  // namespace zhost
