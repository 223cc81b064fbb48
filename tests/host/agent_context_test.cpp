// The directory-client context guard: which rule frees which context, and exactly once.
#include "host/agent_context.h"

#include <gtest/gtest.h>

#include "simhost/control.h"
#include "support/fixture.h"

namespace {

using Rule = zarv::AgentContext::FreeRule;

class AgentContextGuard : public zarvtest::HostTest {
 protected:
  // The handles DCFreeContext was given, in order.
  static std::vector<int> Freed() {
    std::vector<int> out;
    for (const simhost::Call& c : simhost::CallsOf("DCFreeContext"))
      out.push_back(static_cast<int>(static_cast<int64_t>(c.args.at(0))));
    return out;
  }
};

// Covers the three rules against the three creation outcomes. The rules differ only when no handle
// exists: kAlways then frees -1, the other two free nothing.
TEST_F(AgentContextGuard, EachRuleFreesWhatItSays) {
  enum class Create { kSucceeds, kFails, kNever };
  struct Case {
    const char* name;
    Rule rule;
    Create create;
    bool freesCreated;  // the created handle is freed
    bool freesUnset;    // -1 is freed
  };
  const Case cases[] = {
      {"if created: created", Rule::kIfCreated, Create::kSucceeds, true, false},
      {"if created: creation failed", Rule::kIfCreated, Create::kFails, false, false},
      {"if created: never asked", Rule::kIfCreated, Create::kNever, false, false},
      {"always: created", Rule::kAlways, Create::kSucceeds, true, false},
      {"always: creation failed", Rule::kAlways, Create::kFails, false, true},
      {"always: never asked", Rule::kAlways, Create::kNever, false, true},
      {"if set: created", Rule::kIfSet, Create::kSucceeds, true, false},
      {"if set: creation failed", Rule::kIfSet, Create::kFails, false, false},
      {"if set: never asked", Rule::kIfSet, Create::kNever, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's journal, so Freed() reports only this guard's calls.
    simhost::Reset();
    int handle = -1;
    {
      zarv::AgentContext context(c.rule);
      // The failure is armed only in cases that go on to call Create, so it is used up there and
      // cannot leak into the next case.
      if (c.create == Create::kFails) simhost::FailNext("CreateAgentContext", -699);
      if (c.create != Create::kNever) {
        EXPECT_EQ(context.Create(), c.create == Create::kSucceeds ? 0 : -699);
      }
      handle = context.Handle();
      EXPECT_EQ(handle != -1, c.create == Create::kSucceeds);
      EXPECT_TRUE(Freed().empty()) << "nothing is freed before the guard goes";
    }
    // The guard's scope has closed, so its destructor has run and the journal holds the final list
    // of freed handles.
    std::vector<int> expected;
    if (c.freesCreated) expected.push_back(handle);
    if (c.freesUnset) expected.push_back(-1);
    EXPECT_EQ(Freed(), expected);
  }
}

// After Free the handle is -1, just as in a guard never asked to create. Yet under kAlways neither
// the second Free nor the destructor may free -1, so a release must be told apart from an unset
// handle.
TEST_F(AgentContextGuard, FreeReleasesAtOnceAndOnlyOnce) {
  for (Rule rule : {Rule::kIfCreated, Rule::kAlways, Rule::kIfSet}) {
    simhost::Reset();
    int handle = -1;
    {
      zarv::AgentContext context(rule);
      ASSERT_EQ(context.Create(), 0);
      handle = context.Handle();
      context.Free();
      EXPECT_EQ(Freed(), std::vector<int>{handle});
      EXPECT_EQ(context.Handle(), -1);
      context.Free();
    }
    EXPECT_EQ(Freed(), std::vector<int>{handle});
    ExpectBalanced();
  }
}

}  // namespace
