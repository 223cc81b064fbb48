// Seeding the simulated host with a directory read from LDIF.
#include "ldif_loader.h"
#include "simhost/control.h"
#include "simhost/control_nameserv.h"
#include "simhost/control_replica.h"
#include "simhost/control_volumes.h"

namespace zhost {

std::vector<uint32_t> Seed(const LdifTree& tree) {
  simhost::Reset();
  simhost::ResetNameServ();
  // The default tree's organisation and server give way to the file's.
  uint32_t defaultServer = simhost::ServerEntry(), defaultOrg = simhost::OrganisationEntry();
  simhost::RemoveEntry(defaultServer);
  simhost::RemoveEntry(defaultOrg);
  if (tree.treeName) {
    simhost::SetTreeName(*tree.treeName);
    simhost::SetLocalReferral("ref:" + *tree.treeName);
  }
  std::vector<uint32_t> ids;
  ids.reserve(tree.entries.size());
  simhost::ReserveEntries(tree.entries.size());
  simhost::EntryContent content;
  for (const LdifEntry& e : tree.entries) {
    content.parent = e.parent < 0 ? 0 : ids[e.parent];
    content.rdn = e.rdn;
    content.objectClass = e.objectClass;
    content.guid = e.guid;
    content.uid = e.uid;
    content.remoteOnly = e.remoteOnly;
    content.strings.clear();
    for (const LdifAttribute& a : e.attributes) content.strings.emplace_back(a.name, a.value);
    ids.push_back(simhost::LoadEntry(content));
  }
  simhost::SetServerEntry(ids[tree.server]);
  for (size_t i = 0; i < tree.entries.size(); ++i) {
    const LdifEntry& e = tree.entries[i];
    for (int target : e.manages) simhost::GrantManagement(ids[i], ids[target]);
    if (!e.equivalentTo.empty()) {
      std::vector<uint32_t> vector{ids[i]};
      for (int other : e.equivalentTo) vector.push_back(ids[other]);
      simhost::SetSecurityEquivalence(ids[i], vector);
    }
    for (uint32_t uid : e.answersUids) simhost::MapUidTo(uid, ids[i]);
  }
  for (size_t i = 0; i < tree.entries.size(); ++i)
    if (tree.entries[i].volumeName)
      simhost::AddServerVolume(*tree.entries[i].volumeName, simhost::DistName(ids[i]));
  // Connections in file order, so that their numbers follow it.
  for (size_t i = 0; i < tree.entries.size(); ++i) {
    const LdifEntry& e = tree.entries[i];
    for (const LdifConnection& c : e.connections) {
      simhost::ConnectionSeed seed;
      seed.identity = ids[i];
      seed.flags = c.console ? 8u : 0u;
      seed.authLevel = c.authLevel;
      seed.supervisor = c.supervisor;
      seed.zarv = c.zarv;
      seed.name = simhost::DistName(ids[i]);
      seed.tree = tree.treeName.value_or("T1");
      seed.sev = {ids[i]};
      for (int other : e.equivalentTo) seed.sev.push_back(ids[other]);
      simhost::AddConnection(seed);
    }
  }
  simhost::ClearJournal();
  simhost::ClearLogs();
  return ids;
}

}  // namespace zhost
