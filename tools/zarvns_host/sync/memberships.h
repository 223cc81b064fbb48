// Users' groups kept in their security-equivalence vectors as a followed directory's changes land.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zhost {

// The groups the directory records for a user (directory/seed.cpp: the entries whose member or
// uniqueMember names it, the posixGroups whose memberUid is its uid) are part of its
// security-equivalence vector after the host's own equivalences. A load seeds them; this keeps
// them as the followed directory's changes are applied: a group's members changing, a user
// added, renamed or given another uid, either one removed. Only the groups' part of a vector
// changes: the host's own equivalences stay where they are, and a group that joins comes last.
//
// What it knows of the directory it reads from the model once, at the first change, and keeps
// beside it from then on; each change costs what it touches (its entry's values and the users
// of its groups), never a walk of the directory. Used from the sync thread only, as the
// applier that calls it.
class Memberships {
 public:
  // `base`: the followed server's base, which the members' DNs carry.
  explicit Memberships(std::string base);

  // Before each change lands in the model: the first call reads what the model holds.
  void Ready();
  // The entry `id` now holds these values (named as the model names them), under `dn` (its
  // name below the base).
  void Applied(uint32_t id, const std::string& dn,
               const std::vector<std::pair<std::string, std::string>>& values);
  // The entry `id` left the model.
  void Removed(uint32_t id);

 private:
  // What one entry gives: as a group, the names (normal forms) and uids of its members; as a
  // user, its uids (values and its name's).
  struct Facts {
    std::vector<std::pair<std::string, std::string>> members;  // normal form, name below the base
    std::vector<std::string> memberUids, uids;
  };
  // From an entry's values and its name's pairs.
  Facts FactsOf(const std::vector<std::pair<std::string, std::string>>& values,
                const std::vector<std::pair<std::string, std::string>>& naming) const;
  // Replaces what the indexes hold of `id` with `facts`.
  void Index(uint32_t id, Facts facts);
  // The users a group's facts name, as the model holds them now.
  std::set<uint32_t> MembersOf(uint32_t group, const Facts& facts) const;
  // The groups the directory records for the user named `dn` with `uids`.
  std::set<uint32_t> GroupsOf(uint32_t user, const std::string& dn,
                              const std::vector<std::string>& uids) const;
  // The user's groups are now `groups`: its vector follows.
  void SetGroups(uint32_t user, const std::set<uint32_t>& groups);

  std::string base_;
  bool built_ = false;
  std::unordered_map<uint32_t, Facts> facts_;  // by entry, those with members or uids
  std::unordered_map<std::string, std::set<uint32_t>> groupsByMember_;  // by member's normal form
  std::unordered_map<std::string, std::set<uint32_t>> groupsByUid_;     // by memberUid
  std::unordered_map<std::string, std::set<uint32_t>> usersByUid_;      // by uid
  std::unordered_map<uint32_t, std::set<uint32_t>> groupsOf_;           // by user
  std::unordered_map<uint32_t, std::set<uint32_t>> membersOf_;          // by group
};

}  // namespace zhost
