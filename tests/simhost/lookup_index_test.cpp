// The simulated host's indexes: names, GUIDs and UIDs answer as the model says
// after every kind of change, the first entry by ID first.
#include <gtest/gtest.h>

#include "host/host.h"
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

}  // namespace
