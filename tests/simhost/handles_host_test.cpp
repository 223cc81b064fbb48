// The simulated host's side of the store handles: binding value, entry and schema handles
// over the in-memory directory, timestamps, presence, fault injection and live counting.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/handles.h"
#include "host/host.h"
#include "simhost/control_handles.h"
#include "simhost/control_nameserv.h"
#include "support/fixture.h"
#include "support/handles_fixture.h"

namespace {

using zarvtest::Attr;
using zarvtest::NameBaseHandles;
using zarvtest::Same;

// Binding to attribute 194 of the user gives the 16 bytes of the GUID made from seed 1, and the
// bound handle counts as one live handle.
TEST_F(NameBaseHandles, ValueHandleReadsTheGuidOfAnEntry) {
  NBValueH value;
  EXPECT_EQ(value.attrID(), 0xFFFFFFFFu) << "a new value handle holds no attribute";
  ASSERT_EQ(value.findPresentAttr(user_, NNID(194)), 0);
  EXPECT_EQ(simhost::GetBalance().liveHandles, 1);
  EXPECT_EQ(value.attrID(), NNID(194));
  EXPECT_EQ(value.size(), 16u);
  auto* bytes = static_cast<const uint8_t*>(value.data(0xFFFFFFFF));
  // Has to be an assertion that stops the test, since the comparison below reads 16 bytes through
  // the pointer.
  ASSERT_NE(bytes, nullptr);
  simhost::Guid guid = simhost::MakeGuid(1);
  EXPECT_EQ(std::memcmp(bytes, guid.data(), 16), 0);
}

TEST_F(NameBaseHandles, FindFailsWithoutTheAttributeOrTheEntry) {
  NBValueH value;
  EXPECT_EQ(value.findAttr(user_, Attr("Description")), ERR_NO_SUCH_ATTRIBUTE);
  EXPECT_EQ(value.findAttr(9999, NNID(194)), ERR_ENTRY_NOT_FOUND);
  // After the failed finds the handle reads as a new one does: no data, size 0 and an attribute ID
  // of all ones.
  EXPECT_EQ(value.data(0xFFFFFFFF), nullptr);
  EXPECT_EQ(value.size(), 0u);
  EXPECT_EQ(value.attrID(), 0xFFFFFFFFu);
}

TEST_F(NameBaseHandles, FindPresentSkipsValuesThatAreNotPresent) {
  simhost::AddStringValue(user_, "Description", 3, "old");
  simhost::AddStringValue(user_, "Description", 3, "new");
  // Marks "old", at position 0, as not present. findPresentAttr then stops at position 1, while
  // findAttr ignores presence and stops at 0.
  simhost::SetValuePresent(user_, "Description", 0, false);
  NBValueH value;
  ASSERT_EQ(value.findPresentAttr(user_, Attr("Description")), 0);
  EXPECT_EQ(value.position(), 1u);
  ASSERT_EQ(value.findAttr(user_, Attr("Description")), 0);
  EXPECT_EQ(value.position(), 0u);
  simhost::SetValuePresent(user_, "Description", 1, false);
  // With both values marked, the attribute is reported as missing although it still holds them.
  EXPECT_EQ(value.findPresentAttr(user_, Attr("Description")), ERR_NO_SUCH_ATTRIBUTE);
}

TEST_F(NameBaseHandles, EntryHandleReadsAndSetsTheModificationTimestamp) {
  NBEntryH entry;
  ASSERT_EQ(entry.use(user_), 0);
  EXPECT_EQ(entry.id(), user_);
  EXPECT_EQ(entry.classID(), Attr("class:inetOrgPerson"));
  TIMESTAMP before = entry.mts();
  EXPECT_TRUE(Same(before, simhost::EntryModificationTime(user_)));
  // Ten seconds past the time just read, so a call that changed nothing could not pass the check
  // below.
  TIMESTAMP later{before.seconds + 10, 1, 0};
  EXPECT_EQ(entry.mts(later), 0);
  EXPECT_TRUE(Same(simhost::EntryModificationTime(user_), later));
  EXPECT_EQ(NBEntryH().use(9999), ERR_ENTRY_NOT_FOUND);
}

TEST_F(NameBaseHandles, ValueTimestampIsSetAndReadThroughTheHandle) {
  NBValueH value;
  ASSERT_EQ(value.findPresentAttr(user_, NNID(194)), 0);
  TIMESTAMP ts{4242, 1, 7};
  EXPECT_EQ(value.mts(ts), 0);
  EXPECT_TRUE(Same(value.mts(), ts));
  // Reads the time from the model as well, which shows that the handle wrote it through to the
  // entry's value.
  EXPECT_TRUE(Same(*simhost::ValueModificationTime(user_, "GUID"), ts));
}

TEST_F(NameBaseHandles, SchemaHandleNamesAnAttribute) {
  SchemaH schema;
  // Starts with a character in it, so the zero checked below must have been written by getName.
  unicode name[kDNUnits] = {0x55, 0};
  EXPECT_EQ(schema.getName(name), name);
  EXPECT_EQ(name[0], 0) << "an unpositioned handle names nothing";
  ASSERT_EQ(schema.use(Attr("uidNumber")), 0);
  EXPECT_EQ(simhost::GetBalance().liveHandles, 1);
  schema.getName(name);
  EXPECT_EQ(simhost::Utf8(name), "uidNumber");
  EXPECT_EQ(schema.use(0x7FFFFFF0u), ERR_NO_SUCH_ATTRIBUTE);
  // The failed use also let go of the attribute bound before it, taking the count from 1 to 0.
  EXPECT_EQ(simhost::GetBalance().liveHandles, 0);
}

TEST_F(NameBaseHandles, FaultsInjectedIntoTheHostMembers) {
  // Each fault is kept under its member's name, so all three can be set before the first call.
  simhost::FailNext("NBValueH::findPresentAttr", -603);
  simhost::FailNext("NBEntryH::use", -601);
  simhost::FailNext("SchemaH::use", -603);
  NBValueH value;
  NBEntryH entry;
  SchemaH schema;
  EXPECT_EQ(value.findPresentAttr(user_, NNID(194)), -603);
  EXPECT_EQ(entry.use(user_), -601);
  EXPECT_EQ(schema.use(NNID(194)), -603);
  // The same call as the one that failed above now succeeds: a fault is spent on one call.
  EXPECT_EQ(value.findPresentAttr(user_, NNID(194)), 0);
}

// The count follows the handles that are bound, not the calls made: three handles bound twice each
// count 3, a failed find makes it 2, unuse makes it 1, and binding both again brings it back to 3.
TEST_F(NameBaseHandles, HandlesCountAsLiveWhileBound) {
  auto live = [] { return simhost::GetBalance().liveHandles; };
  NBValueH value;
  NBEntryH entry;
  SchemaH schema;
  ASSERT_EQ(value.findAttr(user_, NNID(194)), 0);
  ASSERT_EQ(value.findPresentAttr(user_, NNID(194)), 0);
  ASSERT_EQ(entry.use(user_), 0);
  ASSERT_EQ(entry.use(simhost::ServerEntry()), 0);
  ASSERT_EQ(schema.use(NNID(194)), 0);
  ASSERT_EQ(schema.use(Attr("uidNumber")), 0);
  EXPECT_EQ(live(), 3) << "rebinding a handle does not count it twice";
  EXPECT_NE(value.findAttr(user_, Attr("Description")), 0);
  EXPECT_EQ(live(), 2) << "a failed find leaves the value handle empty";
  EXPECT_EQ(entry.unuse(), 0);
  EXPECT_EQ(entry.id(), 0xFFFFFFFFu);
  EXPECT_EQ(live(), 1);
  ASSERT_EQ(value.findAttr(user_, NNID(194)), 0);
  ASSERT_EQ(entry.use(user_), 0);
  EXPECT_EQ(live(), 3);  // the destructors release all three
}

TEST_F(NameBaseHandles, ChildInsertedThroughTheEntryHandle) {
  NBEntryH parent;
  ASSERT_EQ(parent.use(simhost::OrganisationEntry()), 0);
  const unicode rdn[] = {'C', 'N', '=', 'k', 'i', 'd', 0};
  TIMESTAMP cts{500, 1, 0};
  NBEntryH child;
  ASSERT_EQ(parent.insertChildExt(rdn, Attr("class:inetOrgPerson"), 0, 1, &cts, nullptr, 0, &child),
            0);
  // The insertion is recorded under the name insertChildExt2, with the encryption scheme as its
  // last argument.
  EXPECT_EQ(simhost::CallsOf("SMEntryHandle::insertChildExt2").back().args.back(), 0u)
      << "encryption scheme 0";
  EXPECT_TRUE(Same(child.cts(), cts));
  EXPECT_EQ(child.parentID(), simhost::OrganisationEntry());
  EXPECT_EQ(simhost::FindEntry(".CN=kid.O=org.T1."), child.id());
  // The same name below the same parent is refused; no handle is passed for the child this time.
  EXPECT_EQ(
      parent.insertChildExt(rdn, Attr("class:inetOrgPerson"), 0, 1, &cts, nullptr, 0, nullptr),
      ERR_ENTRY_EXISTS);
}

TEST_F(NameBaseHandles, ReferencesToAnEntryAreWalked) {
  uint32_t group = simhost::AddEntry(
      {.parent = simhost::OrganisationEntry(), .rdn = "CN=g1", .objectClass = "groupOfNames"});
  std::vector<uint8_t> ref(4);
  // The reference is the four bytes of the user's ID as they lie in memory.
  std::memcpy(ref.data(), &user_, 4);
  // A first value of another syntax that refers to nothing, so the reference sits at position 1
  // and the walk has to pass over position 0.
  simhost::AddValue(group, "Member", 1, {9, 9, 9, 9});
  simhost::AddValue(group, "Member", simhost::kSyntaxEntryReference, ref);
  NBEntryH entry;
  ASSERT_EQ(entry.use(user_), 0);
  NBValueH value;
  // A start value that is not the group's ID, so the check below shows that the call filled it in.
  unsigned int from = 12345;
  ASSERT_EQ(entry.firstReferenceToMe(&from, false, &value), 0);
  EXPECT_EQ(from, group);
  EXPECT_EQ(value.position(), 1u);
  ASSERT_EQ(entry.firstValueReferencingMeFromEntry(Attr("Member"), &value), 0);
  EXPECT_EQ(value.position(), 1u);
  EXPECT_EQ(simhost::CallsOf("SMEntryHandle::getValueReferencingMeFromEntry").back().args,
            (std::vector<uint64_t>{Attr("Member"), 1}))
      << "the first value: from the start";
  // The group holds a single reference to the user, so both ways of going on from it must fail.
  EXPECT_NE(entry.nextValueReferencingMeFromEntry(Attr("Member"), &value), 0);
  EXPECT_NE(entry.nextReferenceToMe(&from, false, &value), 0);
}

}  // namespace
