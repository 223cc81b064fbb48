// Applying a followed directory's changes without a server: records in, the model and its IDs out.
#include "sync/applier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "directory/seed.h"
#include "ldif/reader.h"
#include "ldif_test_files.h"
#include "simhost/control.h"
#include "simhost/control_walk.h"

namespace zhost {
namespace {

// The server's names end in this base and the model's do not: the record "cn=u,o=x,dc=zarvns" is
// looked up as "cn=u,o=x".
constexpr char kSyncBase[] = "dc=zarvns";

// One call on the applier. A record's DN is written below the base; `values` are in the
// server's form (several object classes).
struct ApplierCall {
  // The two ways to begin a refresh differ in what its end removes. After the plain one only
  // entries paired with a UUID and not reported go, so cn=b from the load stays. After the one
  // from scratch cn=b goes as well, because the server did not send it.
  enum Kind { kUpsert, kRemove, kBeginRefresh, kBeginRefreshFromScratch, kPresent, kEndPresent };
  Kind kind;
  std::string uuid;
  std::string dn;  // kUpsert: the record's, with the base; kRemove: below the base, or ""
  std::vector<AttributeValue> values;
  // Only the start is compared, so a case can stop before a part it does not want to fix, such as
  // the number after "(status ". A record that has to wait for its parent counts as accepted.
  std::string refusal;  // kUpsert: the start of the error it must give; "": accepted
};

// What the model must hold afterwards: the entry named `dn` (below the base), with the ID the
// entry of `idOf` got ("seed:NAME": the ID the load gave NAME; "new:UUID": the ID the record of
// UUID was placed with, one no other entry of the run had), its parent's name, and optionally its
// description.
struct ModelEntry {
  // idOf is the heart of a case: it tells whether the entry kept an ID it had or got a fresh one.
  // An empty description is not checked.
  std::string dn, idOf, parent, description;
};

// The calls run in order on one applier, and the expectations are checked once, after the last
// call. A case may leave out trailing fields; an omitted uidCalls still demands that the callback
// was never called.
struct ApplierCase {
  const char* name;
  std::vector<ApplierCall> calls;
  std::vector<ModelEntry> present;
  std::vector<std::string> absent;
  std::vector<std::string> uidCalls;  // "UID dn" as the UID callback heard them, in order
  int known = -1;                     // the entries paired at the end; -1: not checked
};

std::vector<AttributeValue> Person(const std::string& cn, const std::string& description = "") {
  std::vector<AttributeValue> v{
      {"objectClass", "inetOrgPerson"}, {"objectClass", "zarvObject"}, {"cn", cn}, {"sn", cn}};
  if (!description.empty()) v.push_back({"description", description});
  return v;
}

std::vector<AttributeValue> Unit(const std::string& ou) {
  return {{"objectClass", "organizationalUnit"}, {"objectClass", "zarvObject"}, {"ou", ou}};
}

// Appends the base to the name. The record of the base itself cannot be made here, since an empty
// name would leave a leading comma, so its case spells the call out.
ApplierCall Upsert(const std::string& uuid, const std::string& dn,
                   std::vector<AttributeValue> values, const std::string& refusal = "") {
  return {ApplierCall::kUpsert, uuid, dn + "," + kSyncBase, std::move(values), refusal};
}

// Unlike a record's name, the DN given here is passed on as it stands, without the base. It
// matters only for a removal whose UUID the applier does not know.
ApplierCall Signal(ApplierCall::Kind kind, const std::string& uuid = "",
                   const std::string& dn = "") {
  return {kind, uuid, dn, {}, ""};
}

class SyncApplierTest : public ::testing::Test {
 protected:
  // The model as a load gave it before following began: o=x, the server, cn=a and cn=b.
  void SetUp() override {
    std::string text = std::string(kBase) +
                       "\ndn: cn=a,o=x\nobjectClass: inetOrgPerson\n"
                       "\ndn: cn=b,o=x\nobjectClass: inetOrgPerson\n";
    std::vector<uint32_t> ids = Seed(ReadLdifText("seed", text));
    // The highest ID of the loads so far. An entry that is new to the model must get an ID above
    // it.
    for (uint32_t id : ids) highest_ = std::max(highest_, id);
    // The IDs follow the order of the text, and the tree record has none, so o=x comes first. The
    // keys are the names that "seed:NAME" may use.
    seeded_ = {{"o=x", ids[0]}, {"S", ids[1]}, {"a", ids[2]}, {"b", ids[3]}};
  }

  // Plays one case on a fresh model. A fatal check leaves only this function, so the cases after a
  // failed one still run.
  void Run(const ApplierCase& c) {
    SCOPED_TRACE(c.name);
    // gtest has already called this once before the test body, but the cases share one test, and
    // each would otherwise start from what the one before it left.
    SetUp();  // each case on the model as loaded
    std::vector<std::string> heard;
    SyncApplier applier(kSyncBase, [&](uint32_t uid, const std::string& dn) {
      heard.push_back(std::to_string(uid) + " " + dn);
    });
    // Filled after each call and never erased. The first ID of a UUID is kept, so an entry that
    // changed its ID later would fail the comparison, and the IDs of removed entries stay known
    // for the check against reuse. A pair whose ID has no entry in the host is passed over.
    std::map<std::string, uint32_t> placed;  // by UUID, the ID its record was first placed with
    for (const ApplierCall& call : c.calls) {
      switch (call.kind) {
        case ApplierCall::kUpsert: {
          std::string error;
          bool accepted = applier.Upsert(call.uuid, EntryRecord{call.dn, call.values}, &error);
          if (call.refusal.empty()) {
            EXPECT_TRUE(accepted) << call.dn << ": " << error;
          } else {
            EXPECT_FALSE(accepted) << call.dn;
            // Searching backwards from position 0 can match only at the start, which makes this a
            // test for a prefix.
            EXPECT_EQ(error.rfind(call.refusal, 0), 0u) << error;
          }
          break;
        }
        case ApplierCall::kRemove:
          applier.Remove(call.uuid, call.dn);
          break;
        case ApplierCall::kBeginRefresh:
          applier.BeginRefresh(false);
          break;
        case ApplierCall::kBeginRefreshFromScratch:
          applier.BeginRefresh(true);
          break;
        case ApplierCall::kPresent:
          applier.MarkPresent(call.uuid);
          break;
        case ApplierCall::kEndPresent:
          applier.EndPresentPhase();
          break;
      }
      // Records placed after the ones they wait for count from when they were placed.
      for (const auto& [uuid, id] : applier.identities().pairs())
        if (simhost::EntryExists(id)) placed.emplace(uuid, id);
    }
    // No case may end with a record still waiting: its parent has come, or the end of a refresh
    // has dropped it.
    EXPECT_EQ(applier.waiting(), 0u);
    for (const ModelEntry& m : c.present) {
      auto id = simhost::FindEntry(m.dn);
      ASSERT_TRUE(id) << m.dn << " is not in the model";
      // The prefix is 5 characters here and 4 for "new:", which is where the substrings begin.
      if (m.idOf.rfind("seed:", 0) == 0) {
        EXPECT_EQ(*id, seeded_.at(m.idOf.substr(5))) << m.dn;
      } else {
        // Fatal, because the lookup on the next line throws for a UUID that was never placed.
        ASSERT_TRUE(placed.count(m.idOf.substr(4))) << m.idOf;
        EXPECT_EQ(*id, placed.at(m.idOf.substr(4))) << m.dn;
        EXPECT_GT(*id, highest_) << m.dn << ": an ID the load gave";
        // Removed entries are among those compared. When u is deleted and another UUID arrives
        // under the same name, the new entry must not get the old one's ID.
        for (const auto& [uuid, other] : placed) {
          if (uuid != m.idOf.substr(4)) {
            EXPECT_NE(*id, other) << m.dn << ": the ID of " << uuid;
          }
        }
      }
      // A move has to change the parent link as well as the name, so the parent is compared by ID.
      EXPECT_EQ(simhost::ParentOf(*id), *simhost::FindEntry(m.parent)) << m.dn;
      if (!m.description.empty()) {
        EXPECT_EQ(simhost::StringValues(*id, "Description"),
                  std::vector<std::string>{m.description})
            << m.dn;
      }
    }
    for (const std::string& dn : c.absent) EXPECT_FALSE(simhost::FindEntry(dn)) << dn;
    // Order and number both count: a repeated or an unexpected call fails just as a missing one
    // does.
    EXPECT_EQ(heard, c.uidCalls);
    if (c.known >= 0) {
      EXPECT_EQ(applier.known(), static_cast<size_t>(c.known));
    }
  }

  uint32_t highest_ = 0;
  std::map<std::string, uint32_t> seeded_;
};

const char kA[] = "0a000000-0000-4000-8000-000000000000";
const char kU[] = "01000000-0000-4000-8000-000000000000";
// This UUID sorts before kC and kA, which stand for entries below it in the subtree case. Removing
// in UUID order would therefore meet the parent first, and the case shows that the children go
// before it whatever their UUIDs.
const char kP[] = "02000000-0000-4000-8000-000000000000";
const char kC[] = "03000000-0000-4000-8000-000000000000";

TEST_F(SyncApplierTest, RecordsInModelAndIdsOut) {
  // Takes the values by copy and hands back the longer list, so it can wrap a call that builds
  // them.
  auto withUid = [](std::vector<AttributeValue> v, const std::string& uid) {
    v.push_back({"uidNumber", uid});
    return v;
  };
  // Two traces help in reading the table. For adoption, the first record of kA meets the loaded
  // cn=a and takes over its ID, and uid 7 is not announced; the second renames the entry with uid
  // 8, and the one call heard is "8 cn=a2,o=x". For the waiting child, the second record moves it
  // from ou=p to ou=q, so the arrival of ou=p places nothing and that of ou=q places it with the
  // description "second"; three UUIDs are then paired.
  const ApplierCase cases[] = {
      {"an added entry gets a new ID below its parent",
       {Upsert(kU, "cn=u,o=x", withUid(Person("u"), "1001"))},
       {{"cn=u,o=x", std::string("new:") + kU, "o=x", ""}},
       {},
       {"1001 cn=u,o=x"}},
      {"a modified entry keeps its ID and takes the new values",
       {Upsert(kU, "cn=u,o=x", Person("u", "first")),
        Upsert(kU, "cn=u,o=x", Person("u", "second"))},
       {{"cn=u,o=x", std::string("new:") + kU, "o=x", "second"}}},
      {"a renamed and moved entry keeps its ID",
       {Upsert(kP, "ou=p,o=x", Unit("p")), Upsert(kU, "cn=u,o=x", Person("u")),
        Upsert(kU, "cn=v,ou=p,o=x", Person("v"))},
       {{"cn=v,ou=p,o=x", std::string("new:") + kU, "ou=p,o=x", ""}},
       {"cn=u,o=x"}},
      {"a deleted entry leaves, and its ID goes to no new entry",
       {Upsert(kU, "cn=u,o=x", Person("u")), Signal(ApplierCall::kRemove, kU),
        Upsert(kC, "cn=u,o=x", Person("u"))},
       {{"cn=u,o=x", std::string("new:") + kC, "o=x", ""}},
       {},
       {},
       1},
      {"a child before its parent waits for it",
       {Upsert(kC, "cn=c,ou=p,o=x", Person("c")), Upsert(kP, "ou=p,o=x", Unit("p"))},
       {{"ou=p,o=x", std::string("new:") + kP, "o=x", ""},
        {"cn=c,ou=p,o=x", std::string("new:") + kC, "ou=p,o=x", ""}}},
      {"a grandchild waits for its parent, which waits for its own",
       {Upsert(kC, "cn=c,ou=q,ou=p,o=x", Person("c")), Upsert(kA, "ou=q,ou=p,o=x", Unit("q")),
        Upsert(kP, "ou=p,o=x", Unit("p"))},
       {{"ou=p,o=x", std::string("new:") + kP, "o=x", ""},
        {"ou=q,ou=p,o=x", std::string("new:") + kA, "ou=p,o=x", ""},
        {"cn=c,ou=q,ou=p,o=x", std::string("new:") + kC, "ou=q,ou=p,o=x", ""}}},
      {"a waiting child's newer record replaces it, and a rename changes the parent it waits for",
       {Upsert(kC, "cn=c,ou=p,o=x", Person("c", "first")),
        Upsert(kC, "cn=c,ou=q,o=x", Person("c", "second")), Upsert(kP, "ou=p,o=x", Unit("p")),
        Upsert(kA, "ou=q,o=x", Unit("q"))},
       {{"cn=c,ou=q,o=x", std::string("new:") + kC, "ou=q,o=x", "second"}},
       {"cn=c,ou=p,o=x"},
       {},
       3},
      {"a child whose parent the refresh never sends is dropped at its end",
       {Signal(ApplierCall::kBeginRefresh), Signal(ApplierCall::kPresent, kU),
        Upsert(kC, "cn=c,ou=gone,o=x", Person("c")), Signal(ApplierCall::kEndPresent),
        Upsert(kP, "ou=gone,o=x", Unit("gone"))},
       {{"ou=gone,o=x", std::string("new:") + kP, "o=x", ""}},
       {"cn=c,ou=gone,o=x"}},
      {"an entry the load gave is adopted with its ID, without a UID call",
       {Upsert(kA, "cn=a,o=x", withUid(Person("a", "adopted"), "7")),
        Upsert(kA, "cn=a2,o=x", withUid(Person("a2"), "8"))},
       {{"cn=a2,o=x", "seed:a", "o=x", ""}},
       {"cn=a,o=x"},
       {"8 cn=a2,o=x"}},
      {"a second UUID under a paired entry's name is refused",
       {Upsert(kU, "cn=u,o=x", Person("u")),
        Upsert(kC, "cn=u,o=x", Person("u"), "entry 'cn=u,o=x' cannot be placed (status ")},
       {{"cn=u,o=x", std::string("new:") + kU, "o=x", ""}}},
      {"a record the host cannot read is refused with its line",
       {Upsert(kU, "cn=u,o=x", withUid(Person("u"), "x"),
               std::string("entry ") + kU + ":6: malformed uidNumber 'x'")},
       {},
       {"cn=u,o=x"}},
      {"the base entry stands for the root",
       {{ApplierCall::kUpsert,
         kU,
         kSyncBase,
         {{"objectClass", "domain"}, {"objectClass", "zarvTree"}, {"dc", "zarvns"}},
         ""}},
       {{"cn=a,o=x", "seed:a", "o=x", ""}}},
      {"a deletion by name when the UUID is not known",
       {Signal(ApplierCall::kRemove, kU, "cn=b,o=x")},
       {{"cn=a,o=x", "seed:a", "o=x", ""}},
       {"cn=b,o=x"}},
      {"a present phase removes the paired entries not reported",
       {Upsert(kU, "cn=u,o=x", Person("u")), Upsert(kC, "cn=c,o=x", Person("c")),
        Signal(ApplierCall::kBeginRefresh), Signal(ApplierCall::kPresent, kU),
        Signal(ApplierCall::kEndPresent)},
       {{"cn=u,o=x", std::string("new:") + kU, "o=x", ""}, {"cn=b,o=x", "seed:b", "o=x", ""}},
       {"cn=c,o=x"},
       {},
       1},
      {"an entry whose name holds a dot is placed, changed and found under its own name",
       {Upsert(kP, "ou=a.b,o=x", Unit("a.b")), Upsert(kC, "cn=c,ou=a.b,o=x", Person("c")),
        Upsert(kP, "ou=a.b,o=x",
               {{"objectClass", "organizationalUnit"},
                {"objectClass", "zarvObject"},
                {"ou", "a.b"},
                {"description", "changed"}})},
       {{"ou=a\\.b,o=x", std::string("new:") + kP, "o=x", "changed"},
        {"cn=c,ou=a\\.b,o=x", std::string("new:") + kC, "ou=a\\.b,o=x", ""}},
       {"ou=a,o=x", "ou=b,ou=a,o=x"},
       {},
       2},
      {"a refresh that drops a whole subtree removes all of it, children before parents",
       {Upsert(kP, "ou=p,o=x", Unit("p")), Upsert(kA, "ou=q,ou=p,o=x", Unit("q")),
        Upsert(kC, "cn=c,ou=q,ou=p,o=x", Person("c")), Upsert(kU, "cn=u,ou=p,o=x", Person("u")),
        Signal(ApplierCall::kBeginRefresh), Signal(ApplierCall::kEndPresent)},
       {{"cn=a,o=x", "seed:a", "o=x", ""}},
       {"ou=p,o=x", "ou=q,ou=p,o=x", "cn=c,ou=q,ou=p,o=x", "cn=u,ou=p,o=x"},
       {},
       0},
      {"a refresh from scratch removes every entry the server did not send",
       {Signal(ApplierCall::kBeginRefreshFromScratch),
        Upsert("0b000000-0000-4000-8000-000000000000", "o=x",
               {{"objectClass", "organization"}, {"objectClass", "zarvObject"}, {"o", "x"}}),
        Upsert("0c000000-0000-4000-8000-000000000000", "cn=S,o=x",
               {{"objectClass", "zarvServer"}, {"objectClass", "zarvObject"}, {"cn", "S"}}),
        Upsert(kA, "cn=a,o=x", Person("a")), Signal(ApplierCall::kEndPresent)},
       {{"cn=a,o=x", "seed:a", "o=x", ""}, {"cn=S,o=x", "seed:S", "o=x", ""}},
       {"cn=b,o=x"}},
  };
  for (const ApplierCase& c : cases) Run(c);
}

// Children waiting for a parent are tried again when that parent comes, not after every change:
// N of them and N unrelated changes cost O(N) placements, not N * N.
TEST_F(SyncApplierTest, WaitingChildrenAreTriedOnlyWhenTheirParentComes) {
  constexpr int kN = 300;
  // No callback is given: none of the records in this test has a uidNumber.
  SyncApplier applier(kSyncBase, nullptr);
  std::string error;
  // The parent ou=late does not exist yet, so each record is accepted and set aside. The UUIDs
  // here are plain strings, which only have to differ from each other.
  for (int i = 0; i < kN; ++i) {
    std::string cn = "w" + std::to_string(i);
    ASSERT_TRUE(applier.Upsert("child-" + cn,
                               {"cn=" + cn + ",ou=late,o=x," + kSyncBase, Person(cn)}, &error))
        << error;
  }
  EXPECT_EQ(applier.waiting(), static_cast<size_t>(kN));
  // These go directly below o=x, which exists, and have nothing to do with ou=late. The number of
  // waiting children must not change.
  for (int i = 0; i < kN; ++i) {
    std::string cn = "u" + std::to_string(i);
    ASSERT_TRUE(
        applier.Upsert("other-" + cn, {"cn=" + cn + ",o=x," + kSyncBase, Person(cn)}, &error))
        << error;
  }
  EXPECT_EQ(applier.waiting(), static_cast<size_t>(kN));
  // At most one attempt for each of the 600 records. Trying all 300 waiting children again after
  // each of the 300 unrelated changes would add 90,000.
  EXPECT_LE(applier.placements(), static_cast<uint64_t>(2 * kN));
  ASSERT_TRUE(
      applier.Upsert("parent", {std::string("ou=late,o=x,") + kSyncBase, Unit("late")}, &error))
      << error;
  EXPECT_EQ(applier.waiting(), 0u);
  // The bound is 901: the 600 from before, one for the parent, and one more for each of the 300
  // children it releases.
  EXPECT_LE(applier.placements(), static_cast<uint64_t>(3 * kN + 1));
  // A sample of nine children, from w0 to w296, is enough to show that they were placed under the
  // parent and not merely taken off the waiting list.
  for (int i = 0; i < kN; i += 37) {
    auto id = simhost::FindEntry("cn=w" + std::to_string(i) + ",ou=late,o=x");
    ASSERT_TRUE(id) << i;
    EXPECT_EQ(simhost::ParentOf(*id), *simhost::FindEntry("ou=late,o=x"));
  }
}

}  // namespace
}  // namespace zhost
