// Tree-wide GUID resolution: local answers, the search for remote-only entries, and its failures.
#include <gtest/gtest.h>

#include "host/host.h"
#include "simhost/control_nameserv.h"
#include "simhost/control_search.h"
#include "support/broker.h"
#include "zarvns.h"

namespace {

using simhost::MakeGuid;
using zarvtest::Bytes;
using zarvtest::Error;
using zarvtest::LogLines;
using zarvtest::UnicodeBytes;

// The search's log lines start with this prefix whether the look-up asked for a name or for an ID,
// so both kinds of test share it.
const std::string kWho = "MapGUIDToRemoteDN: ";

// Every test starts with one entry the local replica knows and one it does not. NameOf and IdOf
// drive the two look-ups that share the search, so a test can set their results side by side.
class TreeSearch : public zarvtest::BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    log_idbroker_flag = 0;  // the search's lines are written whatever the flag holds
    local_ = simhost::AddEntry({.parent = simhost::OrganisationEntry(),
                                .rdn = "CN=u1",
                                .objectClass = "inetOrgPerson",
                                .guid = MakeGuid(1)});
    // MakeGuid counts upwards from its argument, so this GUID holds the bytes 60, 61 and so on to
    // 6f, which is how it appears in the expected log lines below.
    remote_ = simhost::AddEntry({.parent = simhost::OrganisationEntry(),
                                 .rdn = "CN=far",
                                 .objectClass = "inetOrgPerson",
                                 .guid = MakeGuid(0x60),
                                 .remoteOnly = true});
  }
  // The reply of the previous call is freed first, so a test may call this repeatedly. That needs
  // each look-up to leave either null or a heap block in reply_, since the placeholder set next
  // must never reach free.
  int NameOf(const simhost::Guid& g, int length = 16) {
    std::free(reply_);
    // The placeholder pointer and the length 99 are values no look-up would return, so a null
    // reply with length 0 proves that the call cleared both.
    reply_ = reinterpret_cast<char*>(0x1);
    replyLength_ = 99;
    // The look-up takes a pointer to non-const bytes, so it is given a copy and the caller's GUID
    // stays as it was.
    simhost::Guid copy = g;
    return ZarvMapGUIDToDN_TWS(length, reinterpret_cast<char*>(copy.data()), &replyLength_,
                               &reply_);
  }
  int IdOf(const simhost::Guid& g, uint32_t* id, int length = 16) {
    simhost::Guid copy = g;
    return ZarvMapGUIDToID_TWS(length, copy.data(), id);
  }
  // Reduces the journal to function names in call order, so a whole sequence can be compared at
  // once.
  static std::vector<std::string> Functions() {
    std::vector<std::string> out;
    for (const simhost::Call& c : simhost::Journal()) out.push_back(c.function);
    return out;
  }
  uint32_t local_ = 0, remote_ = 0;
};

TEST_F(TreeSearch, LocallyKnownGuidNeverSearches) {
  ASSERT_EQ(NameOf(MakeGuid(1)), 0);
  EXPECT_EQ(Reply(), UnicodeBytes(".CN=u1.O=org.T1."));
  EXPECT_EQ(simhost::CountCalls("DSAClientStart"), 0u) << "the name look-up opens no scope";
  EXPECT_EQ(simhost::CountCalls("BuildDistName"), 1u);
  uint32_t id = 0;
  // The journal is not cleared between the two look-ups, so the single scope start and end counted
  // below belong to this ID look-up, and the count of no contexts covers both.
  ASSERT_EQ(IdOf(MakeGuid(1), &id), 0);
  EXPECT_EQ(id, local_);
  EXPECT_EQ(simhost::CountCalls("CreateAgentContext"), 0u);
  EXPECT_EQ(simhost::CountCalls("DSAClientStart"), 1u);
  EXPECT_EQ(simhost::CountCalls("DSAClientEnd"), 1u);
  EXPECT_TRUE(Lines().empty());
}

// The first look-up misses locally and searches. The callback then maps the found entry to a local
// ID, so the repeated local look-up succeeds, and a later request for the same GUID needs no
// search.
TEST_F(TreeSearch, RemoteGuidIsFoundBySearchThenLocallyWithoutOne) {
  uint32_t id = 0;
  ASSERT_EQ(IdOf(MakeGuid(0x60), &id), 0);
  EXPECT_EQ(id, remote_);
  EXPECT_FALSE(simhost::IsRemoteOnly(remote_));
  // DCSetContextEntryID and MapRemoteIDToLocal are made by the callback while DCSearchToCB runs.
  // The context is freed before the second MapGUIDToObjectID, and the scope stays open around the
  // whole sequence.
  const std::vector<std::string> road = {
      "DSAClientStart",     "MapGUIDToObjectID", "CreateAgentContext",  "DCSetContextBaseDN",
      "GlobalResolveEntry", "DCSearchToCB",      "DCSetContextEntryID", "MapRemoteIDToLocal",
      "DCFreeContext",      "MapGUIDToObjectID", "DSAClientEnd"};
  std::vector<std::string> seen;
  // These three calls only fetch identifiers and are left out, so the comparison covers the steps
  // whose order matters.
  for (const std::string& f : Functions())
    if (f != "CTDSConnID" && f != "CTDSTaskID" && f != "RootID") seen.push_back(f);
  EXPECT_EQ(seen, road);

  ASSERT_EQ(simhost::CountCalls("CreateAgentContext"), 1u);
  auto base = simhost::CallsOf("DCSetContextBaseDN");
  EXPECT_EQ(base[0].args[1], 0u);
  EXPECT_EQ(base[0].args[2], reinterpret_cast<uintptr_t>(DotDelims));
  auto resolve = simhost::CallsOf("GlobalResolveEntry");
  EXPECT_EQ(resolve[0].args[1], 6u);
  EXPECT_EQ(resolve[0].args[2], simhost::RootEntry());
  auto position = simhost::CallsOf("DCSetContextEntryID");
  // The callback moves the context to the found entry, and the mapping to a local ID is then made
  // on that same context.
  EXPECT_EQ(position[0].args[1], remote_);
  auto toLocal = simhost::CallsOf("MapRemoteIDToLocal");
  EXPECT_EQ(toLocal[0].args[1], 1u);
  EXPECT_EQ(toLocal[0].args[0], base[0].args[0]) << "the searching context";
  EXPECT_EQ(simhost::CallsOf("DCFreeContext")[0].args[0], base[0].args[0]);

  // From here the journal covers the repeated look-up alone: one local GUID look-up, where the
  // first request needed two.
  simhost::ClearJournal();
  ASSERT_EQ(IdOf(MakeGuid(0x60), &id), 0);
  EXPECT_EQ(id, remote_);
  EXPECT_EQ(simhost::CountCalls("DCSearchToCB"), 0u);
  EXPECT_EQ(simhost::CountCalls("MapGUIDToObjectID"), 1u);
  EXPECT_TRUE(Lines().empty());
}

// Checks the request as the host received it, field by field, because the host reads these
// structures by their layout and a shifted field would change the search without a compile error.
TEST_F(TreeSearch, SearchRequestLayout) {
  ASSERT_EQ(NameOf(MakeGuid(0x60)), 0);
  EXPECT_EQ(Reply(), UnicodeBytes(".CN=far.O=org.T1.")) << "the name the search delivered";
  // The name has 17 units; with the terminator that is 18 units of two bytes, so 36 bytes.
  EXPECT_EQ(replyLength_, 36);
  std::optional<simhost::SearchSeen> s = simhost::LastSearch();
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->request.scope, 2);
  EXPECT_EQ(s->request.reserved4, 0);
  EXPECT_EQ(s->request.infoType, 4);
  EXPECT_EQ(s->request.aliases, 1);
  EXPECT_EQ(s->request.flags, 0x2002);
  EXPECT_EQ(s->request.filterKind, 1);
  EXPECT_EQ(s->filter.first, 0);
  EXPECT_EQ(s->filter.second, 0);
  EXPECT_EQ(s->item.operation, 7);
  EXPECT_EQ(s->item.syntax, 9);
  EXPECT_EQ(s->item.reserved8, 0);
  EXPECT_EQ(s->item.valueLength, 16u);
  EXPECT_EQ(s->item.reserved24, nullptr);
  EXPECT_EQ(s->attrName, "GUID");
  EXPECT_EQ(s->value, zarvtest::GuidBytes(MakeGuid(0x60)));
  EXPECT_EQ(s->selection.zero, 0u);
  // The list itself is present but empty: the pointer must be set even though no attribute is
  // requested.
  EXPECT_NE(s->selection.names, nullptr);
  EXPECT_TRUE(s->selected.empty()) << "no attribute asked for";
  EXPECT_EQ(s->selection.reserved[0], 0u);
  EXPECT_EQ(s->selection.reserved[1], 0u);
  EXPECT_EQ(s->maxEntries, 0xFFFF);
  EXPECT_EQ(s->first, 0);
  EXPECT_EQ(s->second, 0);
  auto search = simhost::CallsOf("DCSearchToCB");
  ASSERT_EQ(search.size(), 1u);
  EXPECT_EQ(search[0].args[3], reinterpret_cast<uintptr_t>(&entryInfoCB));
}

TEST_F(TreeSearch, GuidNoEntryCarriesGivesOneLineAndNotFound) {
  uint32_t id = 77;
  EXPECT_EQ(IdOf(MakeGuid(0x90), &id), -601);
  // The logged rc is the search's own result, 0 because it ran and matched nothing. The caller
  // still gets -601, so the log line and the returned status differ here on purpose.
  EXPECT_EQ(Logged(),
            LogLines{Error(kWho + "The GUID = 90919293-9495-9697-9899-9a9b9c9d9e9f  has not "
                                  "been found in the remote replica rc = 0")});
  // The journal holds the status widened to 64 bits with its sign, hence the cast of the expected
  // value.
  EXPECT_EQ(simhost::CallsOf("DSAClientEnd")[0].args[0], static_cast<uint64_t>(-601));
  // The error count is left alone by a failed look-up made directly, without the request handler.
  EXPECT_EQ(idbroker_errs, 0);
  EXPECT_EQ(simhost::CountCalls("DCFreeContext"), 1u);
}

TEST_F(TreeSearch, NameLookUpFailures) {
  struct Case {
    const char* name;
    const char* fail;  // host function made to fail
    int status;
    std::string line;
    size_t freed;  // contexts freed
  };
  // Each row fails one step later than the row before. Only the first has no context to free; from
  // the second row on the context exists, and it must be freed exactly once.
  const Case cases[] = {
      {"context not created", "CreateAgentContext", -699,
       kWho + "CreateAgent Context failed rc= -699", 0},
      {"base not set", "DCSetContextBaseDN", -626, kWho + "Could not set context BaseDN rc= -626",
       1},
      {"root not resolved", "GlobalResolveEntry", -601,
       kWho + "resolving to RootID failed  rc= -601", 1},
      {"search fails", "DCSearchToCB", -663,
       kWho + "The GUID = 60616263-6465-6667-6869-6a6b6c6d6e6f  has not been found in the remote "
              "replica rc = -663",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simhost::ClearJournal();
    simhost::ClearLogs();
    simhost::FailNext(c.fail, c.status);
    EXPECT_EQ(NameOf(MakeGuid(0x60)), c.status);
    EXPECT_EQ(reply_, nullptr);
    EXPECT_EQ(replyLength_, 0);
    EXPECT_EQ(Logged(), LogLines{Error(c.line)});
    EXPECT_EQ(simhost::CountCalls("DCFreeContext"), c.freed);
    // The entry must stay remote-only after each failure. Had a failed row made it local, the next
    // row would be answered without a search and its armed fault would never be reached.
    EXPECT_TRUE(simhost::IsRemoteOnly(remote_));
  }
  EXPECT_EQ(idbroker_errs, 0);
}

TEST_F(TreeSearch, LengthOtherThanSixteenIsRefusedBeforeAnyHostCall) {
  for (int length : {15, 17, 0}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(NameOf(MakeGuid(1), length), -641);
    EXPECT_EQ(reply_, nullptr);
    EXPECT_EQ(replyLength_, 0);
    uint32_t id = 5;
    EXPECT_EQ(IdOf(MakeGuid(1), &id, length), -641);
    // The two look-ups differ on a refused length: the name look-up clears its reply and length,
    // while the ID look-up leaves the caller's value as it was.
    EXPECT_EQ(id, 5u);
  }
  // The check covers all six calls, so the length is tested before a scope, a lock or any other
  // journalled host call.
  EXPECT_TRUE(simhost::Journal().empty());
  EXPECT_TRUE(Lines().empty());
}

// An entry found whose name does not fit a DN buffer: a directory status, not the callback's -1.
TEST_F(TreeSearch, EntryFoundWithANameTooLongAnswersADirectoryStatus) {
  // The relative name alone has 303 units, more than the 256 a DN buffer takes, before the parent
  // names are added.
  simhost::AddEntry({.parent = simhost::OrganisationEntry(),
                     .rdn = "CN=" + std::string(300, 'l'),
                     .objectClass = "inetOrgPerson",
                     .guid = MakeGuid(0x70),
                     .remoteOnly = true});
  uint32_t id = 0;
  EXPECT_EQ(IdOf(MakeGuid(0x70), &id), ERR_BUFFER_TOO_SMALL);
  // The journal word is narrowed back to int, so the comparison holds whatever the sign of the
  // status.
  EXPECT_EQ(static_cast<int>(simhost::CallsOf("DSAClientEnd").at(0).args[0]), ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(NameOf(MakeGuid(0x70)), ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(reply_, nullptr);
}

// A GUID the local replica knows whose name cannot be built: that failure, with no search.
TEST_F(TreeSearch, LocalNameFailureIsReturnedWithoutSearching) {
  // BuildDistName runs once the GUID has been matched locally, so its failure means a known entry
  // without a name. Searching the tree at that point would hide the real error.
  simhost::FailNext("BuildDistName", -699);
  EXPECT_EQ(NameOf(MakeGuid(1)), -699);
  EXPECT_EQ(reply_, nullptr);
  EXPECT_EQ(simhost::CountCalls("DCSearchToCB"), 0u);
  EXPECT_EQ(simhost::CountCalls("CreateAgentContext"), 0u);
}

// The search, and the callback it runs, are made without the name-base lock.
bool gLockedInSearch = false;
TEST_F(TreeSearch, SearchRunsWithoutTheNameBaseLock) {
  gLockedInSearch = false;
  // The probe captures nothing, so it reports through the variable above. Its calls are the search
  // and the two made from the callback; a lock taken but not yet released at any of them sets the
  // flag, and the |= keeps it set.
  simhost::SetCallProbe([](const char* function) {
    const std::string f = function;
    if (f == "DCSearchToCB" || f == "DCSetContextEntryID" || f == "MapRemoteIDToLocal") {
      const simhost::Balance b = simhost::GetBalance();
      gLockedInSearch |= b.locksTaken != b.locksReleased;
    }
  });
  EXPECT_EQ(NameOf(MakeGuid(0x60)), 0);
  // The probe is removed before the checks, so it does not stay active beyond this test.
  simhost::SetCallProbe(nullptr);
  // Without this count the test would also pass if no search had run, since the flag starts out
  // false.
  EXPECT_EQ(simhost::CountCalls("DCSearchToCB"), 1u);
  EXPECT_FALSE(gLockedInSearch);
}

TEST_F(TreeSearch, IdLookUpScopeFailureIsAGatedLine) {
  uint32_t id = 0;
  simhost::FailNext("DSAClientStart", -699);
  EXPECT_EQ(IdOf(MakeGuid(1), &id), -699);
  EXPECT_TRUE(Lines().empty());
  log_idbroker_flag = 1;
  // An armed fault is used up by one call, so it is armed again for the run with the flag set.
  simhost::FailNext("DSAClientStart", -699);
  EXPECT_EQ(IdOf(MakeGuid(1), &id), -699);
  EXPECT_EQ(Logged(), LogLines{Error("ZarvMapGUIDToID_TWS: DSAClientStart() failed rc = -699")});
  // A scope that did not open must not be ended, and nothing may be looked up outside it.
  EXPECT_EQ(simhost::CountCalls("DSAClientEnd"), 0u);
  EXPECT_EQ(simhost::CountCalls("MapGUIDToObjectID"), 0u);
}

TEST_F(TreeSearch, IdLookUpPassesItsStatusThroughTheScopeEnd) {
  uint32_t id = 0;
  simhost::FailNext("DSAClientEnd", -698);
  // The ID was already stored when the scope end failed, so a caller can see an error status
  // together with a valid ID.
  EXPECT_EQ(IdOf(MakeGuid(1), &id), -698);
  EXPECT_EQ(id, local_);
}

// The callback is handed the host's entry: its name is recorded only when it fits the DN buffer.
TEST_F(TreeSearch, CallbackCopiesAtMost256Units) {
  int context = -1;
  // The callback makes host calls on its context, so it needs a real one although no search runs
  // here.
  ASSERT_EQ(CreateAgentContext(&context), 0);
  struct Case {
    size_t units;
    bool recorded;
  };
  for (const Case& c : {Case{256, true}, Case{257, false}, Case{600, false}}) {
    SCOPED_TRACE(c.units);
    simhost::ClearJournal();
    std::u16string name(c.units, u'n');
    unicode buffer[kDNUnits + 4];
    // Four guard units follow the DN buffer. They show that a long name is never copied past the
    // end, not even in part.
    std::fill(std::begin(buffer), std::end(buffer), 0xBEEF);
    const std::u16string earlier = u".CN=earlier.T1.";
    // The buffer starts with a complete name, so the rows that do not fit can show that it
    // survives. The copy brings no terminator, so one is added after it.
    std::copy(earlier.begin(), earlier.end(), buffer);
    buffer[earlier.size()] = 0;
    EntryInfo info{};
    info.entryID = remote_;
    info.name = reinterpret_cast<const unicode*>(name.c_str());
    // The result is -1 in all three rows, so it does not tell whether the name was recorded.
    EXPECT_EQ(entryInfoCB(context, &info, buffer), -1);
    EXPECT_EQ(simhost::Utf8(buffer), simhost::Utf8(c.recorded ? name : earlier))
        << "a name that does not fit leaves the one recorded earlier";
    for (size_t i = kDNUnits; i < std::size(buffer); ++i) EXPECT_EQ(buffer[i], 0xBEEF);
    // The entry is positioned and mapped also when its name is too long: the ID look-up needs the
    // mapping, whatever became of the name.
    EXPECT_EQ(simhost::CallsOf("DCSetContextEntryID").at(0).args[1], remote_);
    EXPECT_EQ(simhost::CountCalls("MapRemoteIDToLocal"), 1u);
  }
  EXPECT_EQ(DCFreeContext(context), 0);
}

}  // namespace
