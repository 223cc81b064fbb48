// The simulated host's indexes: names, GUIDs and UIDs answer as the model says
// after every kind of change, the first entry by ID first.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "host/host.h"
#include "simhost/control_replica.h"
#include "simhost/control_volumes.h"
#include "simhost/control_writes.h"
#include "support/fixture.h"

namespace {

class LookupIndex : public zarvtest::HostTest {
 protected:
  uint32_t Add(uint32_t parent, const char* rdn, uint8_t guid = 0, std::optional<uint32_t> uid = {},
               bool remote = false) {
    simhost::EntrySeed seed{
        .parent = parent, .rdn = rdn, .objectClass = "inetOrgPerson", .uid = uid};
    if (guid != 0) seed.guid = simhost::MakeGuid(guid);
    seed.remoteOnly = remote;
    return simhost::AddEntry(seed);
  }
  static std::optional<uint32_t> ByGuid(uint8_t seed) {
    simhost::Guid g = simhost::MakeGuid(seed);
    uint32_t id = 0;
    if (MapGUIDToObjectID(g.data(), &id) != 0) return std::nullopt;
    return id;
  }
  static std::optional<uint32_t> ByUid(uint32_t uid) {
    uint32_t id = 0;
    if (MapUIDToLocalID(uid, &id) != 0) return std::nullopt;
    return id;
  }
  uint32_t org = 0;
  void SetUp() override {
    HostTest::SetUp();
    org = simhost::OrganisationEntry();
  }
};

TEST_F(LookupIndex, NamesResolveTypedTypelessAndWithoutLetterCase) {
  uint32_t cn = Add(org, "CN=x");
  uint32_t ou = Add(org, "OU=x");
  uint32_t below = Add(ou, "CN=deep");
  struct Case {
    const char* name;
    std::optional<uint32_t> expected;
  } cases[] = {
      {"cn=x,o=org", cn},
      {"OU=X,o=org", ou},
      {"x,o=org", cn},  // typeless: the first child by ID whose value matches
      {"cn=deep,ou=x,o=org", below},
      {".CN=deep.OU=x.O=org.T1.", below},
      {"cn=deep,cn=x,o=org", std::nullopt},
      {"ou=deep,ou=x,o=org", std::nullopt},
      {"cn=xy,o=org", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(simhost::FindEntry(c.name), c.expected) << c.name;
}

TEST_F(LookupIndex, ARemovedEntryIsNotAnsweredAndItsNameCanBeTakenAgain) {
  uint32_t first = Add(org, "CN=u", 1, 500);
  ASSERT_EQ(simhost::FindEntry("cn=u,o=org"), first);
  simhost::RemoveEntry(first);
  EXPECT_EQ(simhost::FindEntry("cn=u,o=org"), std::nullopt);
  EXPECT_EQ(ByGuid(1), std::nullopt);
  EXPECT_EQ(ByUid(500), std::nullopt);
  uint32_t second = Add(org, "CN=u", 1, 500);
  EXPECT_EQ(simhost::FindEntry("cn=u,o=org"), second);
  EXPECT_EQ(ByGuid(1), second);
  EXPECT_EQ(ByUid(500), second);
}

TEST_F(LookupIndex, AnAbortedTransactionPutsTheNamesGuidsAndUidsBack) {
  uint32_t kept = Add(org, "CN=kept", 1, 500);
  ASSERT_EQ(BeginNameBaseTransaction(0), 0);
  uint32_t late = Add(org, "CN=late", 2, 501);
  simhost::RemoveEntry(kept);
  // Look-ups inside the transaction see the changed directory (and index it so).
  ASSERT_EQ(simhost::FindEntry("cn=late,o=org"), late);
  ASSERT_EQ(ByGuid(1), std::nullopt);
  ASSERT_EQ(ByUid(500), std::nullopt);
  ASSERT_EQ(AbortNameBaseTransaction(0), 0);
  EXPECT_EQ(simhost::FindEntry("cn=late,o=org"), std::nullopt);
  EXPECT_EQ(ByGuid(2), std::nullopt);
  EXPECT_EQ(ByUid(501), std::nullopt);
  EXPECT_EQ(simhost::FindEntry("cn=kept,o=org"), kept);
  EXPECT_EQ(ByGuid(1), kept);
  EXPECT_EQ(ByUid(500), kept);
}

TEST_F(LookupIndex, TheUidMapAnswersTheCachedUidUntilTheMappingIsRemoved) {
  uint32_t u = Add(org, "CN=u", 1, 500);
  uint32_t cached = 0;
  ASSERT_EQ(MapLocalIDToUID(u, &cached), 0);
  ASSERT_EQ(cached, 500u);
  simhost::SetUidNumber(u, 501);  // the directory changes; the host's cache keeps 500
  EXPECT_EQ(ByUid(500), u);
  EXPECT_EQ(ByUid(501), std::nullopt);
  ASSERT_EQ(RemoveLocalUIDMapping(u), 0);
  EXPECT_EQ(ByUid(500), std::nullopt);
  EXPECT_EQ(ByUid(501), u);
}

TEST_F(LookupIndex, ARemoteOnlyEntryIsFoundLocallyOnceItHasALocalId) {
  uint32_t far = Add(org, "CN=far", 3, 502, true);
  EXPECT_EQ(simhost::FindEntry("cn=far,o=org"), std::nullopt);
  EXPECT_EQ(ByGuid(3), std::nullopt);
  EXPECT_EQ(ByUid(502), std::nullopt);
  int context = 0;
  ASSERT_EQ(CreateAgentContext(&context), 0);
  ASSERT_EQ(DCSetContextEntryID(context, far), 0);
  uint32_t local = 0;
  ASSERT_EQ(MapRemoteIDToLocal(context, 0, &local), 0);
  DCFreeContext(context);
  EXPECT_EQ(simhost::FindEntry("cn=far,o=org"), far);
  EXPECT_EQ(ByGuid(3), far);
  EXPECT_EQ(ByUid(502), far);
}

// The children of each entry, by name and by count, as creating, removing,
// renaming and moving entries (locally, from elsewhere in the directory, or
// undone with a transaction) leave them: a name is taken exactly while an entry
// holds it, and an entry is a leaf exactly while nothing is below it.
class ChildIndex : public LookupIndex {
 protected:
  void SetUp() override {
    LookupIndex::SetUp();
    ASSERT_EQ(CreateAgentContext(&context_), 0);
    ASSERT_EQ(DCAuthenticateConnection(context_), 0);
  }
  void TearDown() override {
    simhost::SetWriteThrough({});
    DCFreeContext(context_);
    LookupIndex::TearDown();
  }
  const unicode* Uni(const std::string& s) {
    texts_.push_back(simhost::U(s));
    return reinterpret_cast<const unicode*>(texts_.back().c_str());
  }
  // DCCreateEntry of `rdn` below `parent`.
  int Create(uint32_t parent, const std::string& rdn) {
    EXPECT_EQ(DCSetContextEntryID(context_, parent), 0);
    texts_.push_back(u"Volume");
    AttributeChange cls{};
    cls.operation = ADD_ATTRIBUTE;
    cls.syntax = 20;
    cls.attrName = Uni("objectClass");
    cls.value = texts_.back().c_str();
    cls.valueLength = 14;
    return DCCreateEntry(context_, Uni(rdn), 1, &cls);
  }
  int Remove(uint32_t id) {
    EXPECT_EQ(DCSetContextEntryID(context_, id), 0);
    return DCRemoveEntry(context_);
  }
  static simhost::EntryContent Content(uint32_t parent, const std::string& rdn) {
    simhost::EntryContent c;
    c.parent = parent;
    c.rdn = rdn;
    c.objectClass = "inetOrgPerson";
    return c;
  }
  int context_ = -1;
  std::list<std::u16string> texts_;
};

TEST_F(ChildIndex, ANameIsTakenExactlyWhileAnEntryHoldsIt) {
  ASSERT_EQ(Create(org, "CN=a"), 0);
  auto a = simhost::FindEntry("cn=a,o=org");
  ASSERT_TRUE(a);
  EXPECT_EQ(Create(org, "cn=A"), ERR_ENTRY_EXISTS) << "names compare without case";
  // Renamed from elsewhere: the new name is taken, the old one free.
  ASSERT_EQ(simhost::ApplyChangedEntry(*a, Content(org, "CN=b")), 0);
  EXPECT_EQ(Create(org, "CN=B"), ERR_ENTRY_EXISTS);
  uint32_t from = 0;
  EXPECT_EQ(simhost::ApplyAddedEntry(Content(org, "cn=b"), &from), ERR_ENTRY_EXISTS);
  ASSERT_EQ(Create(org, "CN=a"), 0);
  auto second = simhost::FindEntry("cn=a,o=org");
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *a);
  // Removed locally, then from elsewhere: each name is free again, once.
  ASSERT_EQ(Remove(*second), 0);
  EXPECT_EQ(Create(org, "CN=a"), 0);
  EXPECT_EQ(Create(org, "CN=a"), ERR_ENTRY_EXISTS);
  ASSERT_EQ(simhost::ApplyRemovedEntry(*a), 0);
  EXPECT_EQ(simhost::ApplyAddedEntry(Content(org, "CN=b"), &from), 0);
  EXPECT_EQ(Create(org, "CN=b"), ERR_ENTRY_EXISTS);
  // Moved below another parent: the name goes with it.
  uint32_t ou = Add(org, "OU=other");
  ASSERT_EQ(simhost::ApplyChangedEntry(from, Content(ou, "CN=b")), 0);
  EXPECT_EQ(Create(ou, "CN=b"), ERR_ENTRY_EXISTS);
  EXPECT_EQ(Create(org, "CN=b"), 0);
}

TEST_F(ChildIndex, AnEntryIsALeafExactlyWhileNothingIsBelowIt) {
  uint32_t p = Add(org, "OU=p");
  uint32_t q = Add(org, "OU=q");
  uint32_t c = Add(p, "CN=c");
  uint32_t far = Add(q, "CN=far", 0, {}, true);
  EXPECT_EQ(Remove(p), ERR_NOT_LEAF);
  EXPECT_EQ(simhost::ApplyRemovedEntry(p), ERR_NOT_LEAF);
  EXPECT_EQ(Remove(q), ERR_NOT_LEAF) << "a remote-only child counts";
  // The only child moves to q: p is a leaf, q still not.
  ASSERT_EQ(simhost::ApplyChangedEntry(c, Content(q, "CN=c")), 0);
  ASSERT_EQ(simhost::ApplyRemovedEntry(far), 0);
  EXPECT_EQ(simhost::ApplyRemovedEntry(q), ERR_NOT_LEAF);
  ASSERT_EQ(Create(p, "CN=new"), 0);
  EXPECT_EQ(simhost::ApplyRemovedEntry(p), ERR_NOT_LEAF);
  auto fresh = simhost::FindEntry("cn=new,ou=p,o=org");
  ASSERT_TRUE(fresh);
  ASSERT_EQ(Remove(*fresh), 0);
  EXPECT_EQ(simhost::ApplyRemovedEntry(p), 0);
  ASSERT_EQ(Remove(c), 0);
  EXPECT_EQ(Remove(q), 0);
}

TEST_F(ChildIndex, AnUndoneTransactionPutsTheChildrenBack) {
  struct Case {
    const char* name;
    bool refused;  // the directory behind refuses the changes at the end, or the caller aborts
  } cases[] = {{"aborted", false}, {"refused", true}};
  for (const Case& k : cases) {
    std::string ou = std::string("OU=") + k.name, late = std::string("CN=late-") + k.name;
    uint32_t p = Add(org, ou.c_str());
    uint32_t c = Add(p, "CN=c");
    std::string cDN = "cn=c," + ou + ",o=org";
    simhost::SetWriteThrough(
        [&](const std::vector<simhost::DirectoryChange>&) { return k.refused ? -672 : 0; });
    ASSERT_EQ(BeginNameBaseTransaction(0), 0);
    ASSERT_EQ(Remove(c), 0) << k.name;
    ASSERT_EQ(Create(org, late), 0) << k.name;
    ASSERT_EQ(Create(p, "CN=c"), 0) << k.name << ": the name was free inside";
    if (k.refused)
      ASSERT_EQ(EndNameBaseTransaction(), -672) << k.name;
    else
      ASSERT_EQ(AbortNameBaseTransaction(0), 0) << k.name;
    simhost::SetWriteThrough({});
    EXPECT_EQ(simhost::FindEntry(cDN), c) << k.name;
    EXPECT_EQ(Create(p, "CN=c"), ERR_ENTRY_EXISTS) << k.name;
    EXPECT_EQ(simhost::ApplyRemovedEntry(p), ERR_NOT_LEAF) << k.name;
    // The entry made inside is gone and its name free.
    EXPECT_EQ(Create(org, late), 0) << k.name;
    ASSERT_EQ(simhost::ApplyRemovedEntry(c), 0) << k.name;
    EXPECT_EQ(simhost::ApplyRemovedEntry(p), 0) << k.name;
  }
}

}  // namespace
