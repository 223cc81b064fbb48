// Timestamp updates: the reference time of a local entry, and a closed stream attribute's value
// and entry inside one name-base transaction.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "host/host.h"
#include "simhost/control_handles.h"
#include "simhost/control_nameserv.h"
#include "support/fixture.h"
#include "zarvns.h"

namespace {

using zarvtest::Debug;
using zarvtest::LogLines;
using Args = std::vector<uint64_t>;

// Runs UpdateLocalIDReferenceTimestamp and UpdateTimestampOnStream against a simulated host and
// compares the host calls made, the lines logged and the timestamps left behind. A test arms the
// host first with a fault, a throw or a queued timestamp, makes the call, and then reads the
// journal and the logs. Both of these are state shared by the whole process, so table-driven tests
// clear them before each case. StreamUpdate adds a file entry with one stream value and keeps the
// times from before the update, which the failure tests use to show that nothing changed or that
// everything was undone.
class Timestamps : public zarvtest::HostTest {
 protected:
  // Reduces the journal to function names in call order, so that comparing the whole vector fails
  // on an extra, a missing or a reordered call alike.
  static std::vector<std::string> Functions() {
    std::vector<std::string> out;
    for (const auto& c : simhost::Journal()) out.push_back(c.function);
    return out;
  }
};

TEST_F(Timestamps, ReferenceTimeIsRenewedUnderTheWriteLockAndLogged) {
  struct Case {
    uint32_t id;
    int fault;
    int status;
    std::string line;
  };
  const uint32_t server = simhost::ServerEntry();
  char ok[64], failed[64];
  std::snprintf(ok, sizeof ok, "UpdateLocalIDReferenceTimestamp: localID=0x%08x error 0", server);
  std::snprintf(failed, sizeof failed, "UpdateLocalIDReferenceTimestamp: localID=0x%08x error -5",
                server);
  // The status is what the call must pass on, the fault what the host is told to return. The last
  // case arms no fault: its -601 comes from the id alone, which the host does not know.
  const Case cases[] = {
      {server, 0, 0, ok},
      {server, -5, -5, failed},
      {0xABCDEF01u, 0, ERR_ENTRY_NOT_FOUND,
       "UpdateLocalIDReferenceTimestamp: localID=0xabcdef01 error -601"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    simhost::ClearJournal();
    simhost::ClearLogs();
    if (c.fault != 0) simhost::FailNext("UpdateXRefTime", c.fault);
    UpdateLocalIDReferenceTimestamp(c.id);
    // The same seven calls are expected in all three cases: a failed UpdateXRefTime must skip
    // neither the release of the lock nor the end of the scope.
    EXPECT_EQ(Functions(), (std::vector<std::string>{"CTDSConnID", "CTDSTaskID", "DSAClientStart",
                                                     "BeginNameBaseLock", "UpdateXRefTime",
                                                     "EndNameBaseLock", "DSAClientEnd"}));
    const Args start = simhost::CallsOf("DSAClientStart")[0].args;
    // Only the first four arguments are fixed here; the rest are not compared.
    EXPECT_EQ(Args(start.begin(), start.begin() + 4), (Args{1, 0, 1, 0}));
    EXPECT_EQ(simhost::CallsOf("BeginNameBaseLock")[0].args, (Args{1, 0, 0, 2}));
    EXPECT_EQ(simhost::CallsOf("UpdateXRefTime")[0].args, (Args{c.id}));
    // The cast widens the signed status, so -5 is expected as 0xFFFFFFFFFFFFFFFB, while the two
    // 0xFFFFFFFF arguments stay 32-bit values with zero upper halves.
    EXPECT_EQ(simhost::CallsOf("DSAClientEnd")[0].args,
              (Args{static_cast<uint64_t>(c.status), 0xFFFFFFFFu, 0xFFFFFFFFu}));
    EXPECT_EQ(Logged(), LogLines{Debug(c.line)});
  }
}

// The line is written while the write lock is still held.
size_t gLinesAtRelease = 0;
TEST_F(Timestamps, ReferenceTimeIsLoggedBeforeTheLockIsReleased) {
  // A value the update cannot produce: if the probe never sees EndNameBaseLock, the check below
  // fails instead of passing on a leftover number.
  gLinesAtRelease = 99;
  // The lambda captures nothing, so it hands its result out through the namespace-scope variable.
  simhost::SetCallProbe([](const char* function) {
    if (std::string(function) == "EndNameBaseLock") gLinesAtRelease = simhost::Logs().size();
  });
  UpdateLocalIDReferenceTimestamp(simhost::ServerEntry());
  // Removed before the checks, so that the probe does not run on host calls made later.
  simhost::SetCallProbe(nullptr);
  // One line at the release and still one at the end: the line was there before the lock went, and
  // none followed it.
  EXPECT_EQ(gLinesAtRelease, 1u);
  EXPECT_EQ(simhost::Logs().size(), 1u);
}

// A write lock the host refused is not released; the update goes on, as the
// lock's result is not examined.
TEST_F(Timestamps, ReferenceTimeWithTheWriteLockRefusedReleasesNone) {
  simhost::FailNext("BeginNameBaseLock", -699);
  UpdateLocalIDReferenceTimestamp(simhost::ServerEntry());
  EXPECT_EQ(simhost::CountCalls("UpdateXRefTime"), 1u);
  EXPECT_EQ(simhost::CountCalls("EndNameBaseLock"), 0u);
  EXPECT_TRUE(simhost::UnpairedReleases().empty());
}

// When the scope cannot be opened the function stops at once. No DSAClientEnd is expected, since
// there is no scope to end, and the line names the failed host call in place of the id.
TEST_F(Timestamps, ReferenceTimeWithoutAScopeOnlyLogs) {
  simhost::FailNext("DSAClientStart", -699);
  UpdateLocalIDReferenceTimestamp(simhost::ServerEntry());
  EXPECT_EQ(Functions(), (std::vector<std::string>{"CTDSConnID", "CTDSTaskID", "DSAClientStart"}));
  EXPECT_EQ(Logged(),
            LogLines{Debug("UpdateLocalIDReferenceTimestamp: error -699 DSAClientStart")});
}

// A file entry with a stream attribute value; the update's host calls of interest in order.
class StreamUpdate : public Timestamps {
 protected:
  // The base set-up runs first because the entry is added to the host it prepares. The journal is
  // cleared last, so that a test sees only the calls of its own update.
  void SetUp() override {
    Timestamps::SetUp();
    file_ = simhost::AddEntry(
        {.parent = simhost::OrganisationEntry(), .rdn = "CN=f1", .objectClass = "document"});
    simhost::AddValue(file_, "Login Script", 21, {1, 2, 3});
    attr_ = simhost::AttributeID("Login Script");
    // Both times are read after the value was added, so they are the state right before the
    // update, which an undone update must bring back.
    entryBefore_ = simhost::EntryMts(file_);
    valueBefore_ = *simhost::ValueMts(file_, "Login Script", 0);
    simhost::ClearJournal();
  }
  // Keeps the scope, lock, transaction, timestamp and event calls and drops the others, such as
  // the handle calls, so that order checks do not depend on them. A name missing from kSteps is
  // dropped silently: a new call to be checked must be added there as well as to the expected
  // lists.
  static std::vector<std::string> Steps() {
    static const std::set<std::string> kSteps = {
        "DSAClientStart",         "BeginNameBaseLock",
        "EndNameBaseLock",        "BeginNameBaseTransaction",
        "EndNameBaseTransaction", "AbortNameBaseTransaction",
        "GetTimeStampsForEntry",  "CompareTimeStamps",
        "ReportValueEvent",       "ModifyEntry",
        "ReportStreamCloseEvent", "DSAClientEnd"};
    std::vector<std::string> out;
    for (const auto& f : Functions())
      if (kSteps.count(f) != 0) out.push_back(f);
    return out;
  }
  std::string FinalLine(uint32_t entry, int status) const {
    return FinalLine(entry, attr_, status);
  }
  // Takes the attribute explicitly, for cases that update another one than attr_. Ids are padded
  // to eight hex digits: entry 0xF00D gives entryID=0x0000f00d.
  static std::string FinalLine(uint32_t entry, uint32_t attr, int status) {
    char line[128];
    std::snprintf(line, sizeof line,
                  "UpdateTimestampOnStream: entryID=0x%08x attrID=0x%08x error %d", entry, attr,
                  status);
    return line;
  }
  // The result is dereferenced without a check, so the entry must still hold value 0 of the
  // attribute.
  TIMESTAMP ValueTime() const { return *simhost::ValueMts(file_, "Login Script", 0); }
  // Turns a timestamp into the single number the journal records, so that one form serves to
  // compare stored times with each other and with call arguments.
  static uint64_t Pack(const TIMESTAMP& t) { return simhost::PackTimestamp(t); }

  uint32_t file_ = 0, attr_ = 0;
  TIMESTAMP entryBefore_{}, valueBefore_{};
};

TEST_F(StreamUpdate, StampsValueAndEntryInOneTransactionThenReportsTheClose) {
  // Later than the entry's own time, so the entry must take it over as well as the value; a time
  // not later is tested separately.
  const TIMESTAMP later{entryBefore_.seconds + 500, 1, 3};
  simhost::QueueEntryTimestamp(later);
  UpdateTimestampOnStream(file_, attr_);

  // The lock encloses the transaction, and the close is reported only after both have ended but
  // before the scope does.
  EXPECT_EQ(Steps(), (std::vector<std::string>{
                         "DSAClientStart", "BeginNameBaseLock", "BeginNameBaseTransaction",
                         "GetTimeStampsForEntry", "CompareTimeStamps", "ReportValueEvent",
                         "ModifyEntry", "EndNameBaseTransaction", "EndNameBaseLock",
                         "ReportStreamCloseEvent", "DSAClientEnd"}));
  EXPECT_EQ(Pack(simhost::EntryMts(file_)), Pack(later));
  EXPECT_EQ(Pack(ValueTime()), Pack(later));

  EXPECT_EQ(simhost::CallsOf("BeginNameBaseLock")[0].args, (Args{1, 0, 0, 2}));
  EXPECT_EQ(simhost::CallsOf("BeginNameBaseTransaction")[0].args, (Args{2}));
  // The third argument is kept for the check of event[4] below: the event must be given the very
  // argument the host was asked to fill.
  const Args stamp = simhost::CallsOf("GetTimeStampsForEntry")[0].args;
  EXPECT_EQ(Args(stamp.begin(), stamp.begin() + 2), (Args{1, file_}));
  const Args event = simhost::CallsOf("ReportValueEvent")[0].args;
  // Fatal, as the lines below index up to the eighth argument.
  ASSERT_EQ(event.size(), 8u);
  EXPECT_EQ(event[0], 5u);
  EXPECT_EQ(event[1], file_);
  EXPECT_EQ(event[2], simhost::AttributeID("class:document")) << "the entry's class";
  EXPECT_NE(event[3], 0u) << "the schema handle";
  EXPECT_EQ(event[4], stamp[2]) << "the new timestamp";
  EXPECT_EQ(Args(event.begin() + 5, event.end()), (Args{0, 0, Pack(later)}));
  EXPECT_EQ(simhost::CallsOf("ModifyEntry")[0].args, (Args{32, file_, 0, 0, 0}));
  const Args close = simhost::CallsOf("ReportStreamCloseEvent")[0].args;
  ASSERT_EQ(close.size(), 5u);
  EXPECT_EQ(Args(close.begin(), close.begin() + 3), (Args{112, file_, attr_}));
  EXPECT_EQ(close[4], Pack(later)) << "the value's timestamp after the commit";
  EXPECT_EQ(simhost::CallsOf("DSAClientEnd")[0].args, (Args{0, 0xFFFFFFFFu, 0xFFFFFFFFu}));
  EXPECT_EQ(Logged(), LogLines{Debug(FinalLine(file_, 0))});
  // The handles: positioned under the lock, the schema handle released once the transaction
  // has ended, the value's time read before the lock goes, the entry handle released first.
  const std::set<std::string> handleSteps = {"NBEntryH::use",
                                             "NBValueH::findPresentAttr",
                                             "KovEntry::mts(value)",
                                             "SMValueHandle::mts(ts)",
                                             "SchemaH::use",
                                             "SchemaH::~SchemaH",
                                             "SMValueHandle::mts()",
                                             "SMEntryHandle::unuse",
                                             "SMValueHandle::~SMValueHandle",
                                             "EndNameBaseTransaction",
                                             "EndNameBaseLock",
                                             "DSAClientEnd",
                                             "BeginNameBaseLock",
                                             "BeginNameBaseTransaction"};
  // Filters the journal again, this time for the handle calls together with the lock, transaction
  // and scope calls they are ordered against.
  std::vector<std::string> seen;
  for (const auto& c : simhost::Journal())
    if (handleSteps.count(c.function) != 0) seen.push_back(c.function);
  // The entry and value handles outlive the lock and even the scope: their release comes after
  // DSAClientEnd. The schema handle, in contrast, goes while the lock is still held.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "BeginNameBaseLock", "NBEntryH::use", "NBValueH::findPresentAttr",
                      "BeginNameBaseTransaction", "KovEntry::mts(value)", "SMValueHandle::mts(ts)",
                      "SchemaH::use", "EndNameBaseTransaction", "SchemaH::~SchemaH",
                      "SMValueHandle::mts()", "EndNameBaseLock", "DSAClientEnd",
                      "SMEntryHandle::unuse", "SMValueHandle::~SMValueHandle"}));
  EXPECT_EQ(simhost::CallsOf("NBEntryH::use")[0].args, (Args{file_}));
  EXPECT_EQ(simhost::CallsOf("NBValueH::findPresentAttr")[0].args, (Args{file_, attr_}));
  EXPECT_EQ(simhost::CallsOf("SchemaH::use")[0].args, (Args{attr_}));
}

// The value takes the new time in any case, even an earlier one; the entry's time only moves
// forward.
TEST_F(StreamUpdate, ANewTimestampNotLaterLeavesTheEntrysAlone) {
  const TIMESTAMP entryTime{entryBefore_.seconds + 900, 1, 0};
  struct Case {
    const char* name;
    TIMESTAMP fresh;
  };
  // The earlier time is one second less but has the larger last member, 9 against 0. It counts as
  // earlier only if the seconds are compared first.
  const Case cases[] = {
      {"equal", entryTime},
      {"earlier", {entryTime.seconds - 1, 1, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, since the comparison is against this time and not against the one
    // from SetUp.
    simhost::SetEntryModificationTime(file_, entryTime);
    simhost::QueueEntryTimestamp(c.fresh);
    simhost::ClearJournal();
    simhost::ClearLogs();
    UpdateTimestampOnStream(file_, attr_);
    EXPECT_EQ(Pack(simhost::EntryMts(file_)), Pack(entryTime));
    EXPECT_EQ(Pack(ValueTime()), Pack(c.fresh));
    // The event and the entry's modification still take place, although the entry's own time
    // stays.
    EXPECT_EQ(simhost::CountCalls("ReportValueEvent"), 1u);
    EXPECT_EQ(simhost::CountCalls("ModifyEntry"), 1u);
    ASSERT_EQ(simhost::CountCalls("ReportStreamCloseEvent"), 1u);
    // The close carries the value's time, not the entry's later one.
    EXPECT_EQ(simhost::CallsOf("ReportStreamCloseEvent")[0].args[4], Pack(c.fresh));
    EXPECT_EQ(Logged(), LogLines{Debug(FinalLine(file_, 0))});
  }
}

// Failures before the transaction's work: nothing is stamped or reported, the final line shows
// the host's status, and the lock and the scope are closed.
TEST_F(StreamUpdate, NoEntryNoValueOrNoTransactionReportsNothing) {
  // An attribute the file entry was given no value of.
  const uint32_t other = simhost::AttributeID("Other Stream");
  struct Case {
    const char* name;
    uint32_t entry, attr;
    // The host function to fail, null for none, or the word "absent", which is no function name
    // but marks the value as not present.
    const char* fail;
    bool transaction;  // BeginNameBaseTransaction is called
  };
  const Case cases[] = {
      {"unknown entry", 0xF00Du, attr_, nullptr, false},
      {"no value of the attribute", file_, other, nullptr, false},
      {"value not present", file_, attr_, "absent", false},
      {"transaction cannot begin", file_, attr_, "BeginNameBaseTransaction", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool absent = c.fail != nullptr && std::string(c.fail) == "absent";
    // Set in every round, in both directions: the third case hides the value, and the fourth needs
    // it back to get as far as the transaction.
    simhost::SetValuePresent(file_, "Login Script", 0, !absent);
    if (c.fail != nullptr && !absent) simhost::FailNext(c.fail, -690);
    simhost::ClearJournal();
    simhost::ClearLogs();
    UpdateTimestampOnStream(c.entry, c.attr);
    std::vector<std::string> expected = {"DSAClientStart", "BeginNameBaseLock"};
    if (c.transaction) expected.push_back("BeginNameBaseTransaction");
    // Neither an end nor an abort of the transaction is expected, even in the last case: a
    // transaction that did not begin has nothing to close.
    expected.insert(expected.end(), {"EndNameBaseLock", "DSAClientEnd"});
    EXPECT_EQ(Steps(), expected);
    // The cast takes the low 32 bits, which turns the widened status back into -690. For the first
    // three cases the exact code is left open: it must not be zero, and the log line must show the
    // same one.
    const int status = static_cast<int>(simhost::CallsOf("DSAClientEnd")[0].args[0]);
    EXPECT_NE(status, 0);
    if (c.fail != nullptr && !absent) {
      EXPECT_EQ(status, -690);
    }
    EXPECT_EQ(Logged(), LogLines{Debug(FinalLine(c.entry, c.attr, status))});
    EXPECT_EQ(Pack(simhost::EntryMts(file_)), Pack(entryBefore_));
    EXPECT_EQ(Pack(ValueTime()), Pack(valueBefore_));
  }
}

// A failure inside the transaction undoes all of it: the timestamps set before the failure are
// back, the abort line and the final line show the failing call's status, no close is reported.
TEST_F(StreamUpdate, AFailureInsideTheTransactionUndoesIt) {
  struct Case {
    const char* fail;
    size_t valueEvents;  // ReportValueEvent calls made
  };
  // A call that fails is still in the journal, so a failing ReportValueEvent counts as one, while
  // a failing GetTimeStampsForEntry ends the work before any event.
  const Case cases[] = {
      {"GetTimeStampsForEntry", 0},
      {"ReportValueEvent", 1},
      {"ModifyEntry", 1},
  };
  // No round restores the entry. Each starts from what the undo of the round before left, so
  // entryBefore_ and valueBefore_ stay the right reference throughout.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail);
    // Later than the entry's time, so that without the undo both times would differ from the ones
    // kept in SetUp.
    simhost::QueueEntryTimestamp({entryBefore_.seconds + 50, 1, 0});
    simhost::FailNext(c.fail, -77);
    simhost::ClearJournal();
    simhost::ClearLogs();
    UpdateTimestampOnStream(file_, attr_);
    // The abort is given -255 whichever call failed; the real status, -77, goes to DSAClientEnd
    // and into both lines.
    EXPECT_EQ(simhost::CallsOf("AbortNameBaseTransaction").size(), 1u);
    EXPECT_EQ(simhost::CallsOf("AbortNameBaseTransaction")[0].args,
              (Args{static_cast<uint64_t>(-255)}));
    EXPECT_EQ(simhost::CountCalls("EndNameBaseTransaction"), 0u);
    EXPECT_EQ(simhost::CountCalls("ReportValueEvent"), c.valueEvents);
    EXPECT_EQ(simhost::CountCalls("ReportStreamCloseEvent"), 0u);
    EXPECT_EQ(simhost::CallsOf("DSAClientEnd")[0].args[0], static_cast<uint64_t>(-77));
    EXPECT_EQ(Logged(),
              (LogLines{Debug("CloseStream update attribute -77."), Debug(FinalLine(file_, -77))}));
    EXPECT_EQ(Pack(simhost::EntryMts(file_)), Pack(entryBefore_)) << "undone";
    EXPECT_EQ(Pack(ValueTime()), Pack(valueBefore_)) << "undone";
  }
}

// The host refuses the commit (its directory turned the changes down): the update failed with the
// commit's status, undone as an abort undoes it, and the close is not reported.
TEST_F(StreamUpdate, ARefusedCommitIsTheUpdatesFailure) {
  simhost::QueueEntryTimestamp({entryBefore_.seconds + 50, 1, 0});
  // The work inside the transaction succeeds here, and the failure comes only from ending it.
  simhost::FailNext("EndNameBaseTransaction", -672);
  UpdateTimestampOnStream(file_, attr_);
  EXPECT_EQ(simhost::CountCalls("EndNameBaseTransaction"), 1u);
  EXPECT_EQ(simhost::CountCalls("AbortNameBaseTransaction"), 0u) << "the host ended it";
  EXPECT_EQ(simhost::CountCalls("ReportStreamCloseEvent"), 0u);
  EXPECT_EQ(simhost::CallsOf("DSAClientEnd")[0].args[0], static_cast<uint64_t>(-672));
  // The same two lines as after an abort, so in the log only the status tells a refused commit
  // from a failure inside the transaction.
  EXPECT_EQ(Logged(),
            (LogLines{Debug("CloseStream update attribute -672."), Debug(FinalLine(file_, -672))}));
  EXPECT_EQ(Pack(simhost::EntryMts(file_)), Pack(entryBefore_)) << "undone";
  EXPECT_EQ(Pack(ValueTime()), Pack(valueBefore_)) << "undone";
}

// Not even the lock is taken, and the line carries neither the entry nor the attribute.
TEST_F(StreamUpdate, WithoutAScopeOnlyLogs) {
  simhost::FailNext("DSAClientStart", -699);
  UpdateTimestampOnStream(file_, attr_);
  EXPECT_EQ(Steps(), (std::vector<std::string>{"DSAClientStart"}));
  EXPECT_EQ(Logged(), LogLines{Debug("UpdateTimestampOnStream: error -699 DSAClientStart")});
}

}  // namespace

namespace {

// A host call that throws passes through; the transaction is undone and the lock, the scope and
// the handles are released on the way (the fixture checks the balance).
TEST_F(StreamUpdate, AnExceptionFromTheHostUndoesTheTransactionAndReleasesEverything) {
  // All three calls come after both timestamps have been set, as the order in the first test
  // shows, so each throw leaves real changes to undo.
  for (const char* thrower : {"ReportValueEvent", "ModifyEntry", "SchemaH::use"}) {
    SCOPED_TRACE(thrower);
    simhost::QueueEntryTimestamp({entryBefore_.seconds + 70, 1, 0});
    // Armed before the journal is cleared, so clearing it must leave the pending throw in place.
    simhost::ThrowNth(thrower, 1);
    simhost::ClearJournal();
    EXPECT_THROW(UpdateTimestampOnStream(file_, attr_), simhost::HostException);
    EXPECT_EQ(simhost::CallsOf("AbortNameBaseTransaction").size(), 1u);
    EXPECT_EQ(simhost::CountCalls("ReportStreamCloseEvent"), 0u);
    // Exactly one release each: unwinding must neither skip one nor repeat it.
    EXPECT_EQ(simhost::CountCalls("EndNameBaseLock"), 1u);
    EXPECT_EQ(simhost::CountCalls("DSAClientEnd"), 1u);
    EXPECT_EQ(Pack(simhost::EntryMts(file_)), Pack(entryBefore_));
    EXPECT_EQ(Pack(ValueTime()), Pack(valueBefore_));
    // Checked in every round as well, so that an imbalance is reported under the name of the call
    // that threw.
    ExpectBalanced();
  }
}

}  // namespace
