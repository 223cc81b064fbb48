// Seeding the simulated host with a directory read from LDIF.
#include <cctype>

#include "ldif_loader.h"
#include "simhost/control.h"
#include "simhost/control_nameserv.h"
#include "simhost/control_replica.h"
#include "simhost/control_volumes.h"

namespace zhost {

// An entry with a UUID keeps its key when it is renamed or moved. Without one the DN is the key,
// upper-cased so that a change of case alone gives the same entry: "cn=u1,o=org" becomes
// "DN:CN=U1,O=ORG".
std::string EntryIds::KeyOf(const LdifEntry& e) {
  if (!e.uuid.empty()) return "uuid:" + e.uuid;
  std::string key = "dn:" + e.dn;
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

// 0 means that no earlier load had the key.
uint32_t EntryIds::Find(const std::string& key) const {
  auto it = byKey_.find(key);
  return it == byKey_.end() ? 0 : it->second;
}

// The whole map is replaced, so entries gone from the directory are forgotten, while next_ keeps
// their numbers from being given again.
void EntryIds::Replace(std::unordered_map<std::string, uint32_t> byKey, uint32_t next) {
  byKey_ = std::move(byKey);
  next_ = next;
}

// Resets the simulated host, so whatever it held before is gone. ids may be null; numbering then
// carries nothing over from earlier loads.
TreeSeed::TreeSeed(EntryIds* ids) : ids_(ids) {
  simhost::Reset();
  simhost::ResetNameServ();
  // The default tree's organisation and server give way to the file's.
  uint32_t defaultServer = simhost::ServerEntry(), defaultOrg = simhost::OrganisationEntry();
  simhost::RemoveEntry(defaultServer);
  simhost::RemoveEntry(defaultOrg);
  // A reset numbers entries from the start again; those of earlier loads are not given again.
  if (ids_ != nullptr) simhost::RaiseNextEntryID(ids_->next());
}

// Entries must be added in the tree's order, each parent before its children: e.parent is an index
// into loaded_, and Finish pairs the IDs with tree.entries by position. A negative parent becomes
// 0.
void TreeSeed::Add(const LdifEntry& e) {
  simhost::EntryContent content;
  content.parent = e.parent < 0 ? 0 : loaded_[e.parent];
  content.rdn = e.rdn;
  content.objectClass = e.objectClass;
  content.guid = e.guid;
  content.uid = e.uid;
  content.remoteOnly = e.remoteOnly;
  content.strings.reserve(e.attributes.size());
  for (const LdifAttribute& a : e.attributes) content.strings.emplace_back(a.name, a.value);
  if (ids_ == nullptr) {
    loaded_.push_back(simhost::LoadEntry(content));
    return;
  }
  std::string key = EntryIds::KeyOf(e);
  // An entry known from the last load asks for its old ID again, a new one passes 0.
  uint32_t id = simhost::LoadEntry(content, ids_->Find(key));
  loaded_.push_back(id);
  keys_.emplace(std::move(key), id);
}

// Runs once, after every Add, since it moves loaded_ and keys_ away. The links wait until here
// because an entry may refer to one that stands later in the file.
std::vector<uint32_t> TreeSeed::Finish(const LdifTree& tree) {
  std::vector<uint32_t> ids = std::move(loaded_);
  if (tree.treeName) {
    simhost::SetTreeName(*tree.treeName);
    simhost::SetLocalReferral("ref:" + *tree.treeName);
  }
  simhost::SetServerEntry(ids[tree.server]);
  for (size_t i = 0; i < tree.entries.size(); ++i) {
    const LdifEntry& e = tree.entries[i];
    for (int target : e.manages) simhost::GrantManagement(ids[i], ids[target]);
    if (!e.equivalentTo.empty()) {
      // The list begins with the entry's own ID, as does the one given to its connections below.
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
  // Drops what the seeding itself left in the journal and logs.
  simhost::ClearJournal();
  simhost::ClearLogs();
  // Comes last, when every entry has its number, so the next TreeSeed starts numbering beyond them
  // all.
  if (ids_ != nullptr) ids_->Replace(std::move(keys_), simhost::NextEntryID());
  return ids;
}

// The result holds at position i the ID of tree.entries[i]. Space is reserved after the
// constructor, which resets the host.
std::vector<uint32_t> Seed(const LdifTree& tree, EntryIds* ids) {
  TreeSeed seed(ids);
  simhost::ReserveEntries(tree.entries.size());
  for (const LdifEntry& e : tree.entries) seed.Add(e);
  return seed.Finish(tree);
}

}  // namespace zhost
