// User-management entry and report verb: header checks, DN checks, the three ways a report goes.
#include <gtest/gtest.h>

#include "simhost/control_nameserv.h"
#include "support/stand_in_verb.h"
#include "uid_fixture.h"

namespace {

using zarvtest::Debug;
using zarvtest::Error;
using zarvtest::LogLines;
using zarvtest::Message;

using zarvtest::StandInVerb;

// Send fills both reply outputs with values the entry would not give, so a null reply and a zero
// length afterwards can only be the entry's own doing. They are members so that a test can look at
// them after the call.
class MirkHandler : public zarvtest::UidEventTest {
 protected:
  int Send(int size, char* data) {
    reply_ = reinterpret_cast<char*>(0x1);  // garbage the entry must clear
    replyLength_ = 12345;
    return mirk_rpc_handler(size, data, &replyLength_, &reply_);
  }
  char* reply_ = nullptr;
  int replyLength_ = 0;
};

TEST_F(MirkHandler, MalformedMessagesNeverReachTheVerb) {
  struct Case {
    const char* name;
    int32_t verb, length;
    int size;  // message size passed; the buffer holds 32 bytes
    bool null = false;
  };
  // The header is three 32-bit words (verb, version, payload length), 12 bytes in all. In the
  // first case 12 + 3 matches the size of 15, so only the minimum of 16 refuses it; "length beyond
  // message" claims 12 + 5 = 17 bytes of 16. The null message has an otherwise valid size.
  const Case cases[] = {
      {"fifteen bytes", 0, 3, 15},
      {"negative size", 0, 4, -1},
      {"verb one", 1, 4, 16},
      {"verb minus one", -1, 4, 16},
      {"length beyond message", 0, 5, 16},
      {"negative length", 0, -1, 16},
      {"null message", 0, 4, 16, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simhost::ClearLogs();
    char buf[32] = {};
    int32_t header[3] = {c.verb, 3, c.length};
    std::memcpy(buf, header, 12);
    EXPECT_EQ(Send(c.size, c.null ? nullptr : buf), -641);
    EXPECT_EQ(reply_, nullptr);
    EXPECT_EQ(replyLength_, 0);
    // This is the whole log: the entry's "verb=" line is absent, so the refusal comes before the
    // verb is chosen.
    EXPECT_EQ(Logged(), LogLines{Error("zarv_mirk_rpc: bad request message")});
  }
  EXPECT_EQ(simhost::CountCalls("MapUIDToLocalID"), 0u);

  // The verb table is global and outlives the test, so the entry must be put back. The check in
  // between is an EXPECT, which goes on to the restoring line even when it fails.
  MirkRPCs[kMirkReportUIDEvent] = nullptr;
  Message m(kMirkReportUIDEvent);
  m.Int(0).Seal();
  EXPECT_EQ(Send(m.size(), m.data()), -641) << "a null table entry";
  MirkRPCs[kMirkReportUIDEvent] = &MirkReportUIDEvent;
  EXPECT_EQ(simhost::CountCalls("MapUIDToLocalID"), 0u);
}

TEST_F(MirkHandler, AcceptedMessageRunsTheVerbWithoutAScopeAndPassesItsStatus) {
  StandInVerb::Reset();
  MirkRPCs[kMirkReportUIDEvent] = &StandInVerb::Run;
  StandInVerb::status = -601;
  Message m(kMirkReportUIDEvent, 42);
  m.Int(7).Int(8).Seal();
  EXPECT_EQ(Send(m.size(), m.data()), -601);
  MirkRPCs[kMirkReportUIDEvent] = &MirkReportUIDEvent;
  EXPECT_EQ(StandInVerb::calls, 1);
  EXPECT_EQ(StandInVerb::length, 8);
  // The verb gets a pointer into the caller's message, just past the 12-byte header, not a copy.
  // Its length of 8 is the two integers alone.
  EXPECT_EQ(StandInVerb::payload, m.data() + 12);
  EXPECT_EQ(StandInVerb::scopeDepths, std::vector<int>{0}) << "the entry opens no scope";
  EXPECT_EQ(reply_, nullptr);
  EXPECT_EQ(replyLength_, 0);
  EXPECT_EQ(simhost::CountCalls("DSAClientStart"), 0u);
  // The version, here 42, is logged and does not stop the message. A failing verb adds one line,
  // and its status goes back unchanged.
  EXPECT_EQ(Logged(), (LogLines{Debug("zarv_mirk_rpc: verb=0 len=8 ver=42"),
                                Debug("zarv_mirk_rpc: verb handler failed rc=-601")}));
}

TEST_F(MirkHandler, SixteenByteMessageFailsOnTheDNCount) {
  Message m(kMirkReportUIDEvent);
  // 12 bytes of header and the UID make exactly 16, enough for the entry. Nothing is left for the
  // DN count, so it is the verb that refuses, and both log it.
  m.Int(500).Seal();
  ASSERT_EQ(m.size(), 16);
  EXPECT_EQ(Send(m.size(), m.data()), -641);
  EXPECT_EQ(Logged(), (LogLines{Debug("zarv_mirk_rpc: verb=0 len=4 ver=1"),
                                Error("MirkReportUIDEvent: Bad Request data"),
                                Debug("zarv_mirk_rpc: verb handler failed rc=-641")}));
  EXPECT_EQ(simhost::CountCalls("MapUIDToLocalID"), 0u);
}

// The verb is exported on its own: a caller other than the handler may give it
// no payload, a negative length or too few bytes for the UID.
TEST_F(MirkHandler, VerbCalledDirectlyWithoutAUsablePayloadIsRefused) {
  char bytes[8] = {};
  struct Case {
    const char* name;
    char* payload;
    int length;
  };
  const Case cases[] = {
      {"null payload", nullptr, 8}, {"negative length", bytes, -1}, {"three bytes", bytes, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simhost::ClearLogs();
    int replyLength = 77;
    char* reply = nullptr;
    EXPECT_EQ(MirkReportUIDEvent(c.length, c.payload, &replyLength, &reply), -641);
    EXPECT_EQ(Logged(), LogLines{Error("MirkReportUIDEvent: Bad Request data")});
    // Clearing the outputs is the entry's part, so a direct caller finds its own values still
    // there.
    EXPECT_EQ(replyLength, 77) << "the verb leaves the reply outputs alone";
  }
  EXPECT_EQ(simhost::CountCalls("MapUIDToLocalID"), 0u);
}

TEST_F(MirkHandler, DNsThatAreNotTerminatedInsideTheirCountOrTooLongAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t count;
    std::string extra;
  };
  // The count must take in the DN's zero byte. "cn=u1" with a count of 5 has none, and a zero in
  // the sixth byte lies outside the count and does not help. 514 characters and their zero make
  // 515 bytes, one more than the longest DN accepted in the next test.
  const Case cases[] = {
      {"empty count", "", 0, ""},
      {"no zero byte", "cn=u1", 5, ""},
      {"zero byte only after the count", "cn=u1", 5, std::string(1, '\0')},
      {"count beyond the payload", "cn=u1", 40, ""},
      {"514 bytes of text", std::string(514, 'a') + '\0', 515, ""},
      {"600 bytes without zero", std::string(600, 'a'), 600, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simhost::ClearLogs();
    std::string bytes = c.bytes;
    bytes.resize(std::min<size_t>(bytes.size(), c.count));
    // Only the count of 40 comes this way: the message is built by hand so that it can claim 40
    // bytes and carry five.
    if (c.count > bytes.size()) {
      // The count claims more than the message holds.
      Message m(kMirkReportUIDEvent);
      m.Int(500).Int(static_cast<int32_t>(c.count)).Raw(bytes.data(), bytes.size()).Seal();
      int len = 0;
      char* reply = nullptr;
      EXPECT_EQ(mirk_rpc_handler(m.size(), m.data(), &len, &reply), -641);
    } else {
      EXPECT_EQ(ReportBytes(500, bytes, c.count, c.extra), -641);
    }
    EXPECT_TRUE(HasLine(Error("MirkReportUIDEvent: Bad Request data")));
  }
  // A refused report leaves no trace: no look-up, no task and no queue element.
  EXPECT_EQ(simhost::CountCalls("MapUIDToLocalID"), 0u);
  EXPECT_EQ(simhost::CountCalls("DSScheduleBackgroundTask"), 0u);
  EXPECT_EQ(MirkQueue, nullptr);
}

TEST_F(MirkHandler, DNIsTheTextUpToItsFirstZeroByte) {
  HoldWorkers();
  // The longest DN accepted: 513 characters and the zero byte give a count of 514.
  const std::string longest(513, 'a');
  EXPECT_EQ(ReportBytes(701, longest + '\0', 514), 0);
  // Bytes after the first zero are dropped though the count covers them: 5 + 1 + 4 = 10 here, and
  // 5 + 1 + 200 = 206 in the next report.
  EXPECT_EQ(ReportBytes(702, std::string("cn=u1\0junk", 10), 10), 0);
  EXPECT_EQ(ReportBytes(703, "cn=u2" + std::string(1, '\0') + std::string(200, 'b'), 206), 0);
  EXPECT_EQ(QueueContent(), (std::vector<Queued>{{701, longest}, {702, "cn=u1"}, {703, "cn=u2"}}));
}

TEST_F(MirkHandler, AlreadyMappedUIDIsNeitherQueuedNorHandedToAWorker) {
  AddUser("CN=u1", 500);
  // The report still succeeds, as there is nothing left to do. Its logged length of 20 is the UID
  // and the count, 4 bytes each, and 12 bytes of DN with its zero.
  EXPECT_EQ(Report(500, "cn=u1,o=org"), 0);
  EXPECT_EQ(
      Logged(),
      (LogLines{
          Debug("zarv_mirk_rpc: verb=0 len=20 ver=1"),
          Debug("MirkReportUIDEvent: have already seen object (0x000001f4, \"cn=u1,o=org\")")}));
  EXPECT_EQ(simhost::CountCalls("DSScheduleBackgroundTask"), 0u);
  EXPECT_EQ(MirkQueue, nullptr);
}

TEST_F(MirkHandler, UnmappedAndServerMappedUIDsAreQueuedAndAWorkerRequested) {
  HoldWorkers();
  // A UID that maps to the server's own entry counts as not yet mapped, so its report is queued
  // like that of an unknown one.
  simhost::MapUidTo(600, simhost::ServerEntry());
  struct Case {
    const char* name;
    uint32_t uid;
    std::string hex;
    int lookupFault;
  };
  const Case cases[] = {
      {"unknown to the host", 777, "0x00000309", 0},
      {"mapped to the server", 600, "0x00000258", 0},
      {"look-up fails", 888, "0x00000378", -699},
  };
  std::vector<Queued> expected;
  size_t tasks = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simhost::ClearLogs();
    // A failed look-up does not lose the report: it is queued as if the UID were unknown, and the
    // caller still gets 0.
    if (c.lookupFault != 0) simhost::FailNext("MapUIDToLocalID", c.lookupFault);
    EXPECT_EQ(Report(c.uid, "cn=x,o=org"), 0);
    expected.push_back({c.uid, "cn=x,o=org"});
    // An ASSERT, because the walk below reads through MirkQueue and needs at least one element.
    // The queue keeps growing from case to case, which also shows that new reports go to the end.
    ASSERT_EQ(QueueContent(), expected);
    UidQueueElement* tail = MirkQueue;
    while (tail->link != nullptr) tail = tail->link;
    // The log names the new element by its address, hence the walk to the tail.
    EXPECT_EQ(
        Logged(),
        (LogLines{
            Debug("zarv_mirk_rpc: verb=0 len=19 ver=1"),
            Debug("MirkReportUIDEvent: Mirk reporting object (" + c.hex + ", \"cn=x,o=org\")"),
            Debug("AddDNToQueue: uid=" + c.hex + " dn=\"cn=x,o=org\" element=" + Ptr(tail))}));
    auto task = simhost::CallsOf("DSScheduleBackgroundTask");
    // ClearLogs leaves the recorded calls in place, so the number of tasks rises by one with each
    // case.
    ASSERT_EQ(task.size(), ++tasks);
    EXPECT_EQ(task.back().args,
              (std::vector<uint64_t>{0, reinterpret_cast<uintptr_t>(&MirkQueueProc), 0}));
  }
}

// The report is in the queue when its worker is requested (seen at the request
// itself, not by timing).
bool gQueuedAtRequest = false;
TEST_F(MirkHandler, ReportIsQueuedBeforeItsWorkerIsRequested) {
  HoldWorkers();
  gQueuedAtRequest = false;
  simhost::SetCallProbe([](const char* function) {
    if (std::string(function) == "DSScheduleBackgroundTask")
      gQueuedAtRequest = MirkQueue != nullptr && MirkQueue->uid == 777;
  });
  EXPECT_EQ(Report(777, "cn=x,o=org"), 0);
  // The probe is global to the simulated host, so it is taken out before the test ends.
  simhost::SetCallProbe(nullptr);
  EXPECT_EQ(simhost::CountCalls("DSScheduleBackgroundTask"), 1u);
  EXPECT_TRUE(gQueuedAtRequest);
}

TEST_F(MirkHandler, ThreeReportsAreTakenInTheOrderTheyWereAccepted) {
  HoldWorkers();
  for (uint32_t uid : {901u, 902u, 903u}) EXPECT_EQ(Report(uid, "cn=nobody,o=org"), 0);
  simhost::ClearFaults();
  simhost::ClearLogs();
  // The worker runs here on the test's own thread, so the order of its log lines is the order of
  // taking.
  MirkQueueProc();
  LogLines taken;
  // Only the lines that announce a report are kept. Those that tell of its failure begin alike and
  // are left out, since the order is tested here and not the outcome.
  for (const simhost::LogLine& l : Logged())
    if (l.text.rfind("MirkQueueProc: ProcessUIDEvent(", 0) == 0 &&
        l.text.find("failed") == std::string::npos)
      taken.push_back(l);
  EXPECT_EQ(taken,
            (LogLines{Debug("MirkQueueProc: ProcessUIDEvent(0x00000385, \"cn=nobody,o=org\")"),
                      Debug("MirkQueueProc: ProcessUIDEvent(0x00000386, \"cn=nobody,o=org\")"),
                      Debug("MirkQueueProc: ProcessUIDEvent(0x00000387, \"cn=nobody,o=org\")")}));
  // One run of the worker empties the whole queue, not just one report.
  EXPECT_EQ(MirkQueue, nullptr);
}

TEST_F(MirkHandler, ReportBeforeTheQueueExistsIsAnsweredAndItsWorkerFindsNothing) {
  CleanupMirkQueue();
  // The calls made by the clean-up are forgotten, so the counts below belong to the report and its
  // worker alone.
  simhost::ClearJournal();
  EXPECT_EQ(Report(500, "cn=u1,o=org"), 0);
  // The worker runs as a task of its own, so its lines are complete only after this wait.
  simhost::WaitForTasks();
  // The missing queue shows only in the log: the caller gets 0, a worker is still requested, and
  // it ends with err=0.
  EXPECT_EQ(
      Logged(),
      (LogLines{Debug("zarv_mirk_rpc: verb=0 len=20 ver=1"),
                Debug("MirkReportUIDEvent: Mirk reporting object (0x000001f4, \"cn=u1,o=org\")"),
                Error("AddDNToQueue: MirkQueueMutex == NULL"), Debug("MirkQueueProc: started"),
                Debug("MirkQueueProc: finished err=0")}));
  EXPECT_EQ(simhost::GetBalance().tasksFinished, 1);
  auto end = simhost::CallsOf("DSAClientEnd");
  ASSERT_EQ(end.size(), 1u);
  // Arguments are recorded as unsigned 64-bit values; the cast brings back the sign of -1.
  EXPECT_EQ(static_cast<int>(end[0].args[0]), -1);
  // Neither the report nor the worker tries to take the mutex that no longer exists.
  EXPECT_EQ(simhost::CountCalls("Rix_MutexAcquire"), 0u);
}

}  // namespace
