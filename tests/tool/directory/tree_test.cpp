// The tree's entries hold their rare facts out of line: only an entry that carries one holds a set,
// and a copy of an entry is a copy of its facts too.
#include "directory/tree.h"

#include <gtest/gtest.h>

#include <string>

#include "ldif/reader.h"
#include "ldif_test_files.h"

namespace zhost {
namespace {

// Each kind of fact read from a file, on an entry below the base (cn=E,o=x, after a group
// cn=G,o=x): whether the entry holds a set, and what its facts read as.
TEST(TreeFacts, OnlyAnEntryCarryingAFactHoldsASet) {
  struct Case {
    std::string lines;  // the entry's lines after its objectClass
    bool holds;
    std::string facts;
  } cases[] = {
      {"", false, ""},
      {"uidNumber: 7\ndescription: plain\nmail: e@x\n", false, ""},
      {"GUID: 00000000-0000-0000-0000-0000000000e1\n", false, ""},
      {"hostRemoteOnly: TRUE\n", false, ""},
      {"uidNumber: -2\n", true, "out -2"},
      {"hostManages: cn=G,o=x\n", true, "manages 2"},
      {"hostSecurityEquals: cn=G,o=x\n", true, "equals 2"},
      {"hostAnswersUid: 12\n", true, "answers 12"},
      {"hostConnection: console\n", true, "connections 1"},
      {"hostVolume: V1\nhostMountPath: /srv/V1\n", true, "volume V1 at /srv/V1"},
      {"zarvModifyTime: 1700000000.5.9\n", true, "modified 1700000000 5 9"},
  };
  for (const Case& c : cases) {
    std::string text = std::string(kBase) +
                       "\ndn: cn=G,o=x\nobjectClass: groupOfNames\n"
                       "\ndn: cn=E,o=x\nobjectClass: inetOrgPerson\n" +
                       c.lines;
    DirectoryTree tree = ReadLdifText("facts", text);
    ASSERT_EQ(tree.entries.size(), 4u) << c.lines;
    const DirectoryEntry& e = tree.entries[3];
    EXPECT_EQ(e.hasFacts(), c.holds) << c.lines;
    const EntryFacts& f = e.facts();
    std::string read;
    if (f.uidOutOfRange) read += "out " + *f.uidOutOfRange;
    for (int m : f.manages) read += "manages " + std::to_string(m);
    for (int q : f.equivalentTo) read += "equals " + std::to_string(q);
    for (uint32_t u : f.answersUids) read += "answers " + std::to_string(u);
    if (!f.connections.empty()) read += "connections " + std::to_string(f.connections.size());
    if (f.volumeName) read += "volume " + *f.volumeName + " at " + f.mountPath.value_or("-");
    if (f.modifyTime)
      read += "modified " + std::to_string((*f.modifyTime)[0]) + " " +
              std::to_string((*f.modifyTime)[1]) + " " + std::to_string((*f.modifyTime)[2]);
    EXPECT_EQ(read, c.facts) << c.lines;
    // The group names no one and carries nothing of its own.
    EXPECT_FALSE(tree.entries[2].hasFacts()) << c.lines;
  }
}

TEST(TreeFacts, ACopyOwnsItsOwnFactsAndAMoveTakesThem) {
  DirectoryEntry plain;
  plain.dn = "cn=p";
  DirectoryEntry with;
  with.dn = "cn=w";
  with.editFacts().manages = {1, 2};
  with.editFacts().volumeName = "V";

  DirectoryEntry plainCopy = plain;
  EXPECT_FALSE(plainCopy.hasFacts());
  EXPECT_EQ(plainCopy.dn, "cn=p");

  DirectoryEntry copy = with;
  copy.editFacts().manages.push_back(3);
  copy.editFacts().volumeName = "W";
  EXPECT_EQ(with.facts().manages, (std::vector<int>{1, 2}));
  EXPECT_EQ(with.facts().volumeName, "V");
  EXPECT_EQ(copy.facts().manages, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(copy.dn, "cn=w");

  // Assigning a plain entry over one with facts leaves none; assigning back copies them.
  copy = plain;
  EXPECT_FALSE(copy.hasFacts());
  EXPECT_TRUE(copy.facts().manages.empty());
  copy = with;
  EXPECT_EQ(copy.facts().volumeName, "V");

  DirectoryEntry moved = std::move(with);
  EXPECT_EQ(moved.facts().manages, (std::vector<int>{1, 2}));
  EXPECT_EQ(moved.dn, "cn=w");
}

}  // namespace
}  // namespace zhost
