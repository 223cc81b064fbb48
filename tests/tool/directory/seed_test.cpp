// Seeding the simulated host from a directory read from LDIF.
#include "directory/seed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "directory/dn.h"
#include "directory/identity_map.h"
#include "host/host.h"
#include "ldif/reader.h"
#include "ldif_test_files.h"
#include "simhost/control.h"
#include "simhost/control_walk.h"

namespace zhost {
namespace {

TEST(Seed, GivesTheHostEveryFact) {
  TempFile f(std::string(kBase) +
             "\n"
             "dn: cn=g,o=x\n"
             "objectClass: groupOfNames\n"
             "hostManages: cn=S,o=x\n"
             "\n"
             "dn: cn=u,o=x\n"
             "objectClass: inetOrgPerson\n"
             "GUID:: AAECAwQFBgcICQoLDA0ODw==\n"
             "uidNumber: 500\n"
             "hostSecurityEquals: cn=g,o=x\n"
             "hostConnection: console auth=2\n"
             "Description: first user\n"
             "\n"
             "dn: cn=r,o=x\n"
             "objectClass: inetOrgPerson\n"
             "hostRemoteOnly: TRUE\n"
             "hostAnswersUid: 77\n");
  std::vector<uint32_t> ids = Seed(ReadLdif(f.path()));
  ASSERT_EQ(ids.size(), 5u);
  uint32_t server = ids[1], group = ids[2], user = ids[3], remote = ids[4];
  EXPECT_EQ(simhost::ServerEntry(), server);
  EXPECT_EQ(simhost::DistName(user), ".CN=u.O=x.T9.");
  EXPECT_EQ(simhost::FindEntry("cn=u,o=x"), user);
  EXPECT_EQ(simhost::Values(user, "GUID")[0],
            std::vector<uint8_t>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(simhost::StringValues(user, "Description"), std::vector<std::string>{"first user"});
  EXPECT_TRUE(simhost::IsRemoteOnly(remote));
  // The user manages the server through its equivalence to the group.
  int granted = 0;
  EXPECT_EQ(_GlobalCheckManagement(0, server, 8, user, &granted, nullptr, 4), 0);
  EXPECT_EQ(granted, 1);
  uint32_t mapped = 0;
  EXPECT_EQ(MapUIDToLocalID(77, &mapped), 0);
  EXPECT_EQ(mapped, remote);
  // The first connection of the table is the user's, with its vector.
  uint32_t identity = 0, count = 0;
  uint32_t* list = nullptr;
  EXPECT_EQ(CTGetConnIdentity(10, &identity), 0);
  EXPECT_EQ(identity, user);
  EXPECT_EQ(CTGetConnAuthLevel(10), 2);
  EXPECT_EQ(CTGetConnSEV(10, &count, &list), 0);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(list[0], user);
  EXPECT_EQ(list[1], group);
  std::free(list);
  // The default tree's organisation and server are gone.
  EXPECT_FALSE(simhost::FindEntry(".CN=SRV1.O=org.T1."));
}

// A tree loaded again keeps the IDs of the entries it held: known by the
// server's entryUUID (a renamed entry too), else by name, as does an entry
// made in the model during the run; a deleted entry's ID is not given to a
// new one.
TEST(Seed, AReloadKeepsTheIDsOfTheEntriesItKnows) {
  auto entry = [](const std::string& dn, const std::string& uuid) {
    return "\ndn: " + dn + "\nobjectClass: inetOrgPerson\n" +
           (uuid.empty() ? "" : "entryUUID: " + uuid + "\n");
  };
  std::string before = std::string(kBase) + entry("cn=a,o=x", "") +
                       entry("cn=b,o=x", "0b000000-0000-4000-8000-000000000000") +
                       entry("cn=c,o=x", "0c000000-0000-4000-8000-000000000000") +
                       entry("cn=d,o=x", "");
  // c is deleted, b renamed, e added before the others; m was made by the host.
  std::string after = std::string(kBase) + entry("cn=e,o=x", "") + entry("cn=a,o=x", "") +
                      entry("cn=b2,o=x", "0b000000-0000-4000-8000-000000000000") +
                      entry("cn=d,o=x", "") +
                      entry("cn=m,o=x", "0d000000-0000-4000-8000-000000000000");
  DirectoryTree one = ReadLdifText("before", before), two = ReadLdifText("after", after);
  std::vector<uint32_t> first = Seed(one);
  ASSERT_EQ(first.size(), 6u);  // o=x, the server, a, b, c, d
  uint32_t made = simhost::AddEntry({.parent = first[0], .rdn = "CN=m", .objectClass = "device"});
  uint32_t highest = std::max(made, *std::max_element(first.begin(), first.end()));
  IdentityMap identities;
  identities.PairTree(one, first);
  std::vector<uint32_t> kept = identities.Keep(two);
  std::vector<uint32_t> second = Seed(two, &kept);
  ASSERT_EQ(second.size(), 7u);  // o=x, the server, e, a, b2, d, m
  EXPECT_EQ(second[0], first[0]);
  EXPECT_EQ(second[1], first[1]);
  EXPECT_EQ(second[3], first[2]);  // a, by name
  EXPECT_EQ(second[4], first[3]);  // b renamed b2, by UUID
  EXPECT_EQ(second[5], first[5]);  // d, by name
  EXPECT_EQ(second[6], made);      // m, by name: its UUID was not known
  EXPECT_GT(second[2], highest);   // e: an ID never given, not c's
  EXPECT_EQ(simhost::FindEntry("cn=b2,o=x"), first[3]);
  EXPECT_EQ(simhost::FindEntry("cn=e,o=x"), second[2]);
  EXPECT_FALSE(simhost::FindEntry("cn=c,o=x"));
  EXPECT_FALSE(simhost::EntryExists(first[4]));
  // Without the earlier IDs, a load numbers its entries from the start.
  std::vector<uint32_t> fresh = Seed(two);
  EXPECT_EQ(std::vector<uint32_t>(fresh.begin(), fresh.begin() + 6), first);
}

// A user's groups as the directory records them join its security-equivalence vector, after the
// host's own equivalences: member and uniqueMember by name (in any writing of it, with the
// server's base or without), memberUid by the user's uid (a value, or its name's).
// Seeding that sheds the tree's values (a source's load) finds the same groups, and the tree
// keeps only the values they are found by while the model holds every value.
TEST(Seed, AUsersGroupsAreItsSecurityEquivalences) {
  for (bool shed : {false, true}) {
    SetServedBase("dc=example,dc=org");
    DirectoryTree tree = ReadLdifText(
        "groups",
        std::string(kBase) +
            "\ndn: cn=Smith\\, Ann,o=x\nobjectClass: inetOrgPerson\nuid: ann\n"
            "hostSecurityEquals: cn=S,o=x\nDescription: the first\n"
            "\ndn: cn=bob,o=x\nobjectClass: inetOrgPerson\nuid: bob\n"
            "\ndn: cn=carl,o=x\nobjectClass: inetOrgPerson\nDescription: in no group\n"
            "\ndn: uid=dan,o=x\nobjectClass: account\nuid: dan\n"
            "\ndn: cn=Eve+uid=eve,o=x\nobjectClass: inetOrgPerson\nuid: eve\n"
            "\ndn: cn=staff,o=x\nobjectClass: groupOfNames\n"
            "member: CN=Smith\\2C Ann, O=X,dc=example,dc=org\nmember: cn=nobody,o=x\n"
            "\ndn: cn=unique,o=x\nobjectClass: groupOfNames\nuniqueMember: cn=bob,o=x\n"
            "Description: unique\n"
            "\ndn: cn=users,o=x\nobjectClass: posixGroup\nmemberUid: ann\nmemberUid: bob\n"
            "memberUid: BOB\nmemberUid: dan\nmemberUid: eve\n");
    if (shed)
      SeedAndShed(tree);
    else
      Seed(tree);
    auto id = [](const char* name) { return simhost::FindEntry(name).value_or(0); };
    struct Case {
      const char* user;
      std::vector<const char*> vector;  // empty: none set
    } cases[] = {
        {"cn=Smith\\, Ann,o=x",
         {"cn=Smith\\, Ann,o=x", "cn=S,o=x", "cn=staff,o=x", "cn=users,o=x"}},
        {"cn=bob,o=x", {"cn=bob,o=x", "cn=unique,o=x", "cn=users,o=x"}},
        {"cn=carl,o=x", {}},  // in no group: no vector of its own
        // Named by the uid that memberUid gives, alone or beside another pair.
        {"uid=dan,o=x", {"uid=dan,o=x", "cn=users,o=x"}},
        {"CN=Eve+UID=eve,o=x", {"CN=Eve+UID=eve,o=x", "cn=users,o=x"}},
    };
    for (const Case& c : cases) {
      std::vector<uint32_t> expected;
      for (const char* name : c.vector) expected.push_back(id(name));
      std::optional<std::vector<uint32_t>> vector = simhost::SecurityEquivalenceOf(id(c.user));
      EXPECT_EQ(vector.value_or(std::vector<uint32_t>{}), expected) << c.user << " shed " << shed;
    }
    EXPECT_EQ(simhost::StringValues(id("cn=carl,o=x"), "Description"),
              std::vector<std::string>{"in no group"});
    EXPECT_EQ(simhost::StringValues(id("cn=unique,o=x"), "uniqueMember"),
              std::vector<std::string>{"cn=bob,o=x"});
    size_t kept = 0, described = 0;
    for (const DirectoryEntry& e : tree.entries)
      for (ValueView v : e.attributes) {
        ++kept;
        described += SameName(v.name, "Description");
      }
    EXPECT_EQ(described, shed ? 0u : 3u);
    EXPECT_EQ(kept,
              shed ? 10u : 13u);  // 2 uid (the others name), 3 member or uniqueMember, 5 memberUid
    SetServedBase("");
  }
}

}  // namespace
}  // namespace zhost
