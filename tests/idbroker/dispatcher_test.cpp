// Dispatcher: header checks, the scope around the verb, the counter and the gated lines.
#include "idbroker/dispatcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "simhost/control_nameserv.h"
#include "support/fixture.h"
#include "support/stand_in_verb.h"

namespace {

using zarvtest::Debug;
using zarvtest::Error;
using zarvtest::LogLines;
using zarvtest::Message;

using zarvtest::StandInVerb;

class Dispatcher : public zarvtest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    std::memcpy(saved_, BroxRPCs, sizeof saved_);
    for (auto& v : BroxRPCs) v = &StandInVerb::Run;
    StandInVerb::Reset();
    idbroker_errs = 0;
    log_idbroker_flag = 1;
  }
  void TearDown() override {
    for (int depth : StandInVerb::scopeDepths) EXPECT_EQ(depth, 1) << "the verb runs in the scope";
    std::memcpy(BroxRPCs, saved_, sizeof saved_);
    log_idbroker_flag = 0;
    std::free(reply_);
    HostTest::TearDown();
  }
  int Send(Message& m) { return Send(m.size(), m.data()); }
  // Frees the reply of the previous Send, so a test may send several messages. The handler has to
  // replace the poisoned pointer on every path, failures and exceptions included, because the next
  // Send or TearDown passes whatever is in reply_ to free.
  int Send(int size, char* data) {
    std::free(reply_);
    reply_ = reinterpret_cast<char*>(0x1);  // garbage the dispatcher must clear
    replyLength_ = 12345;
    return zarv_idbroker_handler(size, data, &replyLength_, &reply_);
  }
  RpcVerbHandler saved_[kBroxVerbCount];
  char* reply_ = nullptr;
  int replyLength_ = 0;
};

TEST_F(Dispatcher, AcceptedMessageRunsTheVerbInsideAScope) {
  Message m(kBroxLocalTree, 42);
  m.Int(0).Seal();
  // The header is three 32-bit fields, verb, version and length, which makes 12 bytes; the single
  // Int adds 4, hence 16. The verb must see length 4 and a pointer 12 bytes into this same
  // message, so the payload is not copied.
  ASSERT_EQ(m.size(), 16);
  EXPECT_EQ(Send(m), 0);
  EXPECT_EQ(StandInVerb::calls, 1);
  EXPECT_EQ(StandInVerb::length, 4);
  EXPECT_EQ(StandInVerb::payload, m.data() + 12);
  ASSERT_EQ(replyLength_, 4);
  EXPECT_EQ(std::memcmp(reply_, "OKAY", 4), 0);
  EXPECT_EQ(idbroker_errs, 0);

  auto start = simhost::CallsOf("DSAClientStart");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].args[0], 1u) << "mode 1";
  EXPECT_EQ(start[0].args[1], 0u) << "CTDSConnID()";
  EXPECT_EQ(start[0].args[2], 1u) << "CTDSTaskID()";
  EXPECT_EQ(start[0].args[3], 0u);
  auto end = simhost::CallsOf("DSAClientEnd");
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(end[0].args[0], 0u);
  EXPECT_EQ(end[0].args[1], 0xFFFFFFFFull) << "all ones in the low 32 bits, zero above";
  EXPECT_EQ(end[0].args[2], 0xFFFFFFFFull);
  EXPECT_EQ(Logged(), (LogLines{Debug("zarv_idbroker_handler: (verb=6 len=4 ver=42)")}));
}

TEST_F(Dispatcher, MalformedMessages) {
  struct Case {
    const char* name;
    int32_t verb, length;
    int size;  // message size passed; the buffer holds 32 bytes
    std::string line;
  };
  // The handler needs more than a whole header: 15 bytes are refused even though the declared
  // length of 3 matches 15 - 12, while the first test shows 16 accepted. A declared length of 5 is
  // refused in a 16-byte message because only 16 - 12 = 4 bytes follow the header.
  const Case cases[] = {
      {"header only", 6, 0, 12, "(verb=6 len=0 ver=3)"},
      {"shorter than the header", 6, 9, 8, "(verb=6 len=0 ver=3)"},  // length not read
      {"half a version", 6, 9, 6, "(verb=6 len=0 ver=0)"},           // a field only when whole
      {"three bytes", 6, 9, 3, "(verb=0 len=0 ver=0)"},
      {"fifteen bytes", 6, 3, 15, "(verb=6 len=3 ver=3)"},
      {"negative size", 6, 4, -1, "(verb=0 len=0 ver=0)"},
      {"verb seven", 7, 4, 16, "(verb=7 len=4 ver=3)"},
      {"verb minus one", -1, 4, 16, "(verb=-1 len=4 ver=3)"},
      {"length beyond message", 0, 5, 16, "(verb=0 len=5 ver=3)"},
      {"negative length", 0, -1, 16, "(verb=0 len=-1 ver=3)"},
  };
  int expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simhost::ClearLogs();
    char buf[32] = {};
    // The buffer holds all three fields whatever size is passed, so a 0 in the expected line shows
    // that the handler went by the size. With 6 bytes the verb is whole and reads 6, but only half
    // the version is covered, so it reads 0.
    int32_t header[3] = {c.verb, 3, c.length};
    std::memcpy(buf, header, 12);
    EXPECT_EQ(Send(c.size, buf), -641);
    EXPECT_EQ(reply_, nullptr);
    EXPECT_EQ(replyLength_, 0);
    // The counter is not reset between cases, so the expected value grows with it and each refusal
    // must add exactly one.
    EXPECT_EQ(idbroker_errs, ++expected);
    EXPECT_EQ(Logged(),
              LogLines{Error("zarv_idbroker_handler: " + c.line + " rc=ERR_INVALID_REQUEST")});
  }
  EXPECT_EQ(StandInVerb::calls, 0);
  EXPECT_EQ(simhost::CountCalls("DSAClientStart"), 0u);
}

TEST_F(Dispatcher, NullMessageAndNullTableEntry) {
  // The size alone would be acceptable, so the refusal can only come from the null pointer.
  EXPECT_EQ(Send(16, nullptr), -641);
  EXPECT_EQ(reply_, nullptr);
  EXPECT_EQ(replyLength_, 0);
  // The verb number is in range here, so this reaches the check of the table entry itself.
  // TearDown puts the handler back.
  BroxRPCs[kBroxDNToSEV] = nullptr;
  Message m(kBroxDNToSEV);
  m.Int(0).Seal();
  EXPECT_EQ(Send(m), -641);
  EXPECT_EQ(idbroker_errs, 2);
  EXPECT_EQ(StandInVerb::calls, 0);
}

TEST_F(Dispatcher, FlagOffWritesNoLinesButStillCounts) {
  log_idbroker_flag = 0;
  Message bad(9);
  bad.Int(0).Seal();
  EXPECT_EQ(Send(bad), -641);
  Message good(kBroxDNToGuid);
  good.Int(0).Seal();
  StandInVerb::status = -601;
  EXPECT_EQ(Send(good), -601);
  simhost::FailNext("DSAClientStart", -699);
  EXPECT_EQ(Send(good), -699);
  EXPECT_EQ(idbroker_errs, 3);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(Dispatcher, VerbFailureIsLoggedCountedAndPassedThroughTheScopeEnd) {
  StandInVerb::status = -601;
  Message m(kBroxGuidToUID, 2);
  m.Int(0).Seal();
  EXPECT_EQ(Send(m), -601);
  EXPECT_EQ(reply_, nullptr);
  EXPECT_EQ(idbroker_errs, 1);
  auto end = simhost::CallsOf("DSAClientEnd");
  ASSERT_EQ(end.size(), 1u);
  // The journal keeps arguments as unsigned 64-bit values, so the cast to int is needed to get the
  // negative status back.
  EXPECT_EQ(static_cast<int>(end[0].args[0]), -601);
  EXPECT_EQ(
      Logged(),
      (LogLines{Debug("zarv_idbroker_handler: (verb=5 len=4 ver=2)"),
                Error("zarv_idbroker_handler: (verb=5 len=4 ver=2) handler failed rc = -601")}));
}

// After a failed verb the scope's end result is still what comes back, and the
// verb receives the length the header declares, not the message's.
TEST_F(Dispatcher, ScopeEndResultIsReturnedAfterAFailedVerb) {
  StandInVerb::status = -601;
  simhost::FailNext("DSAClientEnd", -698);
  Message m(kBroxGuidToUID, 2);
  // The two Ints make 8 payload bytes, but the header is sealed with 4. The 20-byte message is
  // accepted, and the verb must be told 4, not 8.
  m.Int(0).Int(0).Seal(4);
  EXPECT_EQ(Send(m), -698);
  EXPECT_EQ(StandInVerb::length, 4);
  EXPECT_EQ(static_cast<int>(simhost::CallsOf("DSAClientEnd").at(0).args[0]), -601);
  EXPECT_EQ(reply_, nullptr);
}

TEST_F(Dispatcher, FailingScopeStartSkipsTheVerbAndTheEnd) {
  simhost::FailNext("DSAClientStart", -699);
  Message m(kBroxGuidToDN, 8);
  m.Int(0).Seal();
  EXPECT_EQ(Send(m), -699);
  EXPECT_EQ(StandInVerb::calls, 0);
  // A scope that did not open must not be closed, so the failed start leaves no end call behind.
  EXPECT_EQ(simhost::CountCalls("DSAClientEnd"), 0u);
  EXPECT_EQ(idbroker_errs, 1);
  EXPECT_EQ(Logged().back(),
            Error("zarv_idbroker_handler: (verb=0 len=4 ver=8) DSAClientStart() failed rc = -699"));
}

// The request's debug line is written before the scope is asked for, so it is
// there when the start fails too; the failure line is at error level.
std::vector<simhost::LogLine> gLinesAtStart;
TEST_F(Dispatcher, DebugLineComesBeforeTheScopeStart) {
  gLinesAtStart.clear();
  // The lambda captures nothing, so it can reach only objects with static storage; that is why the
  // snapshot is a global, and why it is cleared first in case the test is repeated.
  simhost::SetCallProbe([](const char* function) {
    if (std::string(function) == "DSAClientStart") gLinesAtStart = simhost::Logs();
  });
  simhost::FailNext("DSAClientStart", -699);
  Message m(kBroxGuidToDN, 8);
  m.Int(0).Seal();
  EXPECT_EQ(Send(m), -699);
  simhost::SetCallProbe(nullptr);
  const std::string head = "zarv_idbroker_handler: (verb=0 len=4 ver=8)";
  EXPECT_EQ(gLinesAtStart, LogLines{Debug(head)});
  EXPECT_EQ(Logged(), (LogLines{Debug(head), Error(head + " DSAClientStart() failed rc = -699")}));
}

TEST_F(Dispatcher, FailingScopeEndAfterSuccessKeepsTheReply) {
  simhost::FailNext("DSAClientEnd", -698);
  Message m(kBroxGuidToMgtLevel);
  m.Int(0).Seal();
  EXPECT_EQ(Send(m), -698);
  // The verb succeeded and its reply was built before the end call failed. A caller therefore has
  // to free the reply even when the status is not 0.
  ASSERT_NE(reply_, nullptr);
  EXPECT_EQ(replyLength_, 4);
  EXPECT_EQ(idbroker_errs, 0) << "an end failure is neither logged nor counted";
  EXPECT_EQ(Logged(), (LogLines{Debug("zarv_idbroker_handler: (verb=2 len=4 ver=1)")}));
}

TEST_F(Dispatcher, HostExceptionThroughTheVerbStillEndsTheScope) {
  std::memcpy(BroxRPCs, saved_, sizeof saved_);  // the real verbs
  Message m(kBroxGuidToUID);
  const simhost::Guid guid = simhost::MakeGuid(0xB0);  // the server's entry
  m.Raw(guid.data(), guid.size()).Seal();
  simhost::ThrowNth("MapGUIDToObjectID", 1);
  EXPECT_THROW(Send(m), simhost::HostException);
  EXPECT_EQ(simhost::ThreadScopeDepth(), 0);
  auto end = simhost::CallsOf("DSAClientEnd");
  ASSERT_EQ(end.size(), 1u);
  // The verb returned no status, yet the scope end that runs during unwinding still receives a
  // failure, not 0.
  EXPECT_EQ(static_cast<int>(end[0].args[0]), -641);
}

TEST_F(Dispatcher, VersionTakesAnyValue) {
  // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
  // would not give an int value.
  Message m(kBroxUIDToGuid, -2147483647 - 1);
  m.Int(0).Seal();
  EXPECT_EQ(Send(m), 0);
  EXPECT_EQ(Logged()[0], Debug("zarv_idbroker_handler: (verb=4 len=4 ver=-2147483648)"));
}

TEST_F(Dispatcher, CounterIsExactUnderConcurrency) {
  log_idbroker_flag = 0;
  constexpr int kThreads = 8, kEach = 2000;
  simhost::SetJournalEnabled(false);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([] {
      char buf[16] = {};
      // Verb 11 is outside the table, so each call is refused and adds one: 8 threads times 2000
      // calls must give 16000. An increment that is not atomic could lose some of them.
      int32_t verb = 11;
      std::memcpy(buf, &verb, 4);
      for (int i = 0; i < kEach; ++i) {
        int len = 0;
        char* reply = nullptr;
        zarv_idbroker_handler(sizeof buf, buf, &len, &reply);
      }
    });
  for (auto& t : threads) t.join();
  simhost::SetJournalEnabled(true);
  EXPECT_EQ(idbroker_errs, kThreads * kEach);
}

// With the real verbs: a GUID to UID request for a GUID nobody holds is counted
// twice (by verb 5 and by the dispatcher), one for a user's GUID not at all,
// however many threads send them at once.
class RealVerbCounter : public zarvtest::HostTest {};

TEST_F(RealVerbCounter, VerbAndDispatcherCountsAreExactUnderConcurrency) {
  simhost::AddEntry({.parent = simhost::OrganisationEntry(),
                     .rdn = "CN=u1",
                     .objectClass = "inetOrgPerson",
                     .guid = simhost::MakeGuid(1),
                     .uid = 500});
  // This fixture does not go through Dispatcher::SetUp, so the test sets the counter and the flag
  // itself.
  idbroker_errs = 0;
  log_idbroker_flag = 0;
  constexpr int kThreads = 8, kEach = 500;
  simhost::SetJournalEnabled(false);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([] {
      // Each pass sends one request that succeeds and adds nothing (seed 1) and one that fails and
      // adds two (seed 200). That gives 8 * 500 * 2 = 8000 in total. The outputs are local to the
      // pass, so the threads share only the broker's and the host's state.
      for (int i = 0; i < kEach; ++i)
        for (uint8_t seed : {1, 200}) {
          simhost::Guid g = simhost::MakeGuid(seed);
          Message m(kBroxGuidToUID);
          m.Raw(g.data(), g.size()).Seal();
          int len = 0;
          char* reply = nullptr;
          const int status = zarv_idbroker_handler(m.size(), m.data(), &len, &reply);
          EXPECT_EQ(status == 0, seed == 1);
          std::free(reply);
        }
    });
  for (auto& t : threads) t.join();
  simhost::SetJournalEnabled(true);
  EXPECT_EQ(idbroker_errs, 2 * kThreads * kEach);
}

}  // namespace
