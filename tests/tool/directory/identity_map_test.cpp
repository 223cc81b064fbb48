// The identity map: which host ID each entry of a tree read again keeps, by entryUUID and by name,
// and the pairings the follower keeps as the model changes.
#include "directory/identity_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "directory/seed.h"
#include "ldif/reader.h"
#include "ldif_test_files.h"
#include "simhost/control.h"
#include "simhost/control_replica.h"

namespace zhost {
namespace {

// One load of the tree: its entries below o=x (name, entryUUID or ""), what happened in the
// model since the load before it, and which ID each entry must have: "new" (an ID the run never
// gave) or the name of an entry of an earlier load whose ID it keeps.
struct ReloadStep {
  std::vector<std::pair<std::string, std::string>> entries;
  std::vector<std::string> expected;
  std::string madeInModel;      // an entry cn=<this>,o=x the host made during the run
  std::string removedInModel;   // an entry cn=<this>,o=x the host removed during the run
  std::string removedThenMade;  // removed, then made again by the host under the same name
};

struct ReloadCase {
  const char* name;
  std::vector<ReloadStep> steps;
};

std::string TreeText(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string text = kBase;
  for (const auto& [name, uuid] : entries)
    text += "\ndn: cn=" + name + ",o=x\nobjectClass: inetOrgPerson\n" +
            (uuid.empty() ? "" : "entryUUID: " + uuid + "\n");
  return text;
}

const char kU1[] = "01000000-0000-4000-8000-000000000000";
const char kU2[] = "02000000-0000-4000-8000-000000000000";

// Loads the steps' trees one after another, as a reload does (Keep, Seed, PairTree), and checks
// every entry's ID against the expectation.
void RunReloads(const ReloadCase& c) {
  IdentityMap identities;
  std::map<std::string, uint32_t> idOf;  // by entry name, the latest load's (and the host's)
  uint32_t highest = 0;                  // the highest ID given so far
  for (size_t s = 0; s < c.steps.size(); ++s) {
    const ReloadStep& step = c.steps[s];
    SCOPED_TRACE(std::string(c.name) + ", load " + std::to_string(s + 1));
    uint32_t org = simhost::FindEntry("o=x").value_or(0);
    if (!step.removedInModel.empty()) simhost::RemoveEntry(idOf.at(step.removedInModel));
    if (!step.removedThenMade.empty()) simhost::RemoveEntry(idOf.at(step.removedThenMade));
    for (const std::string& made : {step.madeInModel, step.removedThenMade}) {
      if (made.empty()) continue;
      uint32_t id =
          simhost::AddEntry({.parent = org, .rdn = "CN=" + made, .objectClass = "device"});
      idOf[made] = id;
      highest = std::max(highest, id);
    }
    DirectoryTree tree = ReadLdifText("load", TreeText(step.entries));
    std::vector<uint32_t> ids;
    if (s == 0) {
      ids = Seed(tree);
    } else {
      std::vector<uint32_t> kept = identities.Keep(tree);
      ids = Seed(tree, &kept);
    }
    identities.PairTree(tree, ids);
    ASSERT_EQ(ids.size(), step.entries.size() + 2);  // o=x and the server come first
    std::map<std::string, uint32_t> now;
    for (size_t i = 0; i < step.entries.size(); ++i) {
      const std::string& name = step.entries[i].first;
      uint32_t id = ids[i + 2];
      EXPECT_EQ(simhost::FindEntry("cn=" + name + ",o=x"), id) << name;
      const std::string& expected = step.expected[i];
      if (expected == "new")
        EXPECT_GT(id, highest) << name << ": an ID given before";
      else
        EXPECT_EQ(id, idOf.at(expected)) << name << " keeps the ID of " << expected;
      now[name] = id;
    }
    for (uint32_t id : ids) highest = std::max(highest, id);
    idOf = std::move(now);
  }
}

TEST(IdentityMap, AReloadKeepsTheIDsOfTheEntriesItKnows) {
  const ReloadCase cases[] = {
      {"without UUIDs, by name, whatever the order",
       {{{{"a", ""}, {"b", ""}}, {"new", "new"}}, {{{"b", ""}, {"a", ""}}, {"b", "a"}}}},
      {"a renamed entry, by its UUID",
       {{{{"b", kU1}}, {"new"}}, {{{"b2", kU1}}, {"b"}}, {{{"b3", kU1}}, {"b2"}}}},
      {"a deleted entry's ID goes to no new one",
       {{{{"c", ""}}, {"new"}}, {{{"e", ""}}, {"new"}}, {{{"c", ""}}, {"new"}}}},
      {"the name of an entry with a UUID of its own: another UUID is another entry",
       {{{{"a", kU1}}, {"new"}}, {{{"a", kU2}}, {"new"}}}},
      {"an entry without a UUID adopts one, and keeps it across a rename",
       {{{{"a", ""}}, {"new"}}, {{{"a", kU1}}, {"a"}}, {{{"a2", kU1}}, {"a"}}}},
      {"an entry made by the host during the run, by name",
       {{{{"a", ""}}, {"new"}}, {{{"a", ""}, {"m", kU1}}, {"a", "m"}, "m"}}},
      {"an entry the host removed during the run comes back new, its UUID forgotten",
       {{{{"b", kU1}}, {"new"}}, {{{"b", kU1}}, {"new"}, "", "b"}}},
      {"an entry the host removed and made again is the one it made",
       {{{{"b", kU1}}, {"new"}}, {{{"b", kU1}}, {"b"}, "", "", "b"}}},
      {"one UUID given twice: the second entry is new",
       {{{{"b", kU1}}, {"new"}}, {{{"c", kU1}, {"d", kU1}}, {"b", "new"}}}},
  };
  for (const ReloadCase& c : cases) RunReloads(c);
}

// The follower's use: pairings made one at a time while the model changes.
TEST(IdentityMap, PairsHoldWhileTheirEntriesAreInTheModel) {
  Seed(ReadLdifText("load", TreeText({{"a", ""}, {"b", ""}})));
  uint32_t a = *simhost::FindEntry("cn=a,o=x"), b = *simhost::FindEntry("cn=b,o=x");
  IdentityMap identities;
  // Unpaired: by name; an unknown name is a new entry.
  EXPECT_EQ(identities.Find(kU1, "cn=a,o=x"), a);
  EXPECT_EQ(identities.Find("", "cn=a,o=x"), a);
  EXPECT_EQ(identities.Find(kU1, "cn=z,o=x"), 0u);
  identities.Pair(kU1, a);
  // Paired: by UUID, whatever the name; the name no longer adopts for another UUID.
  EXPECT_EQ(identities.Find(kU1, "cn=elsewhere,o=x"), a);
  EXPECT_EQ(identities.Find(kU2, "cn=a,o=x"), 0u);
  EXPECT_EQ(identities.Find(kU2, "cn=b,o=x"), b);
  ASSERT_NE(identities.UuidOf(a), nullptr);
  EXPECT_EQ(*identities.UuidOf(a), kU1);
  // A UUID paired again leaves its old entry unpaired; an ID paired again loses its old UUID.
  identities.Pair(kU1, b);
  EXPECT_EQ(identities.UuidOf(a), nullptr);
  EXPECT_EQ(identities.Paired(kU1), b);
  identities.Pair(kU2, b);
  EXPECT_EQ(identities.Paired(kU1), 0u);
  EXPECT_EQ(identities.Paired(kU2), b);
  EXPECT_EQ(identities.size(), 1u);
  // An entry gone from the model holds no pairing, and its name is free.
  simhost::RemoveEntry(b);
  EXPECT_EQ(identities.Paired(kU2), 0u);
  EXPECT_EQ(identities.Find(kU2, "cn=b,o=x"), 0u);
  identities.Forget(b);
  EXPECT_EQ(identities.size(), 0u);
  EXPECT_EQ(identities.UuidOf(b), nullptr);
}

}  // namespace
}  // namespace zhost
