// Directory look-ups: scopes and their end statuses, names and IDs, GUIDs, the UID read over
// several batches, supervisor answers and security-equivalence vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "host/host.h"
#include "simhost/control_nameserv.h"
#include "simhost/control_volumes.h"
#include "support/fixture.h"
#include "zarvns.h"

namespace {

using Args = std::vector<uint64_t>;
using simhost::U;

// Gives a pointer the form in which the journal holds arguments, so addresses can be compared like
// any other word.
uint64_t P(const void* p) {
  return reinterpret_cast<uintptr_t>(p);
}

// Gives every test one user with a known GUID and UID. The tests then check a look-up from two
// sides: what it returns, and which host calls it made with which arguments.
class Lookups : public zarvtest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    user_ = simhost::AddEntry({.parent = simhost::OrganisationEntry(),
                               .rdn = "CN=u1",
                               .objectClass = "inetOrgPerson",
                               .guid = simhost::MakeGuid(0x40),
                               .uid = 500});
  }
  static std::vector<std::string> Functions() {
    std::vector<std::string> out;
    for (const auto& c : simhost::Journal()) out.push_back(c.function);
    return out;
  }
  uint32_t user_ = 0;
};

// Each scoped look-up opens its scope with its mode on the host's own connection and task, ends
// it with the operation's status, returns the end's result, and returns a failed start as is.
TEST_F(Lookups, ScopedLookupsOpenTheirModeAndEndWithTheirStatus) {
  uint32_t id = 0, uid = 0;
  int answer = 0;
  unicode dn[kDNUnits];
  char local[kDNBytes];
  unsigned char guid[16];
  // Wraps each look-up in a call without parameters, so functions with different signatures go
  // through the same checks.
  struct Row {
    const char* name;
    int mode;
    std::function<int()> call;
    const char* inner;  // a host call inside the scope whose failure is the status
  };
  // The inner call must be one that runs after the scope has opened. For MapDNToID the conversion
  // of the name would not do, because it comes before the scope.
  const Row rows[] = {
      {"MapDNToID", 1, [&] { return MapDNToID(0, "CN=u1.O=org.T1.", &id); }, "WGetDN"},
      {"MapUnicodeDNToID", 1,
       [&] {
         return MapUnicodeDNToID(0, reinterpret_cast<const unicode*>(u"CN=u1.O=org.T1."), &id);
       },
       "WPutString"},
      {"MapDNToIDAndGUID", 1, [&] { return MapDNToIDAndGUID(0, "CN=u1.O=org.T1.", &id, guid); },
       "MapObjectIDToGUID"},
      {"MapIDToDN", 5, [&] { return MapIDToDN(user_, sizeof local, local); }, "BuildDN"},
      {"MapIDToDNAndGUID", 5, [&] { return MapIDToDNAndGUID(user_, 0, dn, guid); }, "BuildDN"},
      {"MapSchemaIDToName", 5, [&] { return MapSchemaIDToName(simhost::AttributeID("GUID"), dn); },
       "SchemaH::use"},
      {"MapIDToUnicodeDN", 5, [&] { return MapIDToUnicodeDN(user_, sizeof dn, dn); }, "BuildDN"},
      {"GetEntryUID", 1, [&] { return GetEntryUID(user_, &uid); }, "DCReadToBuffer"},
      {"IsObjectSupervisor", 1, [&] { return IsObjectSupervisor(user_, &answer); },
       "_GlobalCheckManagement"},
  };
  // Each row runs four times: with no fault, with the inner call failing, with the scope end
  // failing, and with the scope start failing.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    simhost::ClearJournal();
    EXPECT_EQ(row.call(), 0);
    auto start = simhost::CallsOf("DSAClientStart");
    ASSERT_EQ(start.size(), 1u);
    // The start's last argument is left out of the comparison; the mode and the three words after
    // it are checked.
    EXPECT_EQ(Args(start[0].args.begin(), start[0].args.end() - 1),
              (Args{static_cast<uint64_t>(row.mode), 0, 1, 0}));
    auto end = simhost::CallsOf("DSAClientEnd");
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].args, (Args{0, 0xFFFFFFFFu, 0xFFFFFFFFu}));
    const auto f = Functions();
    const auto end_at = std::find(f.begin(), f.end(), "DSAClientEnd");
    // If the inner call is missing from the journal, find gives the end of the list, which is not
    // before the scope end, so the check fails then too.
    EXPECT_LT(std::find(f.begin(), f.end(), row.inner), end_at) << "inside the scope";

    simhost::ClearJournal();
    simhost::FailNext(row.inner, -1234);
    // The scope must still be closed when the work inside it fails, and the end is given that
    // failure. The end succeeds here and hands the same status back.
    EXPECT_EQ(row.call(), -1234);
    ASSERT_EQ(simhost::CountCalls("DSAClientEnd"), 1u);
    EXPECT_EQ(simhost::CallsOf("DSAClientEnd")[0].args[0], static_cast<uint64_t>(-1234));

    // The inner call works this time, so -55 can only come from the scope end, which replaces a
    // successful status.
    simhost::FailNext("DSAClientEnd", -55);
    EXPECT_EQ(row.call(), -55) << "the end's result is the result";

    simhost::ClearJournal();
    simhost::FailNext("DSAClientStart", -699);
    EXPECT_EQ(row.call(), -699);
    EXPECT_EQ(simhost::CountCalls("DSAClientEnd"), 0u);
  }
}

TEST_F(Lookups, NamesResolveToEntryIDsWithTheFlagFolded) {
  struct Case {
    int flag;
    uint64_t wgetFlag;
  };
  // A flag of -7 reaches the host as 1: whatever is not zero is folded to 1 and not passed on as
  // it is.
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{-7, 1}}) {
    SCOPED_TRACE(c.flag);
    simhost::ClearJournal();
    uint32_t id = 0;
    // The name is spelled in another case than the entry and still resolves to the same ID.
    ASSERT_EQ(MapDNToID(c.flag, "cn=U1.o=org.T1.", &id), 0);
    EXPECT_EQ(id, user_);
    auto get = simhost::CallsOf("WGetDN");
    ASSERT_EQ(get.size(), 1u);
    EXPECT_EQ(get[0].args[0], c.wgetFlag);
    EXPECT_EQ(get[0].args[4], 0u);
  }
  // The conversion runs before the scope: 514 bytes, into a DN buffer.
  EXPECT_EQ(Functions()[0], "UniFromLocal");
  Args conv = simhost::CallsOf("UniFromLocal")[0].args;
  EXPECT_EQ(Args(conv.begin(), conv.begin() + 4), (Args{0, 0, 0, 0}));
  EXPECT_EQ(conv[5], 514u);

  simhost::ClearJournal();
  // The 77 shows that neither failure stores an ID: not the conversion that fails before a scope
  // opens, nor the name that converts but matches no entry.
  uint32_t id = 77;
  simhost::FailNext("UniFromLocal", -622);
  EXPECT_EQ(MapDNToID(0, "CN=u1.O=org.T1.", &id), -622);
  EXPECT_EQ(Functions(), (std::vector<std::string>{"UniFromLocal"})) << "no scope opened";
  EXPECT_EQ(MapDNToID(0, "CN=nobody.O=org.T1.", &id), ERR_ENTRY_NOT_FOUND);
  EXPECT_EQ(id, 77u);
}

// MapDNToID converts the name before opening its scope, but this look-up converts inside it. A
// failed conversion must therefore still end the scope, with the conversion's status.
TEST_F(Lookups, NameToIDAndGUIDConvertsInsideTheScope) {
  uint32_t id = 0;
  simhost::Guid guid{};
  ASSERT_EQ(MapDNToIDAndGUID(1, "CN=u1.O=org.T1.", &id, guid.data()), 0);
  EXPECT_EQ(id, user_);
  EXPECT_EQ(guid, simhost::MakeGuid(0x40));
  EXPECT_EQ(Functions(), (std::vector<std::string>{"CTDSConnID", "CTDSTaskID", "DSAClientStart",
                                                   "UniFromLocal", "WPutString", "WGetDN",
                                                   "MapObjectIDToGUID", "DSAClientEnd"}));
  EXPECT_EQ(simhost::CallsOf("MapObjectIDToGUID")[0].args, (Args{user_, P(guid.data())}));

  simhost::ClearJournal();
  // A null GUID buffer is allowed and means that only the ID is wanted.
  ASSERT_EQ(MapDNToIDAndGUID(0, "CN=SRV1.O=org.T1.", &id, nullptr), 0);
  EXPECT_EQ(id, simhost::ServerEntry());
  EXPECT_EQ(simhost::CountCalls("MapObjectIDToGUID"), 0u) << "no GUID buffer, no GUID";

  simhost::ClearJournal();
  simhost::FailNext("UniFromLocal", -622);
  EXPECT_EQ(MapDNToIDAndGUID(0, "CN=u1.O=org.T1.", &id, guid.data()), -622);
  EXPECT_EQ(simhost::CountCalls("WPutString"), 0u);
  EXPECT_EQ(simhost::CallsOf("DSAClientEnd")[0].args[0], static_cast<uint64_t>(-622));
}

TEST_F(Lookups, UnicodeNameIsBuiltWithTheCallersSizeAndKeepsItsDot) {
  unicode dn[kDNUnits];
  ASSERT_EQ(MapIDToUnicodeDN(user_, sizeof dn, dn), 0);
  EXPECT_EQ(simhost::Utf8(dn), ".CN=u1.O=org.T1.");
  EXPECT_EQ(simhost::CallsOf("BuildDN")[0].args, (Args{2, user_, sizeof dn, P(dn), 0}));

  simhost::ClearJournal();
  // The caller's size goes to the host unchanged: 8 bytes hold only four units, too few for this
  // name, so the host's refusal is the result.
  EXPECT_EQ(MapIDToUnicodeDN(user_, 8, dn), ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(MapIDToUnicodeDN(user_, -1, dn), ERR_BUFFER_TOO_SMALL);
  // The second of the two calls is examined. The int -1 was widened with its sign, so the host
  // sees a size with all bits set, not 4294967295.
  EXPECT_EQ(simhost::CallsOf("BuildDN")[1].args[2], ~uint64_t{0}) << "widened with its sign";
}

TEST_F(Lookups, TypedDottedNamesComeFromTheLocalEntryName) {
  // One UTF-16 unit takes at most three bytes in UTF-8, so 256 units need up to 768 bytes, plus
  // one for the terminator.
  char utf8[3 * 256 + 1];
  // The second argument need not be a real size: with 0xDEADBEEF the normal name still comes back.
  ASSERT_EQ(IDToTypedFullDotDN(user_, 0xDEADBEEFull, utf8), 0);
  EXPECT_STREQ(utf8, "CN=u1.O=org.T1.");
  auto name = simhost::CallsOf("DSAGetLocalEntryName");
  ASSERT_EQ(name.size(), 1u);
  EXPECT_EQ(name[0].args[0], user_);
  EXPECT_EQ(name[0].args[1], 48u);
  // The conversion reads from the same buffer that the name look-up filled and writes straight
  // into the caller's.
  EXPECT_EQ(simhost::CallsOf("ConvertUnicodeToUTF8String")[0].args,
            (Args{name[0].args[2], P(utf8)}));
  EXPECT_EQ(simhost::CountCalls("DSAClientStart"), 0u) << "no scope";

  simhost::FailNext("ConvertUnicodeToUTF8String", -622);
  EXPECT_EQ(IDToTypedFullDotDN(user_, 0, utf8), 0) << "the conversion's result is not examined";

  simhost::ClearJournal();
  // An unknown entry ends the work early, so nothing is converted and the caller's text is not
  // touched by a conversion.
  EXPECT_EQ(IDToTypedFullDotDN(999, 0, utf8), ERR_ENTRY_NOT_FOUND);
  EXPECT_EQ(simhost::CountCalls("ConvertUnicodeToUTF8String"), 0u);

  unicode dn[kDNUnits];
  simhost::ClearJournal();
  ASSERT_EQ(IDToTypedFullDotDNUnicode(user_, dn), 0);
  EXPECT_EQ(simhost::Utf8(dn), "CN=u1.O=org.T1.");
  // The Unicode form needs no buffer in between: the host writes directly into the caller's, and
  // its status is returned as it is.
  EXPECT_EQ(simhost::CallsOf("DSAGetLocalEntryName")[0].args, (Args{user_, 48, P(dn)}));
  simhost::FailNext("DSAGetLocalEntryName", -9);
  EXPECT_EQ(IDToTypedFullDotDNUnicode(user_, dn), -9);
}

// Lays out a value as it is stored in the directory: four bytes in the machine's own order.
std::vector<uint8_t> Uid(uint32_t v) {
  std::vector<uint8_t> b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

TEST_F(Lookups, EntryUIDIsTheLastUidNumberReadOverAllBatches) {
  struct Case {
    const char* name;
    std::vector<uint32_t> values;
    const char* shownAs;  // the attribute's spelling in the read buffer
    uint32_t uid;
    size_t reads;  // DCReadToBuffer calls: three values fit a batch, then an empty one ends it
  };
  // With five values the batches hold three, two and none, which makes three reads; with seven
  // they hold three, three, one and none, which makes four. An entry without values needs just the
  // one empty read.
  const Case cases[] = {
      {"none", {}, "uidNumber", 0, 1},
      {"one", {501}, "uidNumber", 501, 2},
      {"upper case", {502}, "UIDNUMBER", 502, 2},
      {"mixed case", {503}, "UidNUMber", 503, 2},
      {"five over two batches", {1, 2, 3, 4, 505}, "uidnumber", 505, 3},
      {"seven over three batches", {1, 2, 3, 4, 5, 6, 507}, "uidNumber", 507, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t e = simhost::AddEntry({.parent = simhost::OrganisationEntry(), .rdn = "CN=x"});
    // A value of another attribute shows that the result is taken from uidNumber alone.
    simhost::AddStringValue(e, "Description", 3, "not a uid");
    for (uint32_t v : c.values) simhost::AddValue(e, "uidNumber", 8, Uid(v));
    // Only the spelling the host reports changes. The name in the buffer has to be matched without
    // regard to case, or these rows would give 0.
    simhost::RenameAttribute("uidNumber", c.shownAs);
    simhost::ClearJournal();
    // The odd start value proves that the row without values gets its 0 from the look-up, which
    // clears the result itself.
    uint32_t uid = 0xAAAAAAAA;
    EXPECT_EQ(GetEntryUID(e, &uid), 0);
    EXPECT_EQ(uid, c.uid);
    auto reads = simhost::CallsOf("DCReadToBuffer");
    ASSERT_EQ(reads.size(), c.reads);
    const Args& r = reads[0].args;
    // The first two arguments, the context and the selection, are skipped here because their
    // values differ from run to run. The context is compared with the freed one below.
    EXPECT_EQ(Args(r.begin() + 2, r.begin() + 5), (Args{3, 256, 256}));
    EXPECT_EQ(simhost::CallsOf("GlobalResolveEntry")[0].args[1], 2u);
    EXPECT_EQ(simhost::CallsOf("DCFreeContext")[0].args[0], r[0]);
    // The next row adds an entry with the same relative name, so this one has to go first.
    simhost::RemoveEntry(e);
  }
}

TEST_F(Lookups, UidReadSelectionNamesOnlyUidNumber) {
  uint32_t uid = 0;
  ASSERT_EQ(GetEntryUID(user_, &uid), 0);
  EXPECT_EQ(uid, 500u);
  // The selection is read through the journalled pointer after the look-up has returned. It must
  // therefore outlive the call; one on the look-up's stack would be gone by now.
  const auto* sel =
      reinterpret_cast<const ReadSelection*>(simhost::CallsOf("DCReadToBuffer")[0].args[1]);
  EXPECT_EQ(sel->zero, 0u);
  EXPECT_EQ(sel->reserved[0], 0u);
  EXPECT_EQ(sel->reserved[1], 0u);
  ASSERT_NE(sel->names, nullptr);
  EXPECT_EQ(simhost::Utf8(sel->names[0]), "uidNumber");
  // The name is followed by nulls, and the first of them ends the list for the host.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(sel->names[i], nullptr) << i;
}

TEST_F(Lookups, EntryUIDFailuresKeepWhatWasRead) {
  // With the 500 from SetUp the entry holds 500, 601, 602, 603 and 604. The first batch brings
  // three values and ends with 602; the second read fails, so 602 is what remains.
  for (uint32_t v : {1u, 2u, 3u, 4u}) simhost::AddValue(user_, "uidNumber", 8, Uid(v + 600));
  uint32_t uid = 0;
  simhost::FailNth("DCReadToBuffer", 2, -630);
  EXPECT_EQ(GetEntryUID(user_, &uid), -630);
  EXPECT_EQ(uid, 602u) << "the first batch's last value stays";

  uid = 0xAAAAAAAA;
  // The result is cleared only once the entry has been resolved, so an unknown entry leaves the
  // caller's old value in place and the status must be checked before using it.
  EXPECT_EQ(GetEntryUID(999, &uid), ERR_ENTRY_NOT_FOUND);
  EXPECT_EQ(uid, 0xAAAAAAAAu) << "not cleared before the entry is resolved";

  simhost::ClearJournal();
  simhost::FailNext("CreateAgentContext", -150);
  EXPECT_EQ(GetEntryUID(user_, &uid), -150);
  // The context handle starts as -1 and is freed on every way out, so the host must accept a free
  // of -1.
  EXPECT_EQ(simhost::CallsOf("DCFreeContext")[0].args[0], static_cast<uint64_t>(-1))
      << "freed also when it was not created";
  EXPECT_EQ(simhost::CountCalls("GlobalResolveEntry"), 0u);
}

// A host that counts more records than the 256-byte buffer holds (six of 40 bytes): only the
// records inside it are read, batch after batch. So many are counted that a walk to the count
// would run far past the buffer.
TEST_F(Lookups, EntryUIDCountBeyondTheBufferReadsOnlyTheRecordsInIt) {
  simhost::SetReadToBufferFill({.overCount = true});
  constexpr uint32_t kValues = 4000, kFit = 256 / 40;
  const uint32_t e = simhost::AddEntry({.parent = simhost::OrganisationEntry(), .rdn = "CN=many"});
  // The values rise by one, so the highest is also the last one stored. A result of 4000 shows
  // that the walk got through to the final batch.
  for (uint32_t v = 1; v <= kValues; ++v) simhost::AddValue(e, "uidNumber", 8, Uid(v));
  simhost::ClearJournal();
  uint32_t uid = 0;
  EXPECT_EQ(GetEntryUID(e, &uid), 0);
  EXPECT_EQ(uid, kValues);
  // Six records fit a buffer, so 4000 values take 667 reads, the last with only four records, and
  // one empty read ends the loop: 668 in all.
  EXPECT_EQ(simhost::CountCalls("DCReadToBuffer"), (kValues + kFit - 1) / kFit + 1);
}

TEST_F(Lookups, ManagementLevelIsTheHostsInTheSameOrder) {
  uint32_t server = simhost::ServerEntry();
  // The grant goes one way only, so the two directions give different levels and swapped arguments
  // would be noticed.
  simhost::GrantManagement(user_, server);
  EXPECT_EQ(GetManagementLevel(user_, server), BMgtLevel(user_, server));
  EXPECT_EQ(GetManagementLevel(server, user_), BMgtLevel(server, user_));
  EXPECT_NE(GetManagementLevel(user_, server), GetManagementLevel(server, user_));
  EXPECT_EQ(simhost::CallsOf("BMgtLevel")[0].args, (Args{user_, server}));
  // The host's return value is passed on unchanged, so a negative result is an error status and
  // not a level.
  simhost::FailNext("BMgtLevel", -5);
  EXPECT_EQ(GetManagementLevel(user_, server), -5);
  EXPECT_EQ(simhost::CountCalls("DSAClientStart"), 0u);
}

TEST_F(Lookups, SupervisorAnswers) {
  struct Case {
    const char* name;
    bool grant;
    const char* fail;  // a host call made to fail
    int status, answer;
    int word = 1;  // what the host's check stores for a grant
  };
  const Case cases[] = {
      {"granted", true, nullptr, 0, 1},
      {"granted, the host's word 5: the answer is still 1", true, nullptr, 0, 1, 5},
      {"not granted", false, nullptr, 0, 0},
      {"check fails", true, "_GlobalCheckManagement", -601, 0},
      {"scope fails", true, "DSAClientStart", -699, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Grants and entries of the row before must not carry over, or the row without a grant could
    // find one.
    simhost::ResetDirectory();
    uint32_t e = simhost::AddEntry({.parent = simhost::OrganisationEntry(), .rdn = "CN=a"});
    if (c.grant) simhost::GrantManagement(e, simhost::ServerEntry());
    simhost::SetGrantedWord(c.word);
    if (c.fail != nullptr) simhost::FailNext(c.fail, c.status);
    simhost::ClearJournal();
    // The 7 is neither answer, so the 0 expected in the failing rows shows that the look-up stores
    // a refusal before anything can go wrong.
    int answer = 7;
    EXPECT_EQ(IsObjectSupervisor(e, &answer), c.status);
    EXPECT_EQ(answer, c.answer);
  }
  // The journal still holds the last row, whose scope never opened, so the check must not have
  // been called.
  auto check = simhost::CallsOf("_GlobalCheckManagement");
  ASSERT_TRUE(check.empty());
  simhost::ClearJournal();
  int answer = 0;
  // Only the arguments of this call matter. Its status is ignored because the directory was reset
  // after user_ was added.
  IsObjectSupervisor(user_, &answer);
  check = simhost::CallsOf("_GlobalCheckManagement");
  ASSERT_EQ(check.size(), 1u);
  EXPECT_EQ(check[0].args[0], 0u);
  EXPECT_EQ(check[0].args[1], simhost::ServerEntry()) << "the server is the target";
  EXPECT_EQ(check[0].args[2], 8u);
  EXPECT_EQ(check[0].args[3], user_) << "the asked-about entry is the trustee";
  EXPECT_EQ(check[0].args[5], 0u);
  EXPECT_EQ(check[0].args[6], 4u);
}

TEST_F(Lookups, SecurityEquivalenceVectorIsHandedToTheCaller) {
  uint32_t group = simhost::AddEntry({.parent = simhost::OrganisationEntry(), .rdn = "CN=g"});
  simhost::SetSecurityEquivalence(user_, {user_, group});
  int count = -1;
  uint32_t* list = nullptr;
  ASSERT_EQ(NameServGetObjectSEV(9, user_, &count, &list), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[0], user_);
  EXPECT_EQ(list[1], group);
  // The host is given the address of the caller's own pointer, so the list it allocates reaches
  // the caller without a copy, and the caller releases it with free.
  EXPECT_EQ(simhost::CallsOf("DSABuildSEV")[0].args, (Args{9, user_, P(&list)}));
  std::free(list);

  // An empty vector is reported as an entry not found, yet the list was already allocated. The
  // caller has to free it in spite of the error status.
  simhost::SetSecurityEquivalence(user_, {});
  count = -1;
  list = nullptr;
  EXPECT_EQ(NameServGetObjectSEV(0, user_, &count, &list), ERR_ENTRY_NOT_FOUND);
  EXPECT_EQ(count, 0);
  EXPECT_NE(list, nullptr) << "the empty list is still the caller's";
  std::free(list);

  count = -1;
  list = nullptr;
  EXPECT_EQ(NameServGetObjectSEV(0, 999, &count, &list), ERR_ENTRY_NOT_FOUND);
  // The count is set to 0 on failure too, so a caller that loops over it reads nothing.
  EXPECT_EQ(count, 0);
  simhost::FailNext("DSABuildSEV", -150);
  EXPECT_EQ(NameServGetObjectSEV(0, user_, &count, &list), -150);
  EXPECT_EQ(simhost::CountCalls("DSAClientStart"), 0u);
}

TEST_F(Lookups, LocalNameLosesExactlyOneLeadingDot) {
  // An entry without a relative name gives a name with two leading dots.
  uint32_t blank = simhost::AddEntry({.parent = simhost::OrganisationEntry(), .rdn = ""});
  // The host puts a dot before each name. The user's built name loses its only leading dot, while
  // the blank entry's name begins with two and keeps the second: removing all of them would give
  // O=org.T1.
  struct Case {
    uint32_t id;
    std::string name;
  };
  for (const Case& c : {Case{user_, "CN=u1.O=org.T1."}, Case{blank, ".O=org.T1."}}) {
    SCOPED_TRACE(c.name);
    simhost::ClearJournal();
    char local[600];
    ASSERT_EQ(MapIDToDN(c.id, sizeof local, local), 0);
    EXPECT_EQ(std::string(local), c.name);
    auto build = simhost::CallsOf("BuildDN");
    ASSERT_EQ(build.size(), 1u);
    EXPECT_EQ(build[0].args[0], 4u);
    // The name is built in a DN buffer of the look-up's own, 514 bytes, whatever size the caller
    // gave. The caller's size limits only the conversion checked below.
    EXPECT_EQ(build[0].args[2], 514u);
    auto conv = simhost::CallsOf("UniToLocal");
    ASSERT_EQ(conv.size(), 1u);
    // Two bytes are one UTF-16 unit, so the conversion starts just behind the first dot and no
    // text has to be moved.
    EXPECT_EQ(conv[0].args[4], build[0].args[3] + 2) << "one unit after the built name's start";
    EXPECT_EQ(conv[0].args[5], sizeof local);
    EXPECT_EQ(simhost::CountCalls("NNID"), 0u) << "no GUID asked for";
  }
  char small[4];
  EXPECT_EQ(MapIDToDN(user_, -4, small), ERR_BUFFER_TOO_SMALL);
  // A negative size reaches the conversion widened with its sign, and the refusal comes from
  // there, after the name has been built.
  EXPECT_EQ(simhost::CallsOf("UniToLocal").back().args[5], static_cast<uint64_t>(-4));
  simhost::FailNext("BuildDN", -9);
  EXPECT_EQ(MapIDToDN(user_, 4, small), -9);
}

TEST_F(Lookups, NameAndGUIDAlwaysBuildFor514Bytes) {
  // The size argument has no effect: 3, 0 and -1 still give the whole name, because the host is
  // told 514 each time. The caller's buffer must therefore always hold 514 bytes.
  for (int size : {514, 3, 0, -1, 100000}) {
    SCOPED_TRACE(size);
    simhost::ClearJournal();
    unicode dn[kDNUnits];
    simhost::Guid guid{};
    ASSERT_EQ(MapIDToDNAndGUID(user_, size, dn, guid.data()), 0);
    EXPECT_EQ(simhost::Utf8(dn), ".CN=u1.O=org.T1.");
    EXPECT_EQ(guid, simhost::MakeGuid(0x40));
    EXPECT_EQ(simhost::CallsOf("BuildDN")[0].args, (Args{4, user_, 514, P(dn), 0}));
  }
  // The journal was cleared on each pass, so these calls belong to the last one.
  EXPECT_EQ(simhost::CallsOf("NNID")[0].args, (Args{194}));
  EXPECT_EQ(simhost::CallsOf("NBValueH::findAttr")[0].args,
            (Args{user_, simhost::AttributeID("GUID")}));
}

TEST_F(Lookups, NameWithoutAGUIDBufferIsTheBuildersStatus) {
  unicode dn[kDNUnits];
  // Without a GUID buffer the attribute is not looked up at all, so the status depends on the name
  // alone.
  ASSERT_EQ(MapIDToDNAndGUID(user_, 0, dn, nullptr), 0);
  EXPECT_EQ(simhost::CountCalls("NNID"), 0u);
  simhost::FailNext("BuildDN", -649);
  EXPECT_EQ(MapIDToDNAndGUID(user_, 0, dn, nullptr), -649);
  EXPECT_EQ(MapIDToDNAndGUID(999, 0, dn, nullptr), ERR_ENTRY_NOT_FOUND);
}

// The GUID buffer holds 16 bytes: a longer stored value is cut, a shorter one copied whole.
TEST_F(Lookups, GUIDCopyIsBoundedBySixteenBytes) {
  struct Case {
    const char* name;
    size_t stored;
    size_t copied;
  };
  const Case cases[] = {{"exact", 16, 16}, {"longer", 24, 16}, {"shorter", 4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t e = simhost::AddEntry({.parent = simhost::OrganisationEntry(), .rdn = "CN=g"});
    std::vector<uint8_t> stored(c.stored);
    // The bytes rise from 0x10, so a copy that starts at the wrong place differs from the stored
    // value.
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(0x10 + i);
    simhost::AddValue(e, "GUID", 9, stored);
    // The buffer is twice the size of a GUID, so bytes 16 to 31 show whether the 24-byte value was
    // written in full.
    unsigned char buffer[32];
    std::memset(buffer, 0xEE, sizeof buffer);
    unicode dn[kDNUnits];
    ASSERT_EQ(MapIDToDNAndGUID(e, 0, dn, buffer), 0);
    EXPECT_EQ(std::memcmp(buffer, stored.data(), c.copied), 0);
    // A short value is not padded: with four bytes stored, bytes 4 to 15 keep what the caller had
    // there, so a caller that needs zeros must clear the buffer first.
    for (size_t i = c.copied; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
    simhost::RemoveEntry(e);
  }
}

// The name is built before the GUID is read, so an error status does not mean that the name buffer
// was left alone.
TEST_F(Lookups, GUIDStepFailuresAfterTheNameIsWritten) {
  uint32_t bare = simhost::AddEntry({.parent = simhost::OrganisationEntry(), .rdn = "CN=bare"});
  unicode dn[kDNUnits] = {};
  unsigned char guid[16];
  int status = MapIDToDNAndGUID(bare, 0, dn, guid);
  EXPECT_NE(status, 0) << "an entry without a GUID value";
  // The journal is not cleared between the two calls of this test, so the latest scope end is the
  // one to look at.
  EXPECT_EQ(simhost::CallsOf("DSAClientEnd").back().args[0], static_cast<uint64_t>(status));
  EXPECT_EQ(simhost::Utf8(dn), ".CN=bare.O=org.T1.") << "the name is already written";

  // A GUID value without data.
  simhost::AddValue(bare, "GUID", 9, {});
  // The value exists this time but has no data, which gives a status of its own, and the GUID
  // buffer stays untouched.
  std::memset(guid, 0xEE, sizeof guid);
  EXPECT_EQ(MapIDToDNAndGUID(bare, 0, dn, guid), ERR_VALUE_DATA_MISSING);
  EXPECT_EQ(simhost::CallsOf("DSAClientEnd").back().args[0],
            static_cast<uint64_t>(ERR_VALUE_DATA_MISSING));
  EXPECT_EQ(guid[0], 0xEE);
}

TEST_F(Lookups, SchemaNameOfAnAttributeID) {
  unicode name[kDNUnits] = {};
  ASSERT_EQ(MapSchemaIDToName(simhost::AttributeID("Login Script"), name), 0);
  EXPECT_EQ(simhost::Utf8(name), "Login Script");
  auto start = simhost::CallsOf("DSAClientStart");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].args[0], 5u);
  EXPECT_EQ(simhost::CallsOf("DSAClientEnd")[0].args[0], 0u);

  simhost::ClearJournal();
  // The schema look-up fails inside the open scope, so its status must go through the scope end
  // like that of any other look-up.
  int status = MapSchemaIDToName(0xFFFFFF00u, name);
  EXPECT_NE(status, 0) << "an ID the schema does not hold";
  EXPECT_EQ(simhost::CallsOf("DSAClientEnd")[0].args[0], static_cast<uint64_t>(status));
  simhost::FailNext("DSAClientStart", -699);
  EXPECT_EQ(MapSchemaIDToName(simhost::AttributeID("Login Script"), name), -699);
}

}  // namespace

namespace {

// A host call that throws passes through; the context, the scope and the handles are released.
TEST_F(Lookups, AnExceptionFromTheHostReleasesContextScopeAndHandles) {
  // These are declared outside the rows because the lambdas capture them by reference and run
  // later, in the loop.
  uint32_t uid = 0;
  int answer = 0;
  unicode dn[kDNUnits];
  unsigned char guid[16];
  struct Row {
    const char* thrower;
    std::function<void()> call;
  };
  // The first two rows throw at different depths of the same look-up: during a read of the
  // resolved entry, and earlier, while the entry is being resolved. The context is already open in
  // both.
  const Row rows[] = {
      {"DCReadToBuffer", [&] { GetEntryUID(user_, &uid); }},
      {"GlobalResolveEntry", [&] { GetEntryUID(user_, &uid); }},
      {"NBValueH::findAttr", [&] { MapIDToDNAndGUID(user_, 0, dn, guid); }},
      {"SchemaH::use", [&] { MapSchemaIDToName(simhost::AttributeID("GUID"), dn); }},
      {"_GlobalCheckManagement", [&] { IsObjectSupervisor(user_, &answer); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.thrower);
    simhost::ThrowNth(row.thrower, 1);
    EXPECT_THROW(row.call(), simhost::HostException);
    // The balance is checked after each row, so a release that is missing shows up under the name
    // of the call that threw.
    ExpectBalanced();
    // A scope left open would stay on this thread and affect the rows that follow.
    EXPECT_EQ(simhost::ThreadScopeDepth(), 0);
  }
}

}  // namespace
