// The simulated host's tree-wide search and remote-to-local mapping, as the plug-in relies on them.
#include <gtest/gtest.h>

#include "host/host.h"
#include "support/fixture.h"

namespace {

using simhost::MakeGuid;

// Searches the tree for a GUID through DCSearchToCB and maps a remote entry to a local one. The
// host calls back through a plain function pointer, so matches and the callback's answer live in
// Found's static members, which SetUp resets for each test. The fixture places one remote-only
// entry and one local entry under the same GUID, so a tree-wide search sees both while a local
// lookup sees just the local one.
struct Found {
  static inline std::vector<std::pair<uint32_t, std::string>> entries;
  static inline int result = 0;
  static int Callback(int, EntryInfo* info, void*) {
    entries.emplace_back(info->entryID, simhost::Utf8(info->name));
    return result;
  }
};

class HostSearch : public zarvtest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    Found::entries.clear();
    Found::result = 0;
    const uint32_t org = simhost::OrganisationEntry();
    ou_ = simhost::AddEntry({.parent = org, .rdn = "OU=far", .remoteOnly = true});
    a_ = simhost::AddEntry({.parent = ou_, .rdn = "CN=a", .guid = MakeGuid(7), .remoteOnly = true});
    b_ = simhost::AddEntry({.parent = org, .rdn = "CN=b", .guid = MakeGuid(7)});
    ASSERT_EQ(CreateAgentContext(&context_), 0);
  }
  void TearDown() override {
    DCFreeContext(context_);
    HostTest::TearDown();
  }
  // Runs one search for GUID 7 from the given base. The filter, item and value are locals linked
  // by pointers, which is enough because the matches are delivered before the call returns.
  // Matches are appended to Found::entries, so a test that searches again clears the list first.
  int Search(uint32_t base, int maxEntries) {
    EXPECT_EQ(DCSetContextEntryID(context_, base), 0);
    simhost::Guid g = MakeGuid(7);
    const unicode guidAttr[] = {'G', 'U', 'I', 'D', 0};
    AttributeChange item{};
    item.operation = SEARCH_EQUALS;
    item.valueLength = 16;
    item.attrName = guidAttr;
    item.value = g.data();
    SearchFilter filter{0, 0, &item};
    SearchRequest request{};
    request.filter = &filter;
    return DCSearchToCB(context_, &request, maxEntries, &Found::Callback, 0, 0, nullptr);
  }
  int context_ = -1;
  uint32_t ou_ = 0, a_ = 0, b_ = 0;
};

TEST_F(HostSearch, FindsRemoteOnlyEntriesBelowTheContextsEntry) {
  EXPECT_EQ(Search(simhost::RootEntry(), 0xFFFF), 0);
  EXPECT_EQ(Found::entries, (std::vector<std::pair<uint32_t, std::string>>{
                                {a_, ".CN=a.OU=far.O=org.T1."}, {b_, ".CN=b.O=org.T1."}}));
  Found::entries.clear();
  EXPECT_EQ(Search(ou_, 0xFFFF), 0);
  ASSERT_EQ(Found::entries.size(), 1u);
  EXPECT_EQ(Found::entries[0].first, a_);
  Found::entries.clear();
  EXPECT_EQ(Search(simhost::RootEntry(), 1), 0);
  EXPECT_EQ(Found::entries.size(), 1u) << "at most maxEntries";
}

TEST_F(HostSearch, CallbackResultStopsTheSearchAndIsReturned) {
  // Two entries match, so a single recorded entry shows that the search ended at the first
  // non-zero answer.
  Found::result = -1;
  EXPECT_EQ(Search(simhost::RootEntry(), 0xFFFF), -1);
  EXPECT_EQ(Found::entries.size(), 1u);
}

TEST_F(HostSearch, RemoteIDToLocalMakesTheGuidKnownLocally) {
  uint32_t id = 0;
  EXPECT_EQ(MapGUIDToObjectID(MakeGuid(7).data(), &id), 0);
  EXPECT_EQ(id, b_) << "only the local entry is known so far";
  // With the local holder gone the GUID is unknown, although a_ still carries it. Mapping a_
  // through the context is what makes the lookup succeed afterwards.
  simhost::RemoveEntry(b_);
  EXPECT_EQ(MapGUIDToObjectID(MakeGuid(7).data(), &id), ERR_ENTRY_NOT_FOUND);
  ASSERT_EQ(DCSetContextEntryID(context_, a_), 0);
  uint32_t local = 0;
  EXPECT_EQ(MapRemoteIDToLocal(context_, 1, &local), 0);
  EXPECT_EQ(local, a_);
  EXPECT_EQ(MapGUIDToObjectID(MakeGuid(7).data(), &id), 0);
  EXPECT_EQ(id, a_);
}

}  // namespace
