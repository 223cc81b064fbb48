// The whole tree's checks: references resolved, one server of its own, GUIDs and volumes once.
#include "directory/tree_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "directory/error.h"

namespace zhost {
namespace {

// A tree of o=x (line 1), its server cn=S (line 2) and cn=u (line 3), changed by each case.
struct CheckedTree {
  DirectoryTree tree;
  // Keys are DNs in upper case and values are indexes into tree.entries, so this map has to follow
  // the order in which the constructor adds the entries.
  std::unordered_map<std::string, int> byDn{{"O=X", 0}, {"CN=S,O=X", 1}, {"CN=U,O=X", 2}};
  std::vector<Reference> references;

  CheckedTree() {
    for (const char* dn : {"o=x", "cn=S,o=x", "cn=u,o=x"}) {
      DirectoryEntry e;
      e.dn = dn;
      e.line = tree.entries.size() + 1;
      e.objectClass = "device";
      tree.entries.push_back(e);
    }
    // The server is recorded twice, as a flag on its entry and as an index in the tree; the case
    // without a server undoes both.
    tree.entries[1].server = true;
    tree.server = 1;
  }
  // Turns either result of CheckTree into one comparable string: the text of the DirectoryError,
  // or "accepted". The check works on the member tree itself, so resolved references can be read
  // from it afterwards.
  std::string Outcome() {
    try {
      CheckTree("src", tree, references, byDn);
    } catch (const DirectoryError& e) {
      return e.what();
    }
    return "accepted";
  }
};

TEST(TreeChecks, RefusesTheFirstFaultOfTheWhole) {
  struct Case {
    const char* name;
    void (*change)(CheckedTree&);
    std::string outcome;
  } cases[] = {
      {"a sound tree", [](CheckedTree&) {}, "accepted"},
      {"a reference to no entry",
       [](CheckedTree& t) {
         t.references.push_back({2, 9, "cn=nobody,o=x", true});
       },
       "src:9: 'cn=nobody,o=x' names no entry of the file"},
      {"a malformed reference",
       [](CheckedTree& t) {
         t.references.push_back({2, 9, "garbage", false});
       },
       "src:9: malformed DN 'garbage'"},
      {"no server entry",
       [](CheckedTree& t) {
         t.tree.entries[1].server = false;
         t.tree.server = -1;
       },
       "src: no entry is the server's own (hostServer: TRUE)"},
      {"a remote-only server", [](CheckedTree& t) { t.tree.entries[1].remoteOnly = true; },
       "src:2: the server's own entry cannot be remote-only"},
      {"one GUID twice",
       [](CheckedTree& t) {
         // The other fifteen bytes are zero-filled, so the two GUIDs are equal. The later entry is
         // blamed and the earlier one named.
         t.tree.entries[0].guid = std::array<uint8_t, 16>{1};
         t.tree.entries[2].guid = std::array<uint8_t, 16>{1};
       },
       "src:3: entry 'cn=u,o=x' has the GUID of 'o=x'"},
      {"a volume without its mount path",
       [](CheckedTree& t) { t.tree.entries[2].editFacts().volumeName = "V"; },
       "src:3: a volume needs both hostVolume and hostMountPath"},
      {"a mount path without its volume",
       [](CheckedTree& t) { t.tree.entries[2].editFacts().mountPath = "/v"; },
       "src:3: a volume needs both hostVolume and hostMountPath"},
      {"one volume name twice, whatever its case",
       [](CheckedTree& t) {
         t.tree.entries[0].editFacts().volumeName = "sys";
         // Both volumes get a mount path, and different ones, so that only the repeated name is
         // left to refuse.
         t.tree.entries[0].editFacts().mountPath = "/a";
         t.tree.entries[2].editFacts().volumeName = "SYS";
         t.tree.entries[2].editFacts().mountPath = "/b";
       },
       "src:3: volume 'SYS' is in the volume table twice"},
  };
  for (const Case& c : cases) {
    CheckedTree t;
    c.change(t);
    EXPECT_EQ(t.Outcome(), c.outcome) << c.name;
  }
}

TEST(TreeChecks, ReferencesResolveByNameWhateverTheirCase) {
  CheckedTree t;
  t.references = {{2, 9, "CN=s,O=X", true}, {2, 10, "o=x", false}, {0, 11, "cn=u,o=x", false}};
  // An assertion, since the lists read below are filled by this call. Entry 2 gets index 1 (cn=S)
  // in manages and index 0 (o=x) in equivalentTo.
  ASSERT_EQ(t.Outcome(), "accepted");
  EXPECT_EQ(t.tree.entries[2].facts().manages, std::vector<int>{1});
  EXPECT_EQ(t.tree.entries[2].facts().equivalentTo, std::vector<int>{0});
  EXPECT_EQ(t.tree.entries[0].facts().equivalentTo, std::vector<int>{2});
}

}  // namespace
}  // namespace zhost
