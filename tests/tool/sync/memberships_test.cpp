// The users' groups in their security-equivalence vectors as followed changes are applied.
#include "sync/memberships.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory/seed.h"
#include "ldif/reader.h"
#include "ldif_test_files.h"
#include "simhost/control.h"
#include "simhost/control_walk.h"
#include "sync/applier.h"

namespace zhost {
namespace {

// One change the server sends (a record, or the removal of the entry of `uuid` when `dn` is
// empty), and the vectors it leaves, each a user's name and the names in its vector ("" alone:
// none set, the user alone).
struct MembershipStep {
  std::string uuid, dn;
  std::vector<AttributeValue> values;
  std::vector<std::vector<std::string>> vectors;
};

TEST(Memberships, AFollowedChangeOfMembershipCountsAtOnce) {
  DirectoryTree tree = ReadLdifText(
      "groups", std::string(kBase) +
                    "\ndn: cn=ann,o=x\nobjectClass: inetOrgPerson\nuid: ann\n"
                    "hostSecurityEquals: cn=S,o=x\n"
                    "\ndn: uid=bob,o=x\nobjectClass: account\n"
                    "\ndn: cn=staff,o=x\nobjectClass: groupOfNames\nmember: cn=ann,o=x\n");
  Seed(tree);
  SyncApplier applier("dc=zarvns", nullptr);
  const std::vector<AttributeValue> group{{"objectClass", "groupOfNames"}, {"cn", "staff"}};
  auto with = [](std::vector<AttributeValue> v, std::vector<AttributeValue> more) {
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  const MembershipStep steps[] = {
      // A member added, written otherwise than the entry's name: the host's own equivalence
      // stays first, the group that joins comes last.
      {"g1",
       "cn=staff,o=x,dc=zarvns",
       with(group, {{"member", "cn=ann,o=x,dc=zarvns"}, {"member", "UID=Bob, O=x,dc=zarvns"}}),
       {{"cn=ann,o=x", "cn=S,o=x", "cn=staff,o=x"}, {"uid=bob,o=x", "cn=staff,o=x"}}},
      // A member taken away.
      {"g1",
       "cn=staff,o=x,dc=zarvns",
       with(group, {{"member", "uid=bob,o=x,dc=zarvns"}}),
       {{"cn=ann,o=x", "cn=S,o=x"}, {"uid=bob,o=x", "cn=staff,o=x"}}},
      // A posixGroup added: its memberUids by a uid value and by a name's.
      {"g2",
       "cn=users,o=x,dc=zarvns",
       {{"objectClass", "posixGroup"},
        {"cn", "users"},
        {"memberUid", "ann"},
        {"memberUid", "bob"},
        {"memberUid", "dee"}},
       {{"cn=ann,o=x", "cn=S,o=x", "cn=users,o=x"},
        {"uid=bob,o=x", "cn=staff,o=x", "cn=users,o=x"}}},
      // A user added whom both groups name already.
      {"u1",
       "uid=dee,o=x,dc=zarvns",
       {{"objectClass", "account"}, {"uid", "dee"}},
       {{"uid=dee,o=x", "cn=users,o=x"}}},
      // The first group removed: it leaves its users' vectors.
      {"g1", "", {}, {{"uid=bob,o=x", "cn=users,o=x"}, {"cn=ann,o=x", "cn=S,o=x", "cn=users,o=x"}}},
  };
  for (const MembershipStep& step : steps) {
    std::string error;
    if (step.dn.empty())
      applier.Remove(step.uuid, "");
    else
      ASSERT_TRUE(applier.Upsert(step.uuid, EntryRecord{step.dn, step.values}, &error)) << error;
    for (const std::vector<std::string>& names : step.vectors) {
      std::vector<uint32_t> want;
      for (const std::string& name : names) want.push_back(simhost::FindEntry(name).value_or(0));
      uint32_t user = want[0];
      EXPECT_EQ(simhost::SecurityEquivalenceOf(user).value_or(std::vector<uint32_t>{user}), want)
          << step.dn << " " << step.uuid << ": " << names[0];
    }
  }
}

}  // namespace
}  // namespace zhost
