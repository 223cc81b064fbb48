// Pass-throughs: arguments and results unchanged, the console-operator answer, the refused
// referral once the host has unloaded, and the constants added for the host.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "host/host.h"
#include "simhost/control_nameserv.h"
#include "support/fixture.h"
#include "support/journal_words.h"
#include "zarvns.h"

namespace {

using Args = std::vector<uint64_t>;

using zarvtest::W;

// The base set-up runs before the name service reset and the base tear-down runs last, so both
// steps of this class happen while the host fixture is up.
class PassThrough : public zarvtest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    simhost::ResetNameServ();
  }
  void TearDown() override {
    KeshHasUnloaded = 0;  // the library never clears it; tests sharing a process do
    HostTest::TearDown();
  }
};

TEST_F(PassThrough, EveryExportForwardsItsArgumentsAndTheHostsResult) {
  THREADDATA td;
  uint32_t count = 0, identity = 0, value = 0;
  uint32_t* list = nullptr;
  char* referral = nullptr;
  unsigned char loginTime[8];
  unicode name[40], tree[40];
  NETADDRESS* address = nullptr;
  char text[] = "svc";
  // Shares the address of value. The row that uses it only compares the pointer handed on, so no
  // socket address is filled in.
  auto* sa = reinterpret_cast<sockaddr*>(&value);

  // One export: the journal name of the host function, the call through the export, and the words
  // the host must receive, in the host's order. The calls capture the locals above by reference,
  // so the addresses in args are the ones passed.
  struct Row {
    const char* host;
    std::function<int()> call;
    Args args;
    std::function<void()> prepare = [] {};
  };
  const Row rows[] = {
      {"DSAClientStart",
       [&] { return NameServDSAClientStart(5, 12, 13, 7, &td); },
       {5, 12, 13, 7, W(&td)}},
      {"DSAClientEnd",
       [&] { return NameServDSAClientEnd(-3, 0x1122334455ull, 9); },
       {W(-3), 0x1122334455ull, 9},
       [&] { DSAClientStart(1, 0, 1, 0, &td); }},  // a scope for it to end
      {"SAPTree", [] { return NameServSAPTree(); }, {}},
      {"CTGetConnSEV",
       [&] { return NameServCTGetConnSEV(-4, &count, &list); },
       {W(-4), W(&count), W(&list)}},
      {"CTIsZarvConnection", [] { return NameServCTIsZarvConnection(21); }, {21}},
      {"CTLogoutConnection", [] { return NameServCTLogoutConnection(22); }, {22}},
      {"CTGetLocalReferral", [&] { return NameServCTGetLocalReferral(&referral); }, {W(&referral)}},
      {"CTGetConnLoginTime",
       [&] { return NameServCTGetConnLoginTime(23, loginTime); },
       {23, W(loginTime)}},
      {"CTGetConnAuthLevel", [] { return NameServCTGetConnAuthLevel(24); }, {24}},
      {"CTGetConnIdentity",
       [&] { return NameServCTGetConnIdentity(25, &identity); },
       {25, W(&identity)}},
      {"CTIsSupervisor", [] { return NameServCTIsSupervisor(26); }, {26}},
      {"CTGetConnName",
       [&] { return NameServCTGetConnName(27, 80, name, tree); },
       {27, 80, W(name), W(tree)}},
      // The host's third argument is added: 0.
      {"CTGetConnAddress",
       [&] { return NameServCTGetConnAddress(28, &address); },
       {28, W(&address), 0}},
      // The host's third argument is inserted: 2; the rest move up by one.
      {"AdvertiseThruSLP",
       [&] { return NameServAdvertiseThruSLP(3, -1, text, &value, sa); },
       {3, W(-1), 2, W(text), W(&value), W(sa)}},
  };
  // Decremented before each use, so the rows expect -7001, -7002 and so on. A result carried over
  // from an earlier row cannot match.
  int magic = -7000;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host);
    // Must come before the journal is cleared and the failure armed: the DSAClientStart made for
    // the DSAClientEnd row would otherwise be journalled as a second call.
    row.prepare();
    simhost::ClearJournal();
    simhost::FailNext(row.host, --magic);
    EXPECT_EQ(row.call(), magic);
    auto calls = simhost::Journal();
    // An assertion, because calls[0] is read next; a failure here ends the test without running
    // the remaining rows.
    ASSERT_EQ(calls.size(), 1u) << "one host call and nothing else";
    EXPECT_EQ(calls[0].function, row.host);
    EXPECT_EQ(calls[0].args, row.args);
  }
}

TEST_F(PassThrough, IdentityQueriesReturnTheHostsValues) {
  struct Row {
    const char* host;
    uint64_t exported, direct;
  };
  // Set before the table, whose initialisers already make the calls.
  simhost::SetServerEntry(simhost::OrganisationEntry());
  // Each row calls the host twice while it is built, once through the export and once directly,
  // hence the count of 2 below.
  const Row rows[] = {
      {"CTServerID", NameServCTServerID(), CTServerID()},
      {"CTDSConnID", static_cast<uint64_t>(NameServCTDSConnID()),
       static_cast<uint64_t>(CTDSConnID())},
      {"CTDSTaskID", static_cast<uint64_t>(NameServCTDSTaskID()),
       static_cast<uint64_t>(CTDSTaskID())},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host);
    EXPECT_EQ(row.exported, row.direct);
    EXPECT_EQ(simhost::CountCalls(row.host), 2u);
  }
  // Agreement between the two routes would also hold if both gave the same wrong value, so two
  // rows are checked against known ones.
  EXPECT_EQ(rows[0].exported, simhost::OrganisationEntry());
  EXPECT_EQ(rows[2].exported, 1u);
}

TEST_F(PassThrough, ConsoleOperatorIsBitEightOfTheFlagWord) {
  struct Case {
    uint32_t flags;
    int hostStatus;
    int answer;
  };
  // The mask is the value 8: 7 and 0xFFFFFFF7 lack it and give 0, while 8 | 1 | 0x100 has it among
  // others and gives exactly 1. A nonzero status of either sign gives 0 even when the bit is set.
  const Case cases[] = {
      {8, 0, 1}, {0xFFFFFFFFu, 0, 1}, {8 | 1 | 0x100, 0, 1}, {0, 0, 0},
      {7, 0, 0}, {0xFFFFFFF7u, 0, 0}, {8, -601, 0},          {0xFFFFFFFFu, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " status " << c.hostStatus);
    int connection = simhost::AddConnection({.flags = c.flags});
    if (c.hostStatus != 0) simhost::FailNext("ConnTblGetConnFlags", c.hostStatus);
    EXPECT_EQ(NameServCTIsConsoleOperator(connection), c.answer);
    // The journal is not cleared between cases, so the latest call is the one to look at.
    auto calls = simhost::CallsOf("ConnTblGetConnFlags");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().args[0], static_cast<uint64_t>(connection));
  }
  // A connection the host does not know is not an operator.
  EXPECT_EQ(NameServCTIsConsoleOperator(999), 0);
}

TEST_F(PassThrough, LocalReferralIsRefusedOnceTheHostHasUnloaded) {
  simhost::SetLocalReferral("ref:here");
  char* referral = nullptr;
  EXPECT_EQ(KeshHasUnloaded, 0);
  ASSERT_EQ(NameServCTGetLocalReferral(&referral), 0);
  EXPECT_STREQ(referral, "ref:here");

  SetKeshUnloadedFlag();
  EXPECT_EQ(KeshHasUnloaded, 1);
  // A real address, so that overwriting the output, even with null, would show.
  char sentinel = 0;
  referral = &sentinel;
  EXPECT_EQ(NameServCTGetLocalReferral(&referral), ERR_INVALID_REQUEST);
  EXPECT_EQ(referral, &sentinel) << "the output is left as it was";
  // The one call counted is the successful request made before the flag was set.
  EXPECT_EQ(simhost::CountCalls("CTGetLocalReferral"), 1u) << "the host is not asked";

  SetKeshUnloadedFlag();
  EXPECT_EQ(KeshHasUnloaded, 1) << "setting twice keeps it 1";
}

// The flag is set on one thread while others ask for referrals; no data race, and once the
// setter has been joined every request is refused.
TEST_F(PassThrough, UnloadedFlagIsSetConcurrentlyWithReferralRequests) {
  simhost::SetJournalEnabled(false);
  std::atomic<bool> go{false};
  std::vector<std::thread> askers;
  for (int t = 0; t < 4; ++t)
    askers.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      // Up to 8000 requests over the four threads. Each may fall before or after the flag is set,
      // so either answer is accepted.
      for (int i = 0; i < 2000; ++i) {
        char* referral = nullptr;
        int status = NameServCTGetLocalReferral(&referral);
        EXPECT_TRUE(status == 0 || status == ERR_INVALID_REQUEST) << status;
      }
    });
  std::thread setter([&] {
    // Releases the askers before setting the flag, so that the change can land among their
    // requests.
    go.store(true);
    SetKeshUnloadedFlag();
  });
  // Joining the setter makes its write visible to the final request below. The askers are joined
  // as well before go, which they hold by reference, leaves scope.
  setter.join();
  for (auto& t : askers) t.join();
  char* referral = nullptr;
  EXPECT_EQ(NameServCTGetLocalReferral(&referral), ERR_INVALID_REQUEST);
}

}  // namespace
