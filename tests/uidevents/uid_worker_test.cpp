// UID event worker: the drain and its scope, the name built for a report, the mapping branches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "simhost/control_parsed.h"
#include "uid_fixture.h"

namespace {

using zarvtest::Debug;
using zarvtest::Error;
using zarvtest::LogLines;

// These tests drive the worker on the test's own thread, so the log and journal have a fixed order
// and can be compared line by line.
class UidWorker : public zarvtest::UidEventTest {
 protected:
  // Appends straight to the queue instead of calling Report, which would also request a background
  // worker that could take the element before Drain does. The DN is passed by value because
  // AddDNToQueue wants a writable char pointer.
  void Queue(uint32_t uid, std::string dn) { ASSERT_EQ(AddDNToQueue(uid, dn.data()), 0); }
  // Runs one worker on the test's thread over what the queue holds.
  void Drain() {
    // Dropping the append's own log line and mutex calls leaves just this run's, which the
    // whole-log comparisons and call counts rely on. Faults set before Drain stay armed.
    simhost::ClearLogs();
    simhost::ClearJournal();
    MirkQueueProc();
  }
  // The level is not part of the match but stays in the returned lines, so comparing them with
  // Debug(...) or Error(...) still checks it.
  static zarvtest::LogLines LinesFrom(const std::string& prefix) {
    zarvtest::LogLines out;
    for (const simhost::LogLine& l : Logged())
      if (l.text.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
};

TEST_F(UidWorker, ReportOfCnU1OnTreeT1ResolvesItsEntryInsideOneScope) {
  const uint32_t u1 = AddUser("CN=u1", 500);
  Queue(500, "cn=u1,o=org");
  // Read before the drain, because the take unlinks this element and MirkQueue then no longer
  // points to it.
  const std::string head = Ptr(MirkQueue);
  Drain();
  // The full list fixes the order: one take with its report, then a second take that finds the
  // queue empty, which is how a drain ends. UID 500 appears as 0x000001f4.
  EXPECT_EQ(Logged(),
            (LogLines{
                Debug("MirkQueueProc: started"),
                Debug("RemoveDNFromQueue: start  MirkQueue = " + head),
                Debug("RemoveDNFromQueue: element=" + head + " uid=0x000001f4 dn=\"cn=u1,o=org\""),
                Debug("MirkQueueProc: ProcessUIDEvent(0x000001f4, \"cn=u1,o=org\")"),
                Debug("ProcessUIDEvent: uid=0x000001f4  dn=\"cn=u1,o=org\" "
                      "tempdn=\",cn=u1,o=org,\""),
                Debug("ProcessUIDEvent: finished ok  uid=0x000001f4 dn=\"cn=u1,o=org\""),
                Debug("RemoveDNFromQueue: start  MirkQueue = " + Ptr(nullptr)),
                Error("RemoveDNFromQueue: MirkQueue empty"),
                Debug("MirkQueueProc: finished err=0"),
            }));
  // The parsed name is the logged tempdn ",cn=u1,o=org," followed by the tree name and a closing
  // comma, "T1,".
  EXPECT_EQ(simhost::ParsedNames(), std::vector<std::string>{",cn=u1,o=org,T1,"});
  auto parse = simhost::CallsOf("ParseDN");
  ASSERT_EQ(parse.size(), 1u);
  EXPECT_EQ(parse[0].args[1], reinterpret_cast<uintptr_t>(LDAPDelims));
  auto translate = simhost::CallsOf("TranslateParsedDN");
  ASSERT_EQ(translate.size(), 1u);
  EXPECT_EQ(translate[0].args[0], 1u);
  EXPECT_EQ(translate[0].args[3], reinterpret_cast<uintptr_t>(DotDelims));
  auto get = simhost::CallsOf("WGetDN");
  ASSERT_EQ(get.size(), 1u);
  EXPECT_EQ(get[0].args[0], 1u) << "resolved with flag 1";
  EXPECT_EQ(get[0].args[4], 0u);
  auto map = simhost::CallsOf("MapLocalIDToUID");
  ASSERT_EQ(map.size(), 1u);
  // The ID passed on is the one AddUser returned, so the name was resolved to this very entry.
  EXPECT_EQ(map[0].args[0], u1);

  auto start = simhost::CallsOf("DSAClientStart");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(std::vector<uint64_t>(start[0].args.begin(), start[0].args.begin() + 4),
            (std::vector<uint64_t>{1, 0, 1, 0}));
  auto end = simhost::CallsOf("DSAClientEnd");
  ASSERT_EQ(end.size(), 1u);
  // The journal keeps arguments as unsigned 64-bit values, so the cast brings the negative status
  // back. The scope is closed with -1 even though the worker's last line says err=0 for the same
  // drain.
  EXPECT_EQ(static_cast<int>(end[0].args[0]), -1) << "closed with the empty take's -1";
  EXPECT_EQ(end[0].args[1], 0xFFFFFFFFull);
  EXPECT_EQ(end[0].args[2], 0xFFFFFFFFull);
  // The look-up happens inside the scope.
  auto journal = simhost::Journal();
  // Gives the index of the first call, or journal.size() if there is none. A missing DSAClientEnd
  // would therefore pass the last comparison; the size checks above rule that out.
  auto pos = [&](const std::string& f) {
    for (size_t i = 0; i < journal.size(); ++i)
      if (journal[i].function == f) return i;
    return journal.size();
  };
  EXPECT_LT(pos("DSAClientStart"), pos("WGetDN"));
  EXPECT_LT(pos("WGetDN"), pos("DSAClientEnd"));
}

// A mapping is removed and read again just when the map answers 0 for a non-zero reported UID. A
// differing non-zero mapping is kept and merely logged.
TEST_F(UidWorker, MappingBranches) {
  struct Case {
    const char* name;
    std::optional<uint32_t> stored;  // the entry's uidNumber when the worker runs
    bool cachedZero;                 // the local map already holds 0 for the entry
    uint32_t reported;
    // Expects one RemoveLocalUIDMapping call and, after it, a second MapLocalIDToUID call.
    bool removes;
    std::string mismatch;  // the mismatch line's numbers, empty when none
    uint32_t mappedAfter;
  };
  // In the third case the map first answers 0 for reported 500, the removal drops that 0, and the
  // second look-up reads 500 from the entry, so no mismatch is logged. In the fourth the entry has
  // no UID, so the second look-up gives 0 again and the mismatch line follows.
  const Case cases[] = {
      {"mapped equals reported", 500, false, 500, false, "", 500},
      {"reported 0 and mapped 0", std::nullopt, false, 0, false, "", 0},
      {"re-read finds the stored UID", 500, true, 500, true, "", 500},
      {"re-read still 0", std::nullopt, false, 500, true, "(500) does not match tempUID (0)", 0},
      {"mapped differs", 400, false, 500, false, "(500) does not match tempUID (400)", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simhost::Reset();
    // For a cached zero the entry starts without a UID, the look-up below puts 0 in the map, and
    // SetUidNumber then changes the entry behind it, leaving the map out of date.
    const uint32_t id = AddUser("CN=u1", c.cachedZero ? std::nullopt : c.stored);
    if (c.cachedZero) {
      uint32_t uid = 99;
      ASSERT_EQ(MapLocalIDToUID(id, &uid), 0);
      ASSERT_EQ(uid, 0u);
      simhost::SetUidNumber(id, c.stored);
    }
    // The priming look-up must not count, or the cached-zero case would show three MapLocalIDToUID
    // calls instead of two.
    simhost::ClearJournal();
    simhost::ClearLogs();
    // A mismatch is not a failure: the status is 0 in all five cases.
    EXPECT_EQ(Process(c.reported, "cn=u1,o=org"), 0);
    EXPECT_EQ(simhost::CountCalls("RemoveLocalUIDMapping"), c.removes ? 1u : 0u);
    EXPECT_EQ(simhost::CountCalls("MapLocalIDToUID"), c.removes ? 2u : 1u);
    EXPECT_EQ(HasLine(Debug("ProcessUIDEvent: tempUID is 0 but uid is (500)")), c.removes);
    EXPECT_EQ(LinesFrom("ProcessUIDEvent: error uid"),
              c.mismatch.empty() ? LogLines{}
                                 : LogLines{Debug("ProcessUIDEvent: error uid " + c.mismatch)});
    char finished[80];
    std::snprintf(finished, sizeof finished,
                  "ProcessUIDEvent: finished ok  uid=0x%08x dn=\"cn=u1,o=org\"", c.reported);
    EXPECT_EQ(Logged().back(), Debug(finished));
    // This look-up comes after the call counts because it is itself recorded in the journal. The
    // 99 shows that a 0 was really written by the call.
    uint32_t mapped = 99;
    ASSERT_EQ(MapLocalIDToUID(id, &mapped), 0);
    EXPECT_EQ(mapped, c.mappedAfter);
  }
}

TEST_F(UidWorker, HostFailuresEndTheReportWithTheHostsStatus) {
  struct Case {
    const char* function;
    int nth;
    int status;
    simhost::LogLine line;  // ProcessUIDEvent's own line
    bool finishes;          // the "finished ok" line is still written
  };
  // The second MapLocalIDToUID call happens only because the first one answers 0 for reported 500.
  // A refused removal differs from the other failures: the mismatch and "finished ok" lines are
  // still written, yet the report returns -699.
  const Case cases[] = {
      {"ParseDN", 1, -610, Error("ProcessUIDEvent: ParseDN() failed rc = -610"), false},
      {"TranslateParsedDN", 1, -649, Error("ProcessUIDEvent: TranslateParsedDN() failed rc = -649"),
       false},
      {"WPutString", 1, -649, Error("ProcessUIDEvent: WPutString failed rc=-649"), false},
      {"WGetDN", 1, -601, Error("ProcessUIDEvent: WGetDN failed rc=-601"), false},
      {"MapLocalIDToUID", 1, -603, Error("ProcessUIDEvent: MapLocalIDToUID failed rc=-603"), false},
      {"MapLocalIDToUID", 2, -603,
       Error("ProcessUIDEvent: MapLocalIDToUID failed on the second attempt rc=-603"), false},
      {"RemoveLocalUIDMapping", 1, -699,
       Debug("ProcessUIDEvent: error uid (500) does not match tempUID (0)"), true},
  };
  AddUser("CN=u1", std::nullopt);  // mapped UID 0: the removal branch is reached
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " #" + std::to_string(c.nth));
    simhost::ClearFaults();
    simhost::FailNth(c.function, c.nth, c.status);
    Queue(500, "cn=u1,o=org");
    Drain();
    EXPECT_TRUE(HasLine(c.line));
    EXPECT_EQ(HasLine(Debug("ProcessUIDEvent: finished ok  uid=0x000001f4 dn=\"cn=u1,o=org\"")),
              c.finishes);
    EXPECT_TRUE(
        HasLine(Error("MirkQueueProc: ProcessUIDEvent(0x000001f4, \"cn=u1,o=org\") failed rc=" +
                      std::to_string(c.status))));
    // A report's failure stays in its own error line; the drain goes on to the empty queue and
    // finishes with 0.
    EXPECT_EQ(Logged().back(), Debug("MirkQueueProc: finished err=0"));
    EXPECT_EQ(MirkQueue, nullptr) << "a failed report is not queued again";
  }
}

// The backslash keeps "Smith, John" one component although the comma separates components. The dot
// in "a.b" matters because the name is translated to dot delimiters. Comparing IDs shows which
// entry each name reached, and each report maps once since its UID already matches.
TEST_F(UidWorker, DelimitersInsideAComponentStillNameTheEntry) {
  const uint32_t smith = AddUser("CN=Smith, John", 500);
  const uint32_t dotted = AddUser("CN=a.b", 501);
  EXPECT_EQ(Process(500, "cn=Smith\\, John,o=org"), 0);
  EXPECT_EQ(Process(501, "cn=a.b,o=org"), 0);
  auto map = simhost::CallsOf("MapLocalIDToUID");
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[0].args[0], smith);
  EXPECT_EQ(map[1].args[0], dotted);
}

TEST_F(UidWorker, UnresolvableNameDoesNotStopTheNextReport) {
  AddUser("CN=u1", 500);
  Queue(501, "cn=nobody,o=org");
  Queue(500, "cn=u1,o=org");
  Drain();
  const LogLines lines = Logged();
  // Gives the index of the first equal line, or lines.size() if it is absent. Checking that ok is
  // in range is enough, because the two comparisons after it place the other lines before ok.
  auto at = [&](const simhost::LogLine& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  const auto wget = at(Error("ProcessUIDEvent: WGetDN failed rc=-601"));
  const auto failed =
      at(Error("MirkQueueProc: ProcessUIDEvent(0x000001f5, \"cn=nobody,o=org\") failed rc=-601"));
  const auto ok = at(Debug("ProcessUIDEvent: finished ok  uid=0x000001f4 dn=\"cn=u1,o=org\""));
  ASSERT_LT(ok, static_cast<long>(lines.size()));
  EXPECT_LT(wget, failed);
  EXPECT_LT(failed, ok);
  EXPECT_EQ(simhost::CountCalls("DSAClientStart"), 1u) << "one scope for the whole drain";
}

TEST_F(UidWorker, RunOnAnEmptyOrAbsentQueue) {
  Drain();
  EXPECT_EQ(Logged(), (LogLines{Debug("MirkQueueProc: started"),
                                Debug("RemoveDNFromQueue: start  MirkQueue = " + Ptr(nullptr)),
                                Error("RemoveDNFromQueue: MirkQueue empty"),
                                Debug("MirkQueueProc: finished err=0")}));
  CleanupMirkQueue();
  Drain();
  // Without a queue the take writes no line, unlike the take from an empty one, but it still
  // returns -1, as the scope's closing status shows.
  EXPECT_EQ(Logged(),
            (LogLines{Debug("MirkQueueProc: started"), Debug("MirkQueueProc: finished err=0")}));
  auto end = simhost::CallsOf("DSAClientEnd");
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(static_cast<int>(end[0].args[0]), -1);
}

TEST_F(UidWorker, ScopeThatCannotOpenLeavesTheQueueAlone) {
  Queue(500, "cn=u1,o=org");
  simhost::FailNext("DSAClientStart", -699);
  Drain();
  // There is no "finished" line and no DSAClientEnd, since a scope that never started must not be
  // ended. The report stays queued for a later run.
  EXPECT_EQ(Logged(), (LogLines{Debug("MirkQueueProc: started"),
                                Error("MirkQueueProc: DSAClientStart failed rc=-699")}));
  EXPECT_EQ(simhost::CountCalls("DSAClientEnd"), 0u);
  EXPECT_EQ(QueueContent(), (std::vector<Queued>{{500, "cn=u1,o=org"}}));
}

TEST_F(UidWorker, DNThatDoesNotFitTheWorkingBuffersEndsTheReport) {
  // "cn=<k a's>,o=org" is k + 9 bytes. With the tree "T1" the Unicode name
  // (commas, DN, tree) holds a DN of 251 units; the working text one of 254 bytes.
  const std::string fits = "cn=" + std::string(242, 'a') + ",o=org";
  ASSERT_EQ(fits.size(), 251u);
  AddUser("CN=" + std::string(242, 'a'), 500);
  struct Case {
    size_t length;
    std::string line;  // ProcessUIDEvent's error line; empty: processed normally
  };
  // Both limits come to 256 characters. The text ",dn," adds 2 to the DN, so 254 fits and 255 does
  // not; the Unicode name ",dn,T1," adds 5, so 251 fits and 252 does not. The text is checked
  // first, so 255 reports that error although it exceeds both limits. 513 is the longest DN the
  // queue accepts.
  const Case cases[] = {
      {251, ""},
      {252, "ProcessUIDEvent: dn does not fit the Unicode name rc=-649"},
      {254, "ProcessUIDEvent: dn does not fit the Unicode name rc=-649"},
      {255, "ProcessUIDEvent: dn does not fit the working text rc=-649"},
      {513, "ProcessUIDEvent: dn does not fit the working text rc=-649"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string dn = "cn=" + std::string(c.length - 9, 'a') + ",o=org";
    Queue(500, dn);
    Drain();
    if (c.line.empty()) {
      EXPECT_TRUE(HasLine(Debug("ProcessUIDEvent: finished ok  uid=0x000001f4 dn=\"" + dn + "\"")));
      EXPECT_EQ(simhost::CountCalls("WGetDN"), 1u);
      continue;
    }
    EXPECT_TRUE(HasLine(Error(c.line)));
    EXPECT_TRUE(HasLine(
        Error("MirkQueueProc: ProcessUIDEvent(0x000001f4, \"" + dn + "\") failed rc=-649")));
    EXPECT_EQ(simhost::CountCalls("ParseDN"), 0u) << "a name that does not fit is not looked up";
  }
}

// The byte C3 opens a two-byte UTF-8 sequence, but "(" is not a continuation byte, so the
// conversion fails and the report ends before any name is parsed.
TEST_F(UidWorker, DNThatDoesNotConvertIsNotLookedUp) {
  // Invalid UTF-8: the name would otherwise reduce to the tree alone, the root.
  Queue(500, "cn=\xC3(,o=org");
  Drain();
  EXPECT_TRUE(HasLine(Error("ProcessUIDEvent: ConvertUTF8ToUnicodeString failed rc=-622")));
  EXPECT_TRUE(HasLine(
      Error("MirkQueueProc: ProcessUIDEvent(0x000001f4, \"cn=\xC3(,o=org\") failed rc=-622")));
  EXPECT_EQ(simhost::CountCalls("ParseDN"), 0u);
  EXPECT_EQ(simhost::CountCalls("RemoveLocalUIDMapping"), 0u);
  EXPECT_EQ(LinesFrom("MirkQueueProc: finished").back(), Debug("MirkQueueProc: finished err=0"));
}

}  // namespace
