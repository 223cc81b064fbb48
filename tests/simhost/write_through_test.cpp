// The write-through hook: each change is offered first, a refusal leaves the model as it was.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "host/host.h"
#include "simhost/control.h"
#include "simhost/control_walk.h"
#include "simhost/control_writes.h"
#include "support/fixture.h"

namespace {

using simhost::DirectoryChange;
using simhost::U;
using Kind = DirectoryChange::Kind;

// A fixture with one entry, CN=E under O=org, whose attribute A holds "x", and a hook that records
// each offered change in seen_ and replies with answer_. A test sets answer_ before a call to
// choose whether the change is taken (0) or refused (any other code), then compares the recorded
// images with what the model holds.
class WriteThrough : public zarvtest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    entry_ = simhost::AddEntry({.parent = simhost::OrganisationEntry(), .rdn = "CN=E"});
    simhost::AddStringValue(entry_, "A", 3, "x");
    // Installed after the entry is seeded, so the seeding itself never shows up in seen_. The
    // lambda reads answer_ at each call, so a test can switch between taking and refusing midway.
    simhost::SetWriteThrough([this](const std::vector<DirectoryChange>& changes) {
      for (const DirectoryChange& c : changes) seen_.push_back(c);
      return answer_;
    });
    ASSERT_EQ(CreateAgentContext(&context_), 0);
    ASSERT_EQ(DCResolveName(context_, 4, Uni(".CN=E.O=org.T1.")), 0);
    ASSERT_EQ(DCAuthenticateConnection(context_), 0);
  }
  void TearDown() override {
    // The hook captures this fixture, so it is removed before the fixture goes away.
    simhost::SetWriteThrough(nullptr);
    // Must come before the base TearDown, which compares the contexts created with those freed.
    DCFreeContext(context_);
    HostTest::TearDown();
  }
  // The returned pointer stays good until the fixture is destroyed: texts_ is a list, so later
  // additions do not move earlier strings. In a vector, growth would move short strings, whose
  // characters lie inside the string object.
  const unicode* Uni(const std::string& s) {
    texts_.push_back(U(s));
    return reinterpret_cast<const unicode*>(texts_.back().c_str());
  }
  AttributeChange Change(int32_t op, const char* attr, const char* value) {
    AttributeChange c{};
    c.operation = op;
    c.syntax = 3;
    c.attrName = Uni(attr);
    c.value = Uni(value);
    // Bytes with the terminator, two per unit: "y" gives (1 + 1) * 2 = 4. Counting chars this way
    // holds only for ASCII values.
    c.valueLength = static_cast<uint32_t>((std::string(value).size() + 1) * 2);
    return c;
  }
  // The values of one attribute of the entry, as UTF-8.
  std::vector<std::string> Values(uint32_t id, const std::string& attr) {
    std::vector<std::string> out;
    for (const auto& a : simhost::AttributesOf(id))
      if (a.name == attr)
        for (const auto& v : a.values)
          out.push_back(simhost::Utf8(reinterpret_cast<const unicode*>(v.bytes.data())));
    return out;
  }
  // Like Values, but reads an image carried by a change, where each value is a pair of syntax and
  // bytes.
  static std::vector<std::string> ImageValues(const simhost::EntryImage& image,
                                              const std::string& attr) {
    std::vector<std::string> out;
    for (const auto& a : image.attributes)
      if (a.name == attr)
        for (const auto& [syntax, bytes] : a.values)
          out.push_back(simhost::Utf8(reinterpret_cast<const unicode*>(bytes.data())));
    return out;
  }
  uint32_t entry_ = 0;
  int context_ = -1;
  // What the hook returns; a refusal code comes back unchanged as the result of the host call.
  int answer_ = 0;
  // Grows over the whole test and is never cleared, so indexes count from the test's first offer.
  std::vector<DirectoryChange> seen_;
  std::list<std::u16string> texts_;
};

TEST_F(WriteThrough, ModifyOffersBeforeAndAfterAndKeepsItOnlyWhenTaken) {
  AttributeChange add = Change(ADD_VALUE, "A", "y");
  ASSERT_EQ(DCModifyEntry(context_, 1, &add), 0);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].kind, Kind::kModify);
  EXPECT_EQ(seen_[0].before.rdns, (std::vector<std::string>{"CN=E", "O=org"}));
  EXPECT_EQ(ImageValues(seen_[0].before, "A"), (std::vector<std::string>{"x"}));
  // The after image already holds "y", since it shows the entry as it would be once the change is
  // taken.
  EXPECT_EQ(ImageValues(seen_[0].after, "A"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(Values(entry_, "A"), (std::vector<std::string>{"x", "y"}));

  answer_ = -672;
  AttributeChange more = Change(ADD_VALUE, "A", "z");
  EXPECT_EQ(DCModifyEntry(context_, 1, &more), -672);
  // "z" was offered but refused, so only the earlier "y" has joined "x".
  EXPECT_EQ(Values(entry_, "A"), (std::vector<std::string>{"x", "y"}));
}

TEST_F(WriteThrough, CreateAndRemoveRefusedLeaveTheTreeAsItWas) {
  size_t before = simhost::AllEntries().size();
  AttributeChange cls = Change(ADD_ATTRIBUTE, "objectClass", "Volume");
  answer_ = -672;
  EXPECT_EQ(DCCreateEntry(context_, Uni("CN=child"), 1, &cls), -672);
  EXPECT_EQ(simhost::AllEntries().size(), before);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].kind, Kind::kAdd);
  // Names run from the new entry up to the organisation; the tree name T1 is not among them.
  EXPECT_EQ(seen_[0].after.rdns, (std::vector<std::string>{"CN=child", "CN=E", "O=org"}));
  EXPECT_EQ(seen_[0].after.objectClass, "Volume");

  // The context is resolved to CN=E itself, so this tries to remove entry_.
  EXPECT_EQ(DCRemoveEntry(context_), -672);
  EXPECT_TRUE(simhost::EntryExists(entry_));
  answer_ = 0;
  // The same creation now succeeds, which shows that the refused one left no child of that name
  // behind.
  EXPECT_EQ(DCCreateEntry(context_, Uni("CN=child"), 1, &cls), 0);
  EXPECT_EQ(simhost::AllEntries().size(), before + 1);
}

TEST_F(WriteThrough, TransactionSendsAtItsEndInOrderAndAbortSendsNothing) {
  AttributeChange y = Change(ADD_VALUE, "A", "y"), z = Change(ADD_VALUE, "A", "z");
  ASSERT_EQ(BeginNameBaseTransaction(0), 0);
  ASSERT_EQ(DCModifyEntry(context_, 1, &y), 0);
  ASSERT_EQ(DCModifyEntry(context_, 1, &z), 0);
  // Both modifications returned 0 without the hook being asked; inside a transaction the offer
  // waits for the end.
  EXPECT_TRUE(seen_.empty());
  ASSERT_EQ(AbortNameBaseTransaction(0), 0);
  EXPECT_TRUE(seen_.empty());
  EXPECT_EQ(Values(entry_, "A"), (std::vector<std::string>{"x"}));

  ASSERT_EQ(BeginNameBaseTransaction(0), 0);
  ASSERT_EQ(DCModifyEntry(context_, 1, &y), 0);
  ASSERT_EQ(DCModifyEntry(context_, 1, &z), 0);
  answer_ = -672;
  // The refusal surfaces here, not at the modifications, which had already reported success.
  EXPECT_EQ(EndNameBaseTransaction(), -672);
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(ImageValues(seen_[0].after, "A"), (std::vector<std::string>{"x", "y"}));
  // The second change builds on the first: its after image holds "y" as well as "z", though
  // neither has been taken yet.
  EXPECT_EQ(ImageValues(seen_[1].after, "A"), (std::vector<std::string>{"x", "y", "z"}));
  // One refused commit undoes both modifications.
  EXPECT_EQ(Values(entry_, "A"), (std::vector<std::string>{"x"}));

  answer_ = 0;
  ASSERT_EQ(BeginNameBaseTransaction(0), 0);
  ASSERT_EQ(DCModifyEntry(context_, 1, &y), 0);
  EXPECT_EQ(EndNameBaseTransaction(), 0);
  EXPECT_EQ(Values(entry_, "A"), (std::vector<std::string>{"x", "y"}));
}

// A commit failed by fault injection is a refused commit: the transaction ends undone, nothing is
// sent, and the next transaction begins.
TEST_F(WriteThrough, InjectedCommitFailureEndsTheTransactionUndone) {
  AttributeChange y = Change(ADD_VALUE, "A", "y");
  ASSERT_EQ(BeginNameBaseTransaction(0), 0);
  ASSERT_EQ(DCModifyEntry(context_, 1, &y), 0);
  // answer_ is still 0, so the -672 below can only come from the injected fault, not from the
  // hook.
  simhost::FailNext("EndNameBaseTransaction", -672);
  EXPECT_EQ(EndNameBaseTransaction(), -672);
  EXPECT_TRUE(seen_.empty());
  EXPECT_EQ(Values(entry_, "A"), (std::vector<std::string>{"x"}));

  ASSERT_EQ(BeginNameBaseTransaction(0), 0) << "the refused transaction has ended";
  ASSERT_EQ(DCModifyEntry(context_, 1, &y), 0);
  EXPECT_EQ(EndNameBaseTransaction(), 0);
  EXPECT_EQ(Values(entry_, "A"), (std::vector<std::string>{"x", "y"}));
}

TEST_F(WriteThrough, UidNumberChangeIsOffered) {
  answer_ = -672;
  EXPECT_EQ(simhost::SetUidNumber(entry_, 77), -672);
  EXPECT_FALSE(simhost::AttributesOf(entry_).empty());
  ASSERT_EQ(seen_.size(), 1u);
  answer_ = 0;
  EXPECT_EQ(simhost::SetUidNumber(entry_, 77), 0);
  bool found = false;
  // seen_[1] is the accepted second attempt; the refused first one is seen_[0].
  for (const auto& a : seen_[1].after.attributes) found |= a.name == "uidNumber";
  EXPECT_TRUE(found);
}

}  // namespace
