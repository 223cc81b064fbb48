// Seeding the simulated host with a directory read from any source.
#include "directory/seed.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/load_threads.h"
#include "directory/dn.h"
#include "simhost/control.h"
#include "simhost/control_nameserv.h"
#include "simhost/control_replica.h"
#include "simhost/control_volumes.h"

namespace zhost {

simhost::EntryContent HostContentOf(const DirectoryEntry& e, uint32_t parent) {
  simhost::EntryContent content;
  content.parent = parent;
  content.rdn = e.rdn;
  content.objectClass = e.objectClass;
  content.guid = e.guid;
  content.uid = e.uid;
  content.remoteOnly = e.remoteOnly;
  if (e.facts().modifyTime)
    content.mts =
        TIMESTAMP{(*e.facts().modifyTime)[0], static_cast<uint16_t>((*e.facts().modifyTime)[1]),
                  static_cast<uint16_t>((*e.facts().modifyTime)[2])};
  content.strings.reserve(e.attributes.size());
  for (ValueView a : e.attributes) content.strings.emplace_back(a.name, a.value);
  return content;
}

namespace {

// Each entry's security-equivalence vector after itself: the host's own
// equivalences (hostSecurityEquals), then its groups as the directory records
// them: those whose member or uniqueMember names it, and the posixGroups whose
// memberUid is its uid. By the entry's index; one with none is not in the map, so that a large
// tree of users in no group pays nothing an entry.
using Equivalences = std::unordered_map<int, std::vector<int>>;

// What an entry holds that groups are found by: its UIDs (its uid values, then the uids of its
// name) and, for a group, its member, uniqueMember and memberUid values in their order.
struct GroupFacts {
  struct Value {
    int entry;
    enum Kind : uint8_t { kUid, kMember, kMemberUid } kind;
    std::string text;
  };
  std::vector<Value> values;  // by entry, in the tree's order
  bool byDn = false;          // some group names its members by DN
};

Equivalences EquivalencesOf(const DirectoryTree& tree) {
  size_t n = tree.entries.size();
  Equivalences out;
  // Each entry read once, on the load's threads, for what groups are found by; a large tree of
  // users in no group then pays one look at each entry's few values left after the seed.
  std::mutex lock;
  std::map<size_t, GroupFacts> byBegin;  // guarded by lock: each slice's, by where it begins
  ForEachSlice(n, [&](size_t begin, size_t end) {
    GroupFacts facts;
    for (size_t i = begin; i < end; ++i) {
      const DirectoryEntry& e = tree.entries[i];
      int at = static_cast<int>(i);
      for (ValueView a : e.attributes)
        if (SameName(a.name, "uid"))
          facts.values.push_back({at, GroupFacts::Value::kUid, std::string(a.value)});
      // A user named by its uid (uid=ann) holds that value as its name, not among its values.
      for (NamePart& part : HostRdnParts(e.rdn))
        if (SameName(part.first, "uid"))
          facts.values.push_back({at, GroupFacts::Value::kUid, std::move(part.second)});
      for (ValueView a : e.attributes) {
        bool byDn = SameName(a.name, "member") || SameName(a.name, "uniqueMember");
        if (byDn || SameName(a.name, "memberUid"))
          facts.values.push_back({at,
                                  byDn ? GroupFacts::Value::kMember : GroupFacts::Value::kMemberUid,
                                  std::string(a.value)});
        facts.byDn = facts.byDn || byDn;
      }
    }
    std::lock_guard<std::mutex> hold(lock);
    byBegin.emplace(begin, std::move(facts));
  });
  std::vector<GroupFacts> slices;
  for (auto& [begin, facts] : byBegin) slices.push_back(std::move(facts));
  bool members = false;
  for (const GroupFacts& f : slices) members = members || f.byDn;
  // Parsing every entry's name is most of this step in a large tree: done on the load's
  // threads, and only when some group names its members by DN.
  std::vector<std::string> names(members ? n : 0);
  if (members)
    ForEachSlice(n, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) names[i] = ComparableName(tree.entries[i].dn);
    });
  std::unordered_map<std::string, int> byName;
  byName.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i)
    byName.emplace(std::move(names[i]), static_cast<int>(i));
  std::unordered_map<std::string, std::vector<int>> byUid;
  for (const GroupFacts& f : slices)
    for (const GroupFacts::Value& v : f.values)
      if (v.kind == GroupFacts::Value::kUid) byUid[v.text].push_back(v.entry);
  for (size_t i = 0; i < n; ++i)
    if (tree.entries[i].hasFacts() && !tree.entries[i].facts().equivalentTo.empty())
      out[static_cast<int>(i)] = tree.entries[i].facts().equivalentTo;
  auto add = [&](int member, int group) {
    std::vector<int>& v = out[member];
    if (member != group && std::find(v.begin(), v.end(), group) == v.end()) v.push_back(group);
  };
  for (const GroupFacts& f : slices)
    for (const GroupFacts::Value& v : f.values) {
      if (v.kind == GroupFacts::Value::kMember) {
        auto it = byName.find(ComparableName(v.text));
        if (it != byName.end()) add(it->second, v.entry);
      } else if (v.kind == GroupFacts::Value::kMemberUid) {
        if (auto it = byUid.find(v.text); it != byUid.end())
          for (int member : it->second) add(member, v.entry);
      }
    }
  return out;
}

}  // namespace

TreeSeed::TreeSeed(const std::vector<uint32_t>* kept) : kept_(kept) {
  uint32_t next = simhost::NextEntryID();
  simhost::Reset();
  simhost::ResetNameServ();
  // The default tree's organisation and server give way to the file's.
  uint32_t defaultServer = simhost::ServerEntry(), defaultOrg = simhost::OrganisationEntry();
  simhost::RemoveEntry(defaultServer);
  simhost::RemoveEntry(defaultOrg);
  // A reset numbers entries from the start again; a reload gives no ID of the run again.
  if (kept_ != nullptr) simhost::RaiseNextEntryID(next);
}

void TreeSeed::Reserve(size_t entries) {
  simhost::ReserveEntries(entries);
}

void TreeSeed::Add(const DirectoryEntry& e) {
  simhost::EntryContent content = HostContentOf(e, e.parent < 0 ? 0 : loaded_[e.parent]);
  uint32_t id = kept_ != nullptr && loaded_.size() < kept_->size() ? (*kept_)[loaded_.size()] : 0;
  loaded_.push_back(simhost::SeedEntry(content, id));
}

std::vector<uint32_t> TreeSeed::Finish(const DirectoryTree& tree) {
  std::vector<uint32_t> ids = std::move(loaded_);
  if (tree.treeName) {
    simhost::SetTreeName(*tree.treeName);
    simhost::SetLocalReferral("ref:" + *tree.treeName);
  }
  // 0: no entry stands for the server (a stock directory without --server-entry).
  simhost::SetServerEntry(tree.server >= 0 ? ids[tree.server] : 0);
  Equivalences equivalences = EquivalencesOf(tree);
  static const std::vector<int> kNone;
  auto equivalencesOf = [&](size_t i) -> const std::vector<int>& {
    auto it = equivalences.find(static_cast<int>(i));
    return it == equivalences.end() ? kNone : it->second;
  };
  for (size_t i = 0; i < tree.entries.size(); ++i) {
    const DirectoryEntry& e = tree.entries[i];
    for (int target : e.facts().manages) simhost::GrantManagement(ids[i], ids[target]);
    if (!equivalencesOf(i).empty()) {
      std::vector<uint32_t> vector{ids[i]};
      for (int other : equivalencesOf(i)) vector.push_back(ids[other]);
      simhost::SetSecurityEquivalence(ids[i], vector);
    }
    for (uint32_t uid : e.facts().answersUids) simhost::MapUidTo(uid, ids[i]);
  }
  for (size_t i = 0; i < tree.entries.size(); ++i)
    if (tree.entries[i].facts().volumeName)
      simhost::AddServerVolume(*tree.entries[i].facts().volumeName, simhost::DistName(ids[i]));
  // Connections in file order, so that their numbers follow it.
  for (size_t i = 0; i < tree.entries.size(); ++i) {
    const DirectoryEntry& e = tree.entries[i];
    for (const HostConnection& c : e.facts().connections) {
      simhost::ConnectionSeed seed;
      seed.identity = ids[i];
      seed.flags = c.console ? 8u : 0u;
      seed.authLevel = c.authLevel;
      seed.supervisor = c.supervisor;
      seed.zarv = c.zarv;
      seed.name = simhost::DistName(ids[i]);
      seed.tree = tree.treeName.value_or("T1");
      seed.sev = {ids[i]};
      for (int other : equivalencesOf(i)) seed.sev.push_back(ids[other]);
      simhost::AddConnection(seed);
    }
  }
  simhost::ClearJournal();
  simhost::ClearLogs();
  return ids;
}

void TreeSeed::AddAndShed(DirectoryEntry& e) {
  Add(e);
  e.attributes.KeepOnly([](std::string_view name) {
    return SameName(name, "uid") || SameName(name, "member") || SameName(name, "uniqueMember") ||
           SameName(name, "memberUid");
  });
}

std::vector<uint32_t> Seed(const DirectoryTree& tree, const std::vector<uint32_t>* kept) {
  TreeSeed seed(kept);
  seed.Reserve(tree.entries.size());
  for (const DirectoryEntry& e : tree.entries) seed.Add(e);
  return seed.Finish(tree);
}

std::vector<uint32_t> SeedAndShed(DirectoryTree& tree, const std::vector<uint32_t>* kept) {
  TreeSeed seed(kept);
  seed.Reserve(tree.entries.size());
  for (DirectoryEntry& e : tree.entries) seed.AddAndShed(e);
  return seed.Finish(tree);
}

}  // namespace zhost
