// Changes made elsewhere in the directory: IDs kept and never reused, the
// identity maps and the UID cache as a local change leaves them, and the
// name-base lock waited for.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "host/host.h"
#include "simhost/control_replica.h"
#include "simhost/control_volumes.h"
#include "simhost/control_walk.h"
#include "simhost/control_writes.h"
#include "support/fixture.h"

namespace {

using simhost::EntryContent;

// Drives the calls that bring in changes made elsewhere: ApplyAddedEntry, ApplyChangedEntry and
// ApplyRemovedEntry. User builds an entry's content, Add applies it and yields the ID, and the
// tests pass that ID to later changes and lookups. They then read the model, the GUID lookup and
// the UID cache to see what each change touched and what it left alone. The last tests cover the
// write-through hook and a change that has to wait on a lock held by another thread.
class Replica : public zarvtest::HostTest {
 protected:
  EntryContent User(const std::string& rdn, uint8_t guid, uint32_t uid) {
    EntryContent c;
    c.parent = simhost::OrganisationEntry();
    c.rdn = rdn;
    c.objectClass = "inetOrgPerson";
    c.guid = simhost::MakeGuid(guid);
    c.uid = uid;
    c.strings = {{"Description", "d"}};
    return c;
  }
  // A failed add is reported without ending the test, and the ID starts at 0 so that it never goes
  // back uninitialised.
  uint32_t Add(const EntryContent& c) {
    uint32_t id = 0;
    EXPECT_EQ(simhost::ApplyAddedEntry(c, &id), 0);
    return id;
  }
  // Folds a failed lookup into 0, so a caller can test for "no holder" by comparing with 0.
  static uint32_t ByGuid(uint8_t seed) {
    simhost::Guid g = simhost::MakeGuid(seed);
    uint32_t id = 0;
    return MapGUIDToObjectID(g.data(), &id) == 0 ? id : 0;
  }
};

TEST_F(Replica, ModifyAndRenameKeepTheId) {
  uint32_t id = Add(User("CN=u1", 0x40, 500));
  EntryContent moved = User("CN=renamed", 0x40, 600);
  // The new parent is the root, so the entry is next looked up as ".CN=renamed", with no O=org
  // after it.
  moved.parent = simhost::RootEntry();
  ASSERT_EQ(simhost::ApplyChangedEntry(id, moved), 0);
  EXPECT_EQ(simhost::FindEntry(".CN=renamed"), id);
  EXPECT_FALSE(simhost::FindEntry(".CN=u1.O=org"));
  EXPECT_EQ(simhost::StringValues(id, "Description"), std::vector<std::string>{"d"});
  EXPECT_EQ(ByGuid(0x40), id);
}

TEST_F(Replica, ADeletedIdIsNeverGivenAgain) {
  uint32_t first = Add(User("CN=u1", 0x40, 500));
  ASSERT_EQ(simhost::ApplyRemovedEntry(first), 0);
  EXPECT_FALSE(simhost::EntryExists(first));
  // The content is the same as the first time, name and GUID included, yet the ID must be higher
  // than the removed one.
  uint32_t second = Add(User("CN=u1", 0x40, 500));
  EXPECT_GT(second, first);
}

TEST_F(Replica, RefusalsLeaveTheModelAsItWas) {
  uint32_t id = Add(User("CN=u1", 0x40, 500));
  uint32_t other = Add(User("CN=u2", 0x41, 501));
  // Shared by both refused adds; it must still be 0 afterwards, which shows that a refusal hands
  // out no ID.
  uint32_t none = 0;
  // The calls run while the table is being filled, in the order written, so all the refusals have
  // happened before the first status is compared. The first case differs from the existing name
  // only in letter case and still counts as taken.
  struct Case {
    const char* what;
    int status;
    int expected;
  } cases[] = {
      {"add under a name taken", simhost::ApplyAddedEntry(User("cn=U1", 0x42, 1), &none),
       ERR_ENTRY_EXISTS},
      {"add under an unknown parent",
       [&] {
         EntryContent c = User("CN=x", 0x43, 2);
         c.parent = 999999;
         return simhost::ApplyAddedEntry(c, &none);
       }(),
       ERR_ENTRY_NOT_FOUND},
      {"rename onto a sibling", simhost::ApplyChangedEntry(other, User("CN=u1", 0x41, 501)),
       ERR_ENTRY_EXISTS},
      {"move below itself",
       [&] {
         EntryContent c = User("CN=u1", 0x40, 500);
         c.parent = id;
         return simhost::ApplyChangedEntry(id, c);
       }(),
       ERR_INVALID_REQUEST},
      {"change of an unknown entry", simhost::ApplyChangedEntry(999999, User("CN=z", 1, 1)),
       ERR_ENTRY_NOT_FOUND},
      {"remove of a parent", simhost::ApplyRemovedEntry(simhost::OrganisationEntry()),
       ERR_NOT_LEAF},
      {"remove of the root", simhost::ApplyRemovedEntry(simhost::RootEntry()), ERR_ENTRY_NOT_FOUND},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
  EXPECT_EQ(none, 0u);
  // Both entries must still resolve under their old names, since a refused rename or move may not
  // be half applied.
  EXPECT_EQ(simhost::FindEntry(".CN=u1.O=org"), id);
  EXPECT_EQ(simhost::FindEntry(".CN=u2.O=org"), other);
  EXPECT_EQ(simhost::Values(other, "uidNumber").size(), 1u);
}

TEST_F(Replica, TheUidCacheStaysAcrossAModificationAndGoesWithTheEntry) {
  uint32_t id = Add(User("CN=u1", 0x40, 500));
  uint32_t uid = 0;
  // This lookup fills the cache; without it there would be no cached UID for the change to leave
  // alone.
  ASSERT_EQ(MapLocalIDToUID(id, &uid), 0);
  ASSERT_TRUE(simhost::UidCached(id));
  ASSERT_EQ(simhost::ApplyChangedEntry(id, User("CN=u1", 0x40, 700)), 0);
  EXPECT_EQ(simhost::CachedUid(id), 500u);  // as DCModifyEntry leaves it
  ASSERT_EQ(simhost::ApplyRemovedEntry(id), 0);
  EXPECT_FALSE(simhost::UidCached(id));
}

// The three ways a uidNumber changes: a change followed from the directory,
// the plug-in's own DCModifyEntry, and the user-management service's setter.
// Each leaves a cached UID as it was; dropping the mapping (what the worker
// does for a cached 0) then answers the new number.
TEST_F(Replica, AChangedUidNumberLeavesTheUidCacheAsALocalChangeDoes) {
  // One route for changing the number to 700. Each takes the entry's ID and the content it was
  // added with, and uses whichever it needs: the DCModifyEntry route finds the entry by name, the
  // setter by ID.
  struct Way {
    const char* what;
    std::function<int(uint32_t id, const EntryContent& added)> change;
  };
  const std::vector<Way> ways = {
      {"followed",
       [](uint32_t id, const EntryContent& added) {
         EntryContent changed = added;
         changed.uid = 700;
         return simhost::ApplyChangedEntry(id, changed);
       }},
      {"DCModifyEntry",
       [](uint32_t, const EntryContent& added) {
         int context = -1;
         // Returning here is fine because no context exists yet; every later path goes through
         // DCFreeContext.
         if (int status = CreateAgentContext(&context)) return status;
         std::u16string name = simhost::U("." + added.rdn + ".O=org.T1.");
         std::u16string attr = simhost::U("uidNumber");
         uint32_t uid = 700;
         // Clearing before adding leaves one value, 700, instead of 700 beside the old 500. The
         // entries point at attr and uid, so those locals must outlive the DCModifyEntry call.
         AttributeChange changes[2]{};
         changes[0].operation = CLEAR_ATTRIBUTE;
         changes[0].attrName = reinterpret_cast<const unicode*>(attr.c_str());
         changes[1].operation = ADD_VALUE;
         changes[1].syntax = 8;
         changes[1].attrName = changes[0].attrName;
         changes[1].value = &uid;
         changes[1].valueLength = 4;
         // Resolve, authenticate and modify run in this order, each only if the one before
         // returned 0, and the first failure is what the caller sees.
         int status = DCResolveName(context, 4, reinterpret_cast<const unicode*>(name.c_str()));
         if (status == 0) status = DCAuthenticateConnection(context);
         if (status == 0) status = DCModifyEntry(context, 2, changes);
         DCFreeContext(context);
         return status;
       }},
      {"SetUidNumber",
       [](uint32_t id, const EntryContent&) { return simhost::SetUidNumber(id, 700); }},
  };
  uint8_t guid = 0x70;
  for (const Way& way : ways) {
    std::string rdn = "CN=" + std::string(way.what);
    // Entries of earlier rounds stay in the tree, so each round takes its own name and GUID: 0x70,
    // 0x71, then 0x72.
    EntryContent content = User(rdn, guid++, 500);
    uint32_t id = Add(content);
    uint32_t uid = 0;
    ASSERT_EQ(MapLocalIDToUID(id, &uid), 0) << way.what;
    ASSERT_EQ(way.change(id, content), 0) << way.what;
    auto stored = simhost::Values(id, "uidNumber");
    ASSERT_EQ(stored.size(), 1u) << way.what;
    EXPECT_EQ(stored[0].size(), 4u) << way.what;
    uint32_t now = 0;
    std::memcpy(&now, stored[0].data(), 4);
    EXPECT_EQ(now, 700u) << way.what;
    EXPECT_EQ(simhost::CachedUid(id), 500u) << way.what;
    // The stored number is already 700 while the cache still says 500; only after the mapping is
    // dropped does the next lookup read the stored value.
    ASSERT_EQ(RemoveLocalUIDMapping(id), 0) << way.what;
    ASSERT_EQ(MapLocalIDToUID(id, &uid), 0) << way.what;
    EXPECT_EQ(uid, 700u) << way.what;
  }
}

TEST_F(Replica, AGuidMovedToAnOlderEntryIsAnsweredThere) {
  // The GUID index must learn the older holder from the change, so that the
  // first holder by ID is answered, as the walk answers it.
  uint32_t older = Add(User("CN=old", 0x50, 1));
  // Added second, so it has the higher ID. Once both entries carry GUID 0x60, the lower ID must
  // win.
  uint32_t newer = Add(User("CN=new", 0x60, 2));
  ASSERT_EQ(ByGuid(0x60), newer);
  ASSERT_EQ(simhost::ApplyChangedEntry(older, User("CN=old", 0x60, 1)), 0);
  EXPECT_EQ(ByGuid(0x60), older);
  EXPECT_EQ(ByGuid(0x50), 0u);
}

TEST_F(Replica, NotOfferedToTheWriteThroughHook) {
  int offered = 0;
  // The hook counts its calls in a local variable by reference, so it is taken out again before
  // the test ends.
  simhost::SetWriteThrough([&](const std::vector<simhost::DirectoryChange>&) {
    ++offered;
    return 0;
  });
  uint32_t id = Add(User("CN=u1", 0x40, 500));
  EXPECT_EQ(simhost::ApplyChangedEntry(id, User("CN=u1", 0x40, 501)), 0);
  EXPECT_EQ(simhost::ApplyRemovedEntry(id), 0);
  simhost::SetWriteThrough(nullptr);
  EXPECT_EQ(offered, 0);
}

TEST_F(Replica, AChangeWaitsForTheNameBaseLock) {
  uint32_t id = Add(User("CN=u1", 0x40, 500));
  ASSERT_EQ(BeginNameBaseLock(2, nullptr, nullptr, 2), 0);
  std::atomic<bool> applied{false};
  // The change runs on a second thread because it blocks until this one gives up the lock. The
  // flag is set only after the call returns, so a false value means the change has not finished.
  std::thread other([&] {
    EXPECT_EQ(simhost::ApplyChangedEntry(id, User("CN=u1", 0x40, 501)), 0);
    applied = true;
  });
  // While the reader holds the lock the change stays out.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(applied.load());
  // Compares the lowest byte, stored first: 500 gives 244 and 501 gives 245, so one byte tells old
  // from new.
  EXPECT_EQ(simhost::Values(id, "uidNumber")[0][0], 500 & 0xFF);
  // The lock must go before the join; the other thread is waiting for it, and joining first would
  // hang the test.
  EndNameBaseLock();
  other.join();
  EXPECT_TRUE(applied.load());
  EXPECT_EQ(simhost::Values(id, "uidNumber")[0][0], 501 & 0xFF);
}

}  // namespace
