// Verbs 2 and 3 and ManagementLevel: the level rules in order, the vector
// reply, failure tables.
#include <gtest/gtest.h>

#include "support/broker.h"
#include "zarvns.h"

namespace {

using simhost::MakeGuid;
using zarvtest::Bytes;
using zarvtest::Cat;
using zarvtest::Debug;
using zarvtest::GuidBytes;
using zarvtest::Int32Bytes;
using zarvtest::UnicodeField;

// Tests verbs 2 and 3 through the dispatcher, and ManagementLevel by direct call. Verb 2 takes a
// list of GUIDs and an object and answers a level: 3 when the subject manages the server or the
// object, 2 when the object is in the list, 1 otherwise, and 0 when a management check fails. Verb
// 3 takes a name and answers a flag and the GUIDs of that user's security equivalences. The tests
// compare the replies and also read the host's journal, since the order and number of host calls
// show which rule decided.
class ManagementVerbs : public zarvtest::BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    Seed();
  }
  // Kept apart from SetUp because LevelRulesInOrder resets the host before each case. Calling it
  // again recreates the entries and refreshes the ID members, which would otherwise refer to
  // entries of the discarded state.
  void Seed() {
    const uint32_t org = simhost::OrganisationEntry();
    subject_ = simhost::AddEntry(
        {.parent = org, .rdn = "CN=s", .objectClass = "inetOrgPerson", .guid = MakeGuid(0x10)});
    group_ = simhost::AddEntry(
        {.parent = org, .rdn = "CN=g", .objectClass = "groupOfNames", .guid = MakeGuid(0x20)});
    object_ = simhost::AddEntry(
        {.parent = org, .rdn = "CN=o", .objectClass = "Volume", .guid = MakeGuid(0x30)});
    noGuid_ = simhost::AddEntry({.parent = org, .rdn = "CN=n", .objectClass = "groupOfNames"});
  }
  // Verb 2's request: the count, the list, the object's GUID.
  static Bytes LevelRequest(const std::vector<simhost::Guid>& list, const simhost::Guid& object) {
    const auto count = static_cast<uint32_t>(list.size());
    Bytes out(4 + 16 * (list.size() + 1));
    std::memcpy(out.data(), &count, 4);
    for (size_t i = 0; i < list.size(); ++i) std::memcpy(&out[4 + 16 * i], list[i].data(), 16);
    std::memcpy(&out[4 + 16 * list.size()], object.data(), 16);
    return out;
  }
  int Level() const {
    // Level 0 is a real answer, so a missing reply is reported as -1 to keep the two apart.
    int level = -1;
    EXPECT_EQ(replyLength_, 4);
    if (reply_ != nullptr) std::memcpy(&level, reply_, 4);
    return level;
  }
  uint32_t subject_ = 0, group_ = 0, object_ = 0, noGuid_ = 0;
};

TEST_F(ManagementVerbs, LevelRulesInOrder) {
  const simhost::Guid s = MakeGuid(0x10), g = MakeGuid(0x20), o = MakeGuid(0x30);
  const simhost::Guid unknown = MakeGuid(0x90);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<simhost::Guid> list;
    simhost::Guid object;
    int level;
    size_t checks;  // management checks made before the level was decided
  };
  // The last number shows where the decision fell. A grant on the server settles it after one
  // check; otherwise the object is checked as well, and only then is the list searched. A failed
  // check ends the search at once with level 0, even though the object g is in the list and would
  // have given 2.
  const std::vector<Case> cases = {
      {"subject manages the server",
       [&] { simhost::GrantManagement(subject_, simhost::ServerEntry()); },
       {s, g},
       o,
       3,
       1},
      {"subject manages the object",
       [&] { simhost::GrantManagement(subject_, object_); },
       {s},
       o,
       3,
       2},
      {"an equivalence manages the object",
       [&] {
         // The grant goes to the group, but the checks below must name the subject. Level 3
         // therefore has to come from the host following the equivalence, not from g being in the
         // list.
         simhost::SetSecurityEquivalence(subject_, {subject_, group_});
         simhost::GrantManagement(group_, object_);
       },
       {s, g},
       o,
       3,
       2},
      {"object is an entry of the list", {}, {s, g}, g, 2, 2},
      {"object is the subject itself, first of the list", {}, {s, g}, s, 2, 2},
      {"list GUIDs unknown locally do not count", {}, {s, unknown, g}, g, 2, 2},
      {"none of the above", {}, {s, g}, o, 1, 2},
      {"n = 0: the one GUID is subject and object", {}, {}, s, 1, 2},
      {"n = 0, the entry manages itself",
       [&] { simhost::GrantManagement(subject_, subject_); },
       {},
       s,
       3,
       2},
      {"n = 0, the entry manages the server",
       [&] { simhost::GrantManagement(subject_, simhost::ServerEntry()); },
       {},
       s,
       3,
       1},
      {"the server check fails",
       [] { simhost::FailNext("_GlobalCheckManagement", -672); },
       {s, g},
       g,
       0,
       1},
      {"the object check fails",
       [] { simhost::FailNth("_GlobalCheckManagement", 2, -672); },
       {s, g},
       g,
       0,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simhost::Reset();
    Seed();
    // Has to run after Seed: the lambdas capture the fixture, so they read the IDs just assigned.
    // Cases without a lambda hold an empty function, which would throw if called.
    if (c.arrange) c.arrange();
    ASSERT_EQ(Send(kBroxGuidToMgtLevel, LevelRequest(c.list, c.object)), 0);
    EXPECT_EQ(Level(), c.level);
    // Every case names s as the subject: first of the list, or the one GUID
    // when n = 0.
    auto checks = simhost::CallsOf("_GlobalCheckManagement");
    ASSERT_EQ(checks.size(), c.checks);
    const uint32_t objectID = *simhost::FindEntry(c.object == s   ? "CN=s.O=org"
                                                  : c.object == g ? "CN=g.O=org"
                                                                  : "CN=o.O=org");
    // Indexed by call order: the server is asked about first, and the object only when that did
    // not decide.
    const uint32_t targets[] = {simhost::ServerEntry(), objectID};
    for (size_t i = 0; i < checks.size(); ++i) {
      EXPECT_EQ(checks[i].args[0], 0u);
      EXPECT_EQ(checks[i].args[1], targets[i]);
      EXPECT_EQ(checks[i].args[2], 8u);
      EXPECT_EQ(checks[i].args[3], subject_);
      EXPECT_EQ(checks[i].args[5], 0u);
      EXPECT_EQ(checks[i].args[6], 4u);
    }
    // The cases with a failed management check are included: they answer level 0 with status 0, so
    // nothing is counted as an error.
    EXPECT_EQ(idbroker_errs, 0);
  }
}

TEST_F(ManagementVerbs, LevelRequestFailures) {
  const Bytes s = GuidBytes(MakeGuid(0x10)), o = GuidBytes(MakeGuid(0x30));
  const Bytes one = Cat({Int32Bytes(1), s, o});
  // The sizes must be computed without 32-bit wrapping. For a count of 0x10000000, 4 + 16 *
  // 0x10000001 is 0x100000014, whose low 32 bits are 20, exactly the payload sent here. For
  // 0xFFFFFFFF, adding one for the object wraps to 0, and a size of 4 would seem to be covered as
  // well. Both must be refused before any GUID is read through the count.
  RunFailures(
      2,
      {
          {"empty", {}, {}, -641, {}, 1},
          {"count cut short", Bytes{1, 0, 0}, {}, -641, {}, 1},
          {"one byte short of the object", Bytes(one.begin(), one.end() - 1), {}, -641, {}, 1},
          {"count 0 without the object", Int32Bytes(0), {}, -641, {}, 1},
          {"count 0xFFFFFFFF", Cat({Int32Bytes(-1), s}), {}, -641, {}, 1},
          {"count whose 32-bit size wraps to 20",
           Cat({Int32Bytes(0x10000000), s}),
           {},
           -641,
           {},
           1},
          {"subject unknown", Cat({Int32Bytes(1), GuidBytes(MakeGuid(0x90)), o}), {}, -601, {}, 1},
          {"object unknown", Cat({Int32Bytes(1), s, GuidBytes(MakeGuid(0x90))}), {}, -601, {}, 1},
      });
  EXPECT_EQ(simhost::CountCalls("AddIDToList"), 0u) << "no list is built for a refused request";
}

TEST_F(ManagementVerbs, LevelRequestReadsOnlyWhatTheCountCovers) {
  // Two GUIDs listed, the object, and trailing bytes that are ignored.
  Bytes request = Cat(
      {LevelRequest({MakeGuid(0x10), MakeGuid(0x20)}, MakeGuid(0x20)), GuidBytes(MakeGuid(0x30))});
  // The count of 2 covers 4 + 48 = 52 bytes, and the 16 after that are not an error. Had the
  // trailing GUID been taken as the object, the level would be 1, since that entry is not in the
  // list.
  ASSERT_EQ(Send(kBroxGuidToMgtLevel, request), 0);
  EXPECT_EQ(Level(), 2);
  auto maps = simhost::CallsOf("MapGUIDToObjectID");
  ASSERT_EQ(maps.size(), 4u) << "subject, object, then each of the two listed";
  auto lists = simhost::CallsOf("AddIDToList");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].args[0], subject_);
  EXPECT_EQ(lists[1].args[0], group_);
}

// The subject (the list's first GUID) is mapped before the object, and when both are unknown the
// subject's failure is the answer: the object is not mapped at all.
TEST_F(ManagementVerbs, LevelMapsTheSubjectBeforeTheObject) {
  ASSERT_EQ(
      Send(kBroxGuidToMgtLevel, LevelRequest({MakeGuid(0x10), MakeGuid(0x20)}, MakeGuid(0x30))), 0);
  auto maps = simhost::CallsOf("MapGUIDToObjectID");
  ASSERT_EQ(maps.size(), 4u);
  // The recorded arguments are addresses inside the request. The object follows two listed GUIDs,
  // so it lies 2 * 16 = 32 bytes after the subject.
  EXPECT_EQ(maps[1].args[0] - maps[0].args[0], 32u) << "the subject, then the object";
  EXPECT_EQ(maps[2].args[0], maps[0].args[0]) << "then the list from its first GUID";

  // Clears the four calls recorded above, so that the count of 1 below belongs to the second
  // request alone.
  simhost::ClearJournal();
  // Were the object mapped too, its failure would be -699.
  simhost::FailNth("MapGUIDToObjectID", 2, -699);
  EXPECT_EQ(Send(kBroxGuidToMgtLevel, LevelRequest({MakeGuid(0x90)}, MakeGuid(0x91))),
            ERR_ENTRY_NOT_FOUND);
  EXPECT_EQ(simhost::CountCalls("MapGUIDToObjectID"), 1u);
  EXPECT_EQ(reply_, nullptr);
}

// A host exception after the first append passes through to the caller and
// the list built so far is freed (LeakSanitizer reports it otherwise; the
// sweeps count the host's blocks in every build).
TEST_F(ManagementVerbs, HostExceptionAfterAnAppendFreesTheList) {
  const Bytes request = LevelRequest({MakeGuid(0x10), MakeGuid(0x20)}, MakeGuid(0x30));
  // Each call number is chosen so that at least one append has already happened. The mappings run
  // subject, object, first listed, second listed, so the fourth one fails with one ID in the list.
  // The management check comes after the whole list is built.
  const struct {
    const char* function;
    int call;
  } cases[] = {{"MapGUIDToObjectID", 4}, {"AddIDToList", 2}, {"_GlobalCheckManagement", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    simhost::ThrowNth(c.function, c.call);
    EXPECT_THROW(Send(kBroxGuidToMgtLevel, request), simhost::HostException);
    simhost::ClearFaults();
    EXPECT_GE(simhost::CountCalls("AddIDToList"), 1u) << "the list was begun";
    ExpectBalanced();
    // Without this, an append from an earlier case would satisfy the check that the list was
    // begun.
    simhost::ClearJournal();
  }
}

TEST(ManagementLevelCount, IsTakenAsASigned32BitNumber) {
  simhost::Reset();
  const uint32_t a = simhost::AddEntry({.rdn = "CN=a"}), b = simhost::AddEntry({.rdn = "CN=b"});
  uint32_t ids[] = {a, b};
  struct Case {
    unsigned long count;
    int level;
  };
  // No grants exist, so only the list can raise the level above 1. A count of 1 covers a alone and
  // misses b. 0x100000002 is cut to its low 32 bits, 2, and finds b. 0xFFFFFFFF becomes -1, so no
  // entry is looked at and the level stays 1.
  for (const Case& c :
       {Case{2, 2}, Case{1, 1}, Case{0, 1}, Case{0x100000002ul, 2}, Case{0xFFFFFFFFul, 1}}) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(ManagementLevel(a, b, c.count, ids), c.level);
  }
}

class SecurityEquivalence : public ManagementVerbs {
 protected:
  // A user whose vector holds itself, a group, and an entry without a GUID.
  void SetUp() override {
    ManagementVerbs::SetUp();
    user_ = simhost::AddEntry({.parent = simhost::OrganisationEntry(),
                               .rdn = "CN=u1",
                               .objectClass = "inetOrgPerson",
                               .guid = MakeGuid(0x50)});
    // The entry without a GUID sits in the middle, so leaving it out must neither end the walk nor
    // leave a gap in the reply.
    simhost::SetSecurityEquivalence(user_, {user_, noGuid_, group_});
  }
  static Bytes Request(const std::u16string& name) { return UnicodeField(name); }
  uint32_t user_ = 0;
};

TEST_F(SecurityEquivalence, VectorLeavesOutEntriesWithoutAGuid) {
  ASSERT_EQ(Send(kBroxDNToSEV, Cat({Request(u"CN=u1.O=org"), Bytes{1, 2, 3}})), 0);
  // Flag and count take 4 bytes each and two GUIDs take 32, giving 40. The count is that of the
  // GUIDs written, 2, not of the vector's three entries. The three bytes after the name in the
  // request are ignored.
  EXPECT_EQ(replyLength_, 40);
  EXPECT_EQ(Reply(), Cat({Int32Bytes(0), Int32Bytes(2), GuidBytes(MakeGuid(0x50)),
                          GuidBytes(MakeGuid(0x20))}));
  // Element 0 is the dispatcher's own request line, so the verb's lines start at 1.
  EXPECT_EQ(Logged()[1], Debug("inDN: CN=u1.O=org, ZarvMapDNToSEV"));
  auto get = simhost::CallsOf("WGetDN");
  ASSERT_EQ(get.size(), 1u);
  EXPECT_EQ(get[0].args[0], 1u);
  auto check = simhost::CallsOf("_GlobalCheckManagement");
  ASSERT_EQ(check.size(), 1u);
  EXPECT_EQ(check[0].args[1], simhost::ServerEntry());
  EXPECT_EQ(check[0].args[3], user_);
  EXPECT_EQ(simhost::CountCalls("BeginNameBaseLock"), 3u) << "one read lock per vector entry";
}

// The vector is asked for the string form the host wrote, not for the standardized name that
// went into the conversion buffer.
TEST_F(SecurityEquivalence, VectorIsAskedForTheNameTheStringFormWrote) {
  ASSERT_EQ(Send(kBroxDNToSEV, Request(u"CN=u1.O=org")), 0);
  auto put = simhost::CallsOf("WPutString"), read = simhost::CallsOf("WGetDNString");
  auto vector = simhost::CallsOf("GlobalGetTemporarySEV");
  ASSERT_EQ(put.size(), 1u);
  ASSERT_EQ(read.size(), 1u);
  ASSERT_EQ(vector.size(), 1u);
  // Both arguments are buffer addresses, so this compares which buffer was passed on and not the
  // text in it.
  EXPECT_EQ(vector[0].args[0], read[0].args[3]) << "the buffer WGetDNString wrote";
  EXPECT_NE(vector[0].args[0], put[0].args[2]) << "not the standardized name";
}

// The flag is the word the host's check stored, passed on as it is.
TEST_F(SecurityEquivalence, FlagSaysWhetherTheUserManagesTheServer) {
  struct Case {
    const char* name;
    bool grant;
    int word;  // what the host stores for a grant
    int flag;
  };
  // The host is not reset between cases, so a grant stays in force once made; the case without one
  // has to come first. The words 7 and -2 would show any folding of the flag to 0 or 1.
  const Case cases[] = {
      {"not granted", false, 1, 0},
      {"granted", true, 1, 1},
      {"granted, the host's word 7", true, 7, 7},
      {"granted, the host's word -2", true, -2, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simhost::SetGrantedWord(c.word);
    if (c.grant) simhost::GrantManagement(user_, simhost::ServerEntry());
    ASSERT_EQ(Send(kBroxDNToSEV, Request(u"cn=u1,o=org")), 0);
    const Bytes reply = Reply();
    ASSERT_EQ(reply.size(), 40u);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), Int32Bytes(c.flag));
  }
}

TEST_F(SecurityEquivalence, EmptyVectorAnswersEightBytes) {
  simhost::SetSecurityEquivalence(user_, {});
  ASSERT_EQ(Send(kBroxDNToSEV, Request(u"CN=u1.O=org")), 0);
  // A user without equivalences is a success: the flag and a count of 0, with no GUIDs after them.
  EXPECT_EQ(Reply(), Cat({Int32Bytes(0), Int32Bytes(0)}));
}

TEST_F(SecurityEquivalence, Failures) {
  const Bytes u1 = Request(u"CN=u1.O=org");
  // Expected only from the point where the wire form has been written: the cases that fail at
  // WPutString or earlier log no name, while a failing WGetDNString and the steps after it do.
  const zarvtest::LogLines inDN = {Debug("inDN: CN=u1.O=org, ZarvMapDNToSEV")};
  RunFailures(
      3,
      {
          {"empty", {}, {}, -641, {}, 1},
          {"count cut short", Bytes{6, 0}, {}, -641, {}, 1},
          {"odd count", Cat({Int32Bytes(3), Bytes{'a', 0, 0}}), {}, -641, {}, 1},
          {"unknown single component resolves nowhere, not to the root",
           Request(u"nobody"),
           {},
           -601,
           {},
           1},
          {"name does not resolve", Request(u"CN=x.O=org"), {}, -601, {}, 1},
          {"name does not parse", Request(u"CN=u1..O=org"), {}, -610, {}, 1},
          {"wire form not written", u1, [] { simhost::FailNext("WPutString", -649); }, -649, {}, 1},
          {"string form not read", u1, [] { simhost::FailNext("WGetDNString", -601); }, -601, inDN,
           1},
          {"vector not built", u1, [] { simhost::FailNext("GlobalGetTemporarySEV", -699); }, -699,
           inDN, 1},
          {"management check fails", u1, [] { simhost::FailNext("_GlobalCheckManagement", -672); },
           -672, inDN, 1},
      });
}

TEST_F(SecurityEquivalence, LocalFormOfTheNameMissingWritesUnknownDN) {
  simhost::FailAlways("UniToLocal", -622);
  // The local form is used only for the log line, so failing to make it changes the text but not
  // the status.
  ASSERT_EQ(Send(kBroxDNToSEV, Request(u"CN=u1.O=org")), 0);
  EXPECT_EQ(Logged()[1], Debug("inDN: unknown DN, ZarvMapDNToSEV"));
}

}  // namespace
