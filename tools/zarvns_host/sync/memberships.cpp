// Users' groups kept in their security-equivalence vectors as a followed directory's changes land.
#include "sync/memberships.h"

#include <algorithm>

#include "directory/dn.h"
#include "simhost/control.h"
#include "simhost/control_replica.h"
#include "simhost/control_walk.h"

namespace zhost {

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

// The types whose values make an entry a group or name a user.
const char* const kTypes[] = {"member", "uniqueMember", "memberUid", "uid"};

// Only the first RDN counts, and a DN that does not parse gives no pairs.
std::vector<NamePart> NamingOfDn(const std::string& dn) {
  std::string problem;
  std::optional<ParsedDn> parsed = ParseDn(dn, &problem);
  return parsed ? HostRdnParts(parsed->rdn) : std::vector<NamePart>{};
}

}  // namespace

Memberships::Memberships(std::string base) : base_(std::move(base)) {}

// Member DNs are cut down to names below the base, the form in which Applied gets its `dn`, so the
// two meet in groupsByMember_: with base dc=org, uid=ann,ou=people,dc=org becomes
// uid=ann,ou=people. A value outside the base is kept whole; one that does not parse is dropped.
Memberships::Facts Memberships::FactsOf(const Values& values, const Values& naming) const {
  Facts f;
  for (const auto& [name, value] : values) {
    if (SameName(name, "member") || SameName(name, "uniqueMember")) {
      std::string problem, below = value;
      if (!base_.empty())
        if (std::optional<std::string> cut = BelowBase(value, base_, &problem)) below = *cut;
      if (std::optional<ParsedDn> parsed = ParseDn(below, &problem))
        f.members.emplace_back(std::move(parsed->normal), below);
    } else if (SameName(name, "memberUid")) {
      f.memberUids.push_back(value);
    } else if (SameName(name, "uid")) {
      f.uids.push_back(value);
    }
  }
  // A user named by its uid (uid=ann) holds it as its name, not among its values.
  for (const auto& [type, value] : naming)
    if (SameName(type, "uid")) f.uids.push_back(value);
  return f;
}

// The first call must come before a change lands, because it takes the vectors as already matching
// what the model holds. Read after the change, the new state would pass for the old one and
// Applied would find nothing to update.
void Memberships::Ready() {
  if (built_) return;
  built_ = true;
  std::vector<uint32_t> entries = simhost::AllEntries();
  for (uint32_t id : entries) {
    Values values;
    for (const char* type : kTypes)
      for (std::string& v : simhost::StringValues(id, type))
        values.emplace_back(type, std::move(v));
    Index(id, FactsOf(values, NamingOf(id)));
  }
  // Once every name and uid is known, each group's users; the vectors hold them already.
  for (const auto& [id, facts] : facts_) {
    // This needs a second pass: a memberUid resolves through usersByUid_, which is complete only
    // once each entry has gone through Index.
    std::set<uint32_t> members = MembersOf(id, facts);
    for (uint32_t user : members) groupsOf_[user].insert(id);
    if (!members.empty()) membersOf_[id] = std::move(members);
  }
}

// The old facts say which keys hold the id, so those are cleared before the new ones go in;
// otherwise a dropped member would still lead to this group.
void Memberships::Index(uint32_t id, Facts facts) {
  if (auto old = facts_.find(id); old != facts_.end()) {
    for (const auto& member : old->second.members) groupsByMember_[member.first].erase(id);
    for (const std::string& uid : old->second.memberUids) groupsByUid_[uid].erase(id);
    for (const std::string& uid : old->second.uids) usersByUid_[uid].erase(id);
    facts_.erase(old);
  }
  if (facts.members.empty() && facts.memberUids.empty() && facts.uids.empty()) return;
  // Names and uids are indexed even when no entry has them yet, so a user that arrives after its
  // group finds it through GroupsOf.
  for (const auto& member : facts.members) groupsByMember_[member.first].insert(id);
  for (const std::string& uid : facts.memberUids) groupsByUid_[uid].insert(id);
  for (const std::string& uid : facts.uids) usersByUid_[uid].insert(id);
  facts_.emplace(id, std::move(facts));
}

// A member name without an entry in the model adds nothing, and a uid shared by several entries
// brings them all in. The set folds a user named both by DN and by uid into one.
std::set<uint32_t> Memberships::MembersOf(uint32_t group, const Facts& facts) const {
  std::set<uint32_t> out;
  for (const auto& member : facts.members)
    if (std::optional<uint32_t> id = simhost::FindAnyEntry(DottedName(member.second)))
      out.insert(*id);
  for (const std::string& uid : facts.memberUids)
    if (auto users = usersByUid_.find(uid); users != usersByUid_.end())
      out.insert(users->second.begin(), users->second.end());
  // A group that names itself is not its own member; GroupsOf leaves out the same pair.
  out.erase(group);
  return out;
}

std::set<uint32_t> Memberships::GroupsOf(uint32_t user, const std::string& dn,
                                         const std::vector<std::string>& uids) const {
  std::set<uint32_t> out;
  std::string problem;
  if (std::optional<ParsedDn> parsed = ParseDn(dn, &problem))
    if (auto groups = groupsByMember_.find(parsed->normal); groups != groupsByMember_.end())
      out.insert(groups->second.begin(), groups->second.end());
  for (const std::string& uid : uids)
    if (auto groups = groupsByUid_.find(uid); groups != groupsByUid_.end())
      out.insert(groups->second.begin(), groups->second.end());
  out.erase(user);
  return out;
}

// Works on the difference between the groups held and the new ones, so the rest of the vector
// keeps its order. With held {5, 7}, groups {7, 9} and the vector [3, 5, 7], 5 goes, 9 is appended
// and [3, 7, 9] is stored. membersOf_ changes in step, so a caller must not be iterating over one
// of its sets.
void Memberships::SetGroups(uint32_t user, const std::set<uint32_t>& groups) {
  std::set<uint32_t>& held = groupsOf_[user];
  if (held == groups) {
    // The lookup above made an empty entry for a user without groups; it is not kept.
    if (held.empty()) groupsOf_.erase(user);
    return;
  }
  std::vector<uint32_t> vector =
      simhost::SecurityEquivalenceOf(user).value_or(std::vector<uint32_t>{user});
  for (uint32_t g : held)
    if (!groups.count(g)) {
      vector.erase(std::remove(vector.begin(), vector.end(), g), vector.end());
      membersOf_[g].erase(user);
    }
  for (uint32_t g : groups)
    if (!held.count(g)) {
      // A group that is in the vector already is not added twice.
      if (std::find(vector.begin(), vector.end(), g) == vector.end()) vector.push_back(g);
      membersOf_[g].insert(user);
    }
  simhost::SetSecurityEquivalence(user, vector);
  if (groups.empty())
    groupsOf_.erase(user);
  else
    held = groups;
}

void Memberships::Applied(uint32_t id, const std::string& dn, const Values& values) {
  Ready();
  Facts facts = FactsOf(values, NamingOfDn(dn));
  // Copied, because `facts` is moved into the index before GroupsOf needs the uids.
  std::vector<std::string> uids = facts.uids;
  Index(id, std::move(facts));
  // As a group: its users now.
  std::set<uint32_t> before;
  if (auto held = membersOf_.find(id); held != membersOf_.end()) before = held->second;
  auto it = facts_.find(id);
  // Index keeps no facts for an entry without members or uids, so an entry that stopped being a
  // group ends with no users.
  std::set<uint32_t> after = it == facts_.end() ? std::set<uint32_t>{} : MembersOf(id, it->second);
  for (uint32_t user : before)
    if (!after.count(user)) {
      std::set<uint32_t> groups = groupsOf_[user];
      groups.erase(id);
      SetGroups(user, groups);
    }
  for (uint32_t user : after)
    if (!before.count(user)) {
      std::set<uint32_t> groups = groupsOf_[user];
      groups.insert(id);
      SetGroups(user, groups);
    }
  // As a user: the groups that name it now, by its name or its uid.
  SetGroups(id, GroupsOf(id, dn, uids));
  if (auto held = membersOf_.find(id); held != membersOf_.end() && held->second.empty())
    membersOf_.erase(held);
}

void Memberships::Removed(uint32_t id) {
  Ready();
  Index(id, Facts{});
  if (auto held = membersOf_.find(id); held != membersOf_.end()) {
    // A copy, as each SetGroups erases a user from the set in membersOf_.
    std::set<uint32_t> users = held->second;
    for (uint32_t user : users) {
      std::set<uint32_t> groups = groupsOf_[user];
      groups.erase(id);
      SetGroups(user, groups);
    }
    membersOf_.erase(id);
  }
  // Its own vector leaves with it.
  if (auto groups = groupsOf_.find(id); groups != groupsOf_.end()) {
    // The groups' own facts still name the entry, so one that comes back under the same name or
    // uid is joined to them again by Applied.
    for (uint32_t g : groups->second) membersOf_[g].erase(id);
    groupsOf_.erase(groups);
  }
}

}  // namespace zhost
