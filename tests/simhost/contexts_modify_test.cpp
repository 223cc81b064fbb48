// The simulated host's entry changes: create, modify, compare and remove.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>

#include "host/host.h"
#include "simhost/control_volumes.h"
#include "support/fixture.h"

namespace {

using simhost::U;

// Every test starts from an entry CN=E below the organisation, holding the single value "x" in A,
// and from an authenticated context resolved to that entry. The DC calls act on the entry their
// context stands on, while the simhost calls look at the model directly to check the outcome.
class EntryChanges : public zarvtest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    entry_ = simhost::AddEntry({.parent = simhost::OrganisationEntry(), .rdn = "CN=E"});
    simhost::AddStringValue(entry_, "A", 3, "x");
    ASSERT_EQ(CreateAgentContext(&context_), 0);
    ASSERT_EQ(DCResolveName(context_, 4, Uni(".CN=E.O=org.T1.")), 0);
    ASSERT_EQ(DCAuthenticateConnection(context_), 0);
  }
  void TearDown() override {
    DCFreeContext(context_);
    HostTest::TearDown();
  }
  // Keeps the Unicode text alive for the test's duration.
  const unicode* Uni(const std::string& s) {
    // A list never moves its elements, so pointers returned earlier stay valid as more texts are
    // added. In a vector, growth would move short strings, which hold their characters inline.
    texts_.push_back(U(s));
    return reinterpret_cast<const unicode*>(texts_.back().c_str());
  }
  // Builds one change with syntax 3. With a null value the zeroed value pointer and length stay as
  // they are, which is the form the clearing changes use.
  AttributeChange Change(int32_t op, const char* attr, const char* value) {
    AttributeChange c{};
    c.operation = op;
    c.syntax = 3;
    c.attrName = Uni(attr);
    if (value != nullptr) {
      c.value = Uni(value);
      // The length is in bytes and counts the terminator: "x" gives (1 + 1) * 2 = 4.
      c.valueLength = static_cast<uint32_t>(
          (std::char_traits<char16_t>::length(static_cast<const char16_t*>(c.value)) + 1) * 2);
    }
    return c;
  }
  uint32_t entry_ = 0;
  int context_ = -1;
  std::list<std::u16string> texts_;
};

// The case whose second change fails is the one that shows "nothing": its first change alone would
// have put "b" into B, yet B must read empty afterwards.
TEST_F(EntryChanges, ModifyAppliesAllOrNothing) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::vector<AttributeChange> changes;
    int status;
    V a, b;  // the values of A and B afterwards
  };
  const Case cases[] = {
      {"add a value", {Change(ADD_VALUE, "A", "y")}, 0, {"x", "y"}, {}},
      {"add a duplicate value", {Change(ADD_VALUE, "A", "x")}, ERR_DUPLICATE_VALUE, {"x"}, {}},
      {"remove a value", {Change(REMOVE_VALUE, "A", "x")}, 0, {}, {}},
      {"remove a missing value", {Change(REMOVE_VALUE, "A", "X")}, ERR_NO_SUCH_VALUE, {"x"}, {}},
      {"remove from a missing attribute",
       {Change(REMOVE_VALUE, "B", "x")},
       ERR_NO_SUCH_ATTRIBUTE,
       {"x"},
       {}},
      {"add an attribute", {Change(ADD_ATTRIBUTE, "B", "z")}, 0, {"x"}, {"z"}},
      {"add an attribute that exists",
       {Change(ADD_ATTRIBUTE, "A", "z")},
       ERR_ATTRIBUTE_EXISTS,
       {"x"},
       {}},
      {"clear an attribute", {Change(CLEAR_ATTRIBUTE, "A", nullptr)}, 0, {}, {}},
      {"clear a missing attribute", {Change(CLEAR_ATTRIBUTE, "B", nullptr)}, 0, {"x"}, {}},
      {"clear then add",
       {Change(CLEAR_ATTRIBUTE, "A", nullptr), Change(ADD_ATTRIBUTE, "A", "n")},
       0,
       {"n"},
       {}},
      {"second change fails",
       {Change(ADD_VALUE, "B", "b"), Change(ADD_ATTRIBUTE, "A", "n")},
       ERR_ATTRIBUTE_EXISTS,
       {"x"},
       {}},
      {"unknown operation", {Change(5, "A", "y")}, ERR_INVALID_REQUEST, {"x"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case begins with "x" in A and nothing in B, whatever the case before it left behind.
    simhost::ClearAttribute(entry_, "A");
    simhost::ClearAttribute(entry_, "B");
    simhost::AddStringValue(entry_, "A", 3, "x");
    // The cases are const, so the call gets a copy of the changes; the texts they point to still
    // live in texts_.
    std::vector<AttributeChange> changes = c.changes;
    EXPECT_EQ(DCModifyEntry(context_, static_cast<int>(changes.size()), changes.data()), c.status);
    EXPECT_EQ(simhost::StringValues(entry_, "A"), c.a);
    EXPECT_EQ(simhost::StringValues(entry_, "B"), c.b);
  }
}

TEST_F(EntryChanges, CreateCompareRemove) {
  // Moves the context from CN=E up to the organisation, because an entry is created below the one
  // the context stands on.
  ASSERT_EQ(DCResolveName(context_, 4, Uni(".O=org.T1.")), 0);
  AttributeChange attrs[2] = {Change(ADD_ATTRIBUTE, "objectClass", "Volume"),
                              Change(ADD_ATTRIBUTE, "A", "v")};
  // The class is given with syntax 20 in place of the 3 that Change sets.
  attrs[0].syntax = 20;
  ASSERT_EQ(DCCreateEntry(context_, Uni("CN=New"), 2, attrs), 0);
  // Differs from the first name in letter case alone, and is still refused as taken.
  EXPECT_EQ(DCCreateEntry(context_, Uni("cn=new"), 2, attrs), ERR_ENTRY_EXISTS);
  auto id = simhost::FindEntry(".CN=New.O=org.T1.");
  ASSERT_TRUE(id);
  EXPECT_EQ(simhost::StringValues(*id, "A"), std::vector<std::string>{"v"});
  EXPECT_EQ(simhost::StringValues(*id, "objectClass"), std::vector<std::string>{"Volume"});
  // Creating the entry left the context on O=org, so this tries to remove the parent and not
  // CN=New.
  EXPECT_EQ(DCRemoveEntry(context_), ERR_NOT_LEAF) << "O=org has children";

  ASSERT_EQ(DCResolveName(context_, 4, Uni(".CN=New.O=org.T1.")), 0);
  int match = -1;
  // Used just for its value pointer and byte length; the operation in it is not passed to the
  // comparison.
  AttributeChange probe = Change(ADD_VALUE, "A", "v");
  ASSERT_EQ(DCCompareAttribute(context_, Uni("A"), 3, probe.valueLength, probe.value, &match), 0);
  EXPECT_EQ(match, 1);
  probe = Change(ADD_VALUE, "A", "V");
  // match still holds 1 from the comparison before, so reading 0 proves that this call wrote it.
  ASSERT_EQ(DCCompareAttribute(context_, Uni("A"), 3, probe.valueLength, probe.value, &match), 0);
  EXPECT_EQ(match, 0) << "values compare unit for unit";
  ASSERT_EQ(DCCompareAttribute(context_, Uni("B"), 3, probe.valueLength, probe.value, &match), 0);
  EXPECT_EQ(match, 0) << "a missing attribute holds no value";
  EXPECT_EQ(DCRemoveEntry(context_), 0);
  EXPECT_FALSE(simhost::EntryExists(*id));
  // The context still names the removed entry, so a second removal finds nothing.
  EXPECT_EQ(DCRemoveEntry(context_), ERR_ENTRY_NOT_FOUND);
}

TEST_F(EntryChanges, ChangesNeedAnAuthenticatedContext) {
  int fresh = -1;
  ASSERT_EQ(CreateAgentContext(&fresh), 0);
  // Puts the new context on an entry that exists, so that the lack of authentication is what the
  // calls below are refused for.
  ASSERT_EQ(GlobalResolveEntry(fresh, 4, entry_), 0);
  AttributeChange add = Change(ADD_VALUE, "A", "y");
  int match = 0;
  EXPECT_EQ(DCModifyEntry(fresh, 1, &add), ERR_NOT_AUTHENTICATED);
  EXPECT_EQ(DCCreateEntry(fresh, Uni("CN=X"), 1, &add), ERR_NOT_AUTHENTICATED);
  EXPECT_EQ(DCCompareAttribute(fresh, Uni("A"), 3, add.valueLength, add.value, &match),
            ERR_NOT_AUTHENTICATED);
  EXPECT_EQ(DCRemoveEntry(fresh), ERR_NOT_AUTHENTICATED);
  EXPECT_EQ(simhost::StringValues(entry_, "A"), std::vector<std::string>{"x"});
  // TearDown frees only context_, so this one is freed here.
  DCFreeContext(fresh);
}

}  // namespace
