// The simulated host's identity maps: what they remember of a look-up never outlives the facts.
#include <gtest/gtest.h>

#include "host/host.h"
#include "support/fixture.h"

namespace {

// The tests look a value up, change the entries behind it and look it up again, so an answer kept
// from the first look-up would show in the second. User adds an entry with a GUID made from a seed
// and a UID; ByGuid asks the host for the same seed.
class IdentityMaps : public zarvtest::HostTest {
 protected:
  uint32_t User(const char* rdn, uint8_t guid, uint32_t uid) {
    return simhost::AddEntry({.parent = simhost::OrganisationEntry(),
                              .rdn = rdn,
                              .objectClass = "inetOrgPerson",
                              .guid = simhost::MakeGuid(guid),
                              .uid = uid});
  }
  static int ByGuid(uint8_t seed, uint32_t* id) {
    simhost::Guid g = simhost::MakeGuid(seed);
    return MapGUIDToObjectID(g.data(), id);
  }
};

TEST_F(IdentityMaps, AnEntryFoundOnceIsNotAnsweredAfterItLosesTheValue) {
  uint32_t a = User("CN=a", 1, 500);
  uint32_t id = 0;
  ASSERT_EQ(ByGuid(1, &id), 0);
  ASSERT_EQ(MapUIDToLocalID(500, &id), 0);
  EXPECT_EQ(id, a);

  // The entry itself stays and loses only the two values, so its new UID, 501, must lead to the
  // same ID.
  simhost::ClearAttribute(a, "GUID");
  simhost::SetUidNumber(a, 501);
  EXPECT_EQ(ByGuid(1, &id), ERR_ENTRY_NOT_FOUND);
  EXPECT_EQ(MapUIDToLocalID(500, &id), ERR_ENTRY_NOT_FOUND);
  ASSERT_EQ(MapUIDToLocalID(501, &id), 0);
  EXPECT_EQ(id, a);

  uint32_t b = User("CN=b", 2, 502);
  ASSERT_EQ(ByGuid(2, &id), 0);
  simhost::RemoveEntry(b);
  EXPECT_EQ(ByGuid(2, &id), ERR_ENTRY_NOT_FOUND);
  EXPECT_EQ(MapUIDToLocalID(502, &id), ERR_ENTRY_NOT_FOUND);
}

// Two entries come to hold one value, and the answer must move from the younger, found first, to
// the older.
TEST_F(IdentityMaps, TheFirstHolderByIdIsAnsweredAgainWhenAnOlderEntryTakesTheValue) {
  uint32_t older = User("CN=older", 1, 0);
  uint32_t younger = User("CN=younger", 2, 600);
  uint32_t id = 0;
  ASSERT_EQ(MapUIDToLocalID(600, &id), 0);
  ASSERT_EQ(id, younger);
  simhost::SetUidNumber(older, 600);
  ASSERT_EQ(MapUIDToLocalID(600, &id), 0);
  EXPECT_EQ(id, older);

  ASSERT_EQ(ByGuid(2, &id), 0);
  ASSERT_EQ(id, younger);
  simhost::Guid g = simhost::MakeGuid(2);
  // Drops the GUID made from seed 1, so that the one from seed 2 becomes the only GUID the older
  // entry holds.
  simhost::ClearAttribute(older, "GUID");
  simhost::AddValue(older, "GUID", 9, std::vector<uint8_t>(g.begin(), g.end()));
  ASSERT_EQ(ByGuid(2, &id), 0);
  EXPECT_EQ(id, older);
}

TEST_F(IdentityMaps, AResetForgetsEveryEntry) {
  User("CN=a", 1, 700);
  uint32_t id = 0;
  ASSERT_EQ(ByGuid(1, &id), 0);
  ASSERT_EQ(MapUIDToLocalID(700, &id), 0);
  // Both look-ups have succeeded by now, so an answer kept across the reset would be returned
  // below.
  simhost::Reset();
  EXPECT_EQ(ByGuid(1, &id), ERR_ENTRY_NOT_FOUND);
  EXPECT_EQ(MapUIDToLocalID(700, &id), ERR_ENTRY_NOT_FOUND);
}

}  // namespace
