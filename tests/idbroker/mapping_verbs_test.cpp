// Verbs 0, 1, 4, 5 and 6 through the dispatcher: request and reply layouts,
// failure tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "support/broker.h"
#include "zarvns.h"

namespace {

using simhost::MakeGuid;
using zarvtest::Bytes;
using zarvtest::Cat;
using zarvtest::Debug;
using zarvtest::Error;
using zarvtest::GuidBytes;
using zarvtest::Int32Bytes;
using zarvtest::UnicodeBytes;
using zarvtest::UnicodeField;

// Sends requests for verbs 0, 1, 4, 5 and 6 and checks the reply bytes, the statuses, the log
// lines and the host calls behind them. Apart from verb 6, which answers the tree's name, the
// verbs turn a GUID, a UID or a name into a local entry ID and then read the wanted form from that
// entry. MappingVerbs seeds entries that lack one form or the other, so both steps can fail. Hex
// gives an entry ID the form it has in verb 5's lines, and the tables pair each failure with its
// lines and its error count.
std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", v);
  return text;
}

// The GUID reply: a 32-bit count of 16, then the GUID.
Bytes GuidReply(const simhost::Guid& g) {
  return Cat({Int32Bytes(16), GuidBytes(g)});
}

class MappingVerbs : public zarvtest::BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    u1_ = simhost::AddEntry({.parent = simhost::OrganisationEntry(),
                             .rdn = "CN=u1",
                             .objectClass = "inetOrgPerson",
                             .guid = MakeGuid(1),
                             .uid = 500});
    // Has a GUID but no UID: verb 5 finds the entry, reads a UID of 0 and must refuse it.
    noUid_ = simhost::AddEntry({.parent = simhost::OrganisationEntry(),
                                .rdn = "CN=u2",
                                .objectClass = "inetOrgPerson",
                                .guid = MakeGuid(0x20)});
    // The opposite gap, a UID but no GUID: verb 4 maps the UID to this entry and then fails on the
    // missing attribute.
    bare_ =
        simhost::AddEntry({.parent = simhost::OrganisationEntry(), .rdn = "CN=bare", .uid = 600});
    // The root carries a GUID, so that a name wrongly resolved to the root
    // would show.
    simhost::AddValue(simhost::RootEntry(), "GUID", 9, GuidBytes(MakeGuid(0x70)));
  }
  uint32_t u1_ = 0, noUid_ = 0, bare_ = 0;
};

TEST_F(MappingVerbs, TheRoadOfOneRequestGuidToUid) {
  // Built by hand and passed straight to the handler because the test needs the message's address,
  // to show that the GUID is read where it lies, 12 bytes in. The size is 12 + 16 = 28.
  zarvtest::Message m(kBroxGuidToUID);
  simhost::Guid g = MakeGuid(1);
  m.Raw(g.data(), g.size()).Seal();
  ASSERT_EQ(m.size(), 28);
  EXPECT_EQ(zarv_idbroker_handler(m.size(), m.data(), &replyLength_, &reply_), 0);
  ASSERT_EQ(replyLength_, 4);
  EXPECT_EQ(Reply(), Int32Bytes(500));
  EXPECT_EQ(simhost::ThreadScopeDepth(), 0) << "scope ended";
  auto end = simhost::CallsOf("DSAClientEnd");
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(end[0].args[0], 0u);
  auto toId = simhost::CallsOf("MapGUIDToObjectID");
  ASSERT_EQ(toId.size(), 1u);
  EXPECT_EQ(toId[0].args[0], reinterpret_cast<uintptr_t>(m.data() + 12)) << "GUID read in place";
  auto toUid = simhost::CallsOf("MapLocalIDToUID");
  ASSERT_EQ(toUid.size(), 1u);
  EXPECT_EQ(toUid[0].args[0], u1_);
  EXPECT_EQ(idbroker_errs, 0);
}

TEST_F(MappingVerbs, GuidToUidFailures) {
  const Bytes g1 = GuidBytes(MakeGuid(1));
  const std::string who = "ZarvMapGUIDToUID: ";
  // The last number of each row is the expected error count. A payload that is not exactly 16
  // bytes is counted once, by the dispatcher. Failures after that check are counted twice, since
  // this verb also counts them and writes its own line.
  RunFailures(kBroxGuidToUID,
              {
                  {"15 bytes", Bytes(g1.begin(), g1.end() - 1), {}, -641, {}, 1},
                  {"17 bytes", Cat({g1, Bytes{0}}), {}, -641, {}, 1},
                  {"empty", {}, {}, -641, {}, 1},
                  {"unknown GUID",
                   GuidBytes(MakeGuid(0x40)),
                   {},
                   -601,
                   {Error(who + "cannot map GUID to objectID")},
                   2},
                  {"no UID in the local map",
                   g1,
                   [] { simhost::FailNext("MapLocalIDToUID", -699); },
                   -699,
                   {Error(who + "no UID for this object (" + Hex(u1_) + ") in local cache")},
                   2},
                  {"UID 0",
                   GuidBytes(MakeGuid(0x20)),
                   {},
                   -601,
                   {Error(who + "UID for this object (" + Hex(noUid_) + ") is 0, returning -601")},
                   2},
              });
}

// The entry ID in verb 5's lines is hexadecimal: shown with an ID whose forms differ, in the
// line of an object without a UID in the local map and in that of an object whose UID is 0.
TEST_F(MappingVerbs, GuidToUidLinesShowTheEntryIdInHex) {
  uint32_t id = 0;
  // Adds entries until an ID of at least 26 has been handed out, because IDs below 10 look the
  // same in both bases; 26, for instance, is 1a in hexadecimal. The assertion further down stops
  // the test if the forms still agree.
  for (int i = 0; id < 26; ++i)
    id = simhost::AddEntry(
        {.parent = simhost::OrganisationEntry(), .rdn = "CN=filler" + std::to_string(i)});
  const uint32_t late = simhost::AddEntry(
      {.parent = simhost::OrganisationEntry(), .rdn = "CN=late", .guid = MakeGuid(0x50)});
  ASSERT_NE(Hex(late), std::to_string(late));
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int status;
    std::string line;
  };
  // The first case needs a fault to make the local map fail. The second needs none, because the
  // entry was added without a UID and reads as 0.
  const Case cases[] = {
      {"no UID in the local map", [] { simhost::FailNext("MapLocalIDToUID", -699); }, -699,
       "ZarvMapGUIDToUID: no UID for this object (" + Hex(late) + ") in local cache"},
      {"UID 0", [] {}, -601,
       "ZarvMapGUIDToUID: UID for this object (" + Hex(late) + ") is 0, returning -601"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(Send(kBroxGuidToUID, GuidBytes(MakeGuid(0x50))), c.status);
    // The dispatcher's request line, the verb's own line and the dispatcher's failure line, in
    // that order; the verb's is therefore element 1.
    ASSERT_EQ(Logged().size(), 3u);
    EXPECT_EQ(Logged()[1], Error(c.line));
  }
}

TEST_F(MappingVerbs, GuidToUidLinesAreGatedButCountingIsNot) {
  log_idbroker_flag = 0;
  EXPECT_EQ(Send(kBroxGuidToUID, GuidBytes(MakeGuid(0x20))), -601);
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(idbroker_errs, 2) << "the verb's count and the dispatcher's";
}

TEST_F(MappingVerbs, GuidToNameAnswersBuildDistNamesFormUnderTheReadLock) {
  ASSERT_EQ(Send(kBroxGuidToDN, GuidBytes(MakeGuid(1))), 0);
  EXPECT_EQ(Reply(), UnicodeBytes(".CN=u1.O=org.T1."));
  // The name has 16 characters; with the closing zero that makes 17 units of two bytes, 34 in all.
  // Unlike the GUID reply, no count precedes the text.
  EXPECT_EQ(replyLength_, 34);
  std::vector<std::string> order;
  for (const simhost::Call& c : simhost::Journal())
    if (c.function == "BeginNameBaseLock" || c.function == "BuildDistName" ||
        c.function == "EndNameBaseLock")
      order.push_back(c.function);
  // The name has to be built while the read lock is held, so the release must come last.
  EXPECT_EQ(order,
            (std::vector<std::string>{"BeginNameBaseLock", "BuildDistName", "EndNameBaseLock"}));
  auto lock = simhost::CallsOf("BeginNameBaseLock");
  EXPECT_EQ(lock[0].args, (std::vector<uint64_t>{2, 0, 0, 2})) << "read mode";
  auto build = simhost::CallsOf("BuildDistName");
  EXPECT_EQ(build[0].args[0], u1_);
  EXPECT_EQ(build[0].args[1], 514u);
}

// A read lock the host refused is not released; the verb goes on without it.
TEST_F(MappingVerbs, GuidToNameWithTheReadLockRefusedReleasesNone) {
  simhost::FailNext("BeginNameBaseLock", -699);
  ASSERT_EQ(Send(kBroxGuidToDN, GuidBytes(MakeGuid(1))), 0);
  EXPECT_EQ(Reply(), UnicodeBytes(".CN=u1.O=org.T1."));
  EXPECT_EQ(simhost::CountCalls("EndNameBaseLock"), 0u);
  EXPECT_TRUE(simhost::UnpairedReleases().empty());
}

TEST_F(MappingVerbs, GuidToNameFailures) {
  const Bytes g1 = GuidBytes(MakeGuid(1));
  // Verb 0 checks the GUID's length just as verb 5 does, but it writes no line and counts nothing
  // itself: even an unknown GUID is counted once, by the dispatcher.
  RunFailures(
      0, {
             {"15 bytes", Bytes(g1.begin(), g1.end() - 1), {}, -641, {}, 1},
             {"17 bytes", Cat({g1, Bytes{0}}), {}, -641, {}, 1},
             {"empty", {}, {}, -641, {}, 1},
             {"unknown GUID", GuidBytes(MakeGuid(0x40)), {}, -601, {}, 1},
             {"name not built", g1, [] { simhost::FailNext("BuildDistName", -649); }, -649, {}, 1},
         });
}

TEST_F(MappingVerbs, NameToGuidResolvesEveryNameForm) {
  struct Case {
    const char* name;
    std::string requested;
    simhost::Guid guid;
  };
  // A name with one component resolves to the root only when it is the tree's own name, with or
  // without its type. The root strings are matched without regard to case. Seed 0x70 is the GUID
  // given to the root in SetUp.
  const Case cases[] = {
      {"two components, dotted", "CN=u1.O=org", MakeGuid(1)},
      {"two components, comma form", "cn=u1,o=org", MakeGuid(1)},
      {"typeless components", "u2.org", MakeGuid(0x20)},
      {"root string as written", ".[Root]", MakeGuid(0x70)},
      {"root string upper case", ".[ROOT]", MakeGuid(0x70)},
      {"root string lower case", ".[root]", MakeGuid(0x70)},
      {"single component naming the tree", "T1", MakeGuid(0x70)},
      {"typed single component naming the tree", "T=t1", MakeGuid(0x70)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The payload is a 32-bit flag, the counted name and two stray bytes, which must be ignored.
    ASSERT_EQ(Send(kBroxDNToGuid,
                   Cat({Int32Bytes(0), UnicodeField(simhost::U(c.requested)), Bytes{9, 9}})),
              0);
    EXPECT_EQ(replyLength_, 20);
    EXPECT_EQ(Reply(), GuidReply(c.guid));
    EXPECT_EQ(Logged()[1], Debug("inDN: " + c.requested + ", ZarvMapDNToGUID"));
  }
}

TEST_F(MappingVerbs, NameToGuidPassesTheResolutionFlagAsOneOrZero) {
  for (auto [flag, expected] : {std::pair{7, 1u}, {0, 0u}, {-1, 1u}}) {
    SCOPED_TRACE(flag);
    // The journal would otherwise still hold the previous round's call, and the expected size of 1
    // would fail from the second flag on.
    simhost::ClearJournal();
    ASSERT_EQ(Send(kBroxDNToGuid, Cat({Int32Bytes(flag), UnicodeField(u"CN=u1.O=org")})), 0);
    auto get = simhost::CallsOf("WGetDN");
    ASSERT_EQ(get.size(), 1u);
    EXPECT_EQ(get[0].args[0], expected);
  }
}

TEST_F(MappingVerbs, NameToGuidFailures) {
  const Bytes flag = Int32Bytes(1);
  const Bytes u1 = Cat({flag, UnicodeField(u"CN=u1.O=org")});
  const std::string who = ", ZarvMapDNToGUID";
  // All three announced bytes are present, so only the odd count is at fault: names are made of
  // two-byte units.
  Bytes oddCount = Cat({flag, Int32Bytes(3), Bytes{'a', 0, 0}});
  // Here the count is even and covered by the payload, but its single unit is the letter and not a
  // closing zero.
  Bytes noTerminator = Cat({flag, Int32Bytes(2), Bytes{'a', 0}});
  Bytes countBeyondPayload = Cat({flag, Int32Bytes(40), Bytes{0, 0}});
  // Names whose local form, 513 bytes and 514, is one byte short of the 514-byte conversion
  // buffer and one byte over it (its terminator counted); neither has a standardized form.
  const std::u16string fits = u"CN=" + std::u16string(504, u'x') + u".O=org";
  const std::u16string over = fits + u"g";
  // The lines show how far a request got. A malformed payload is refused before the name is
  // logged. A name that cannot be parsed or written in wire form gives both lines, with standardDN
  // empty when there is no standardized form. A failed resolution gives only inDN. The two long
  // names fail alike with -649 and differ only in whether the requested name could be converted
  // for the log.
  RunFailures(kBroxDNToGuid,
              {
                  {"empty", {}, {}, -641, {}, 1},
                  {"flag cut short", Bytes{1, 0, 0}, {}, -641, {}, 1},
                  {"no name after the flag", flag, {}, -641, {}, 1},
                  {"odd byte count", oddCount, {}, -641, {}, 1},
                  {"last unit not zero", noTerminator, {}, -641, {}, 1},
                  {"count beyond the payload", countBeyondPayload, {}, -641, {}, 1},
                  {"unknown single component resolves nowhere, not to the root",
                   Cat({flag, UnicodeField(u"nobody")}),
                   {},
                   -601,
                   {Debug("inDN: nobody" + who)},
                   1},
                  {"unknown two components",
                   Cat({flag, UnicodeField(u"CN=x.O=org")}),
                   {},
                   -601,
                   {Debug("inDN: CN=x.O=org" + who)},
                   1},
                  {"name does not parse",
                   Cat({flag, UnicodeField(u"CN=u1..O=org")}),
                   {},
                   -610,
                   {Debug("inDN: CN=u1..O=org" + who), Debug("standardDN: " + who)},
                   1},
                  {"wire form not written",
                   u1,
                   [] { simhost::FailNext("WPutString", -649); },
                   -649,
                   {Debug("inDN: CN=u1.O=org" + who), Debug("standardDN: CN=u1.O=org" + who)},
                   1},
                  {"no local form of either name",
                   u1,
                   [] {
                     // UniToLocal has to fail for both names, hence the lasting fault. ParseDN
                     // must fail as well, because the standardDN line appears only when the name
                     // does not get as far as resolution.
                     simhost::FailAlways("UniToLocal", -622);
                     simhost::FailNext("ParseDN", -610);
                   },
                   -610,
                   {Debug("inDN: unknown DN" + who), Debug("standardDN: unknown DN" + who)},
                   1},
                  {"longest name whose local form fits",
                   Cat({flag, UnicodeField(fits)}),
                   {},
                   -649,
                   {Debug("inDN: " + simhost::Utf8(fits) + who), Debug("standardDN: " + who)},
                   1},
                  {"name whose local form does not fit",
                   Cat({flag, UnicodeField(over)}),
                   {},
                   -649,
                   {Debug("inDN: unknown DN" + who), Debug("standardDN: " + who)},
                   1},
                  {"resolution fails",
                   u1,
                   [] { simhost::FailNext("WGetDN", -663); },
                   -663,
                   {Debug("inDN: CN=u1.O=org" + who)},
                   1},
              });
}

// Verb 1's inDN and standardDN lines are written only while the switch is on; the statuses and
// the count are the same either way.
TEST_F(MappingVerbs, NameToGuidLinesAreGated) {
  const std::string who = ", ZarvMapDNToGUID";
  struct Case {
    const char* name;
    std::u16string requested;
    const char* fail;  // a host function made to fail once, or null
    int status;
    std::vector<std::string> lines;  // the verb's lines with the switch on
  };
  const Case cases[] = {
      {"name does not parse",
       u"CN=u1..O=org",
       nullptr,
       -610,
       {"inDN: CN=u1..O=org" + who, "standardDN: " + who}},
      {"wire form not written",
       u"CN=u1.O=org",
       "WPutString",
       -649,
       {"inDN: CN=u1.O=org" + who, "standardDN: CN=u1.O=org" + who}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int flag : {1, 0}) {
      SCOPED_TRACE(flag);
      log_idbroker_flag = flag;
      // Each case runs twice, with the lines on and then off, so the counter is set back before
      // each run and must reach 1 both times.
      idbroker_errs = 0;
      // Armed inside the inner loop because the fault lasts for one call only; armed once outside,
      // it would be spent by the first run.
      if (c.fail != nullptr) simhost::FailNext(c.fail, c.status);
      EXPECT_EQ(Send(kBroxDNToGuid, Cat({Int32Bytes(0), UnicodeField(c.requested)})), c.status);
      std::vector<std::string> lines = Lines();
      if (flag != 0) {
        // Must be an assertion that stops the test: the next line strips the dispatcher's first
        // and last lines and would build an invalid range from an empty list.
        ASSERT_EQ(lines.size(), c.lines.size() + 2) << "the dispatcher's two and the verb's";
        lines = std::vector<std::string>(lines.begin() + 1, lines.end() - 1);
        EXPECT_EQ(lines, c.lines);
      } else {
        EXPECT_TRUE(lines.empty());
      }
      EXPECT_EQ(idbroker_errs, 1);
    }
  }
}

TEST_F(MappingVerbs, NameToGuidNameTooLongForTheDnBufferFails) {
  // 300 units in two components: the partial dotted form does not fit 514
  // bytes.
  std::u16string name = u"CN=" + std::u16string(290, u'x') + u".O=org";
  // The name is 3 + 290 + 6 = 299 characters, or 300 units and 600 bytes with its closing zero,
  // which is more than the buffer's 514. It has to be refused before WPutString is asked to write
  // anything.
  EXPECT_EQ(Send(kBroxDNToGuid, Cat({Int32Bytes(0), UnicodeField(name)})), -649);
  EXPECT_EQ(reply_, nullptr);
  EXPECT_EQ(simhost::CountCalls("WPutString"), 0u);
}

TEST_F(MappingVerbs, UidToGuidReadsTheFirstFourBytes) {
  ASSERT_EQ(Send(kBroxUIDToGuid, Int32Bytes(500)), 0);
  EXPECT_EQ(Reply(), GuidReply(MakeGuid(1)));
  // Nine bytes are accepted here, whereas verbs 0 and 5 insist on an exact length. The journal
  // check below shows that the longer payload still gives 500.
  ASSERT_EQ(Send(kBroxUIDToGuid, Cat({Int32Bytes(500), Bytes{1, 2, 3, 4, 5}})), 0)
      << "extra bytes ignored";
  EXPECT_EQ(Reply(), GuidReply(MakeGuid(1)));
  auto map = simhost::CallsOf("MapUIDToLocalID");
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[1].args[0], 500u);
}

TEST_F(MappingVerbs, UidToGuidFailures) {
  // The three bytes are the start of 500, which is 0x1F4 and stored as F4 01 00 00. A reader that
  // filled in the missing zero would find the user, so the refusal has to come from the length.
  // UID 600 belongs to the entry without a GUID. A UID mapped to the server's own entry is
  // answered as not found, although the host's mapping itself succeeds.
  RunFailures(kBroxUIDToGuid,
              {
                  {"empty", {}, {}, -641, {}, 1},
                  {"three bytes", Bytes{0xF4, 1, 0}, {}, -641, {}, 1},
                  {"UID not mapped", Int32Bytes(777), {}, -601, {}, 1},
                  {"host failure",
                   Int32Bytes(500),
                   [] { simhost::FailNext("MapUIDToLocalID", -699); },
                   -699,
                   {},
                   1},
                  {"entry has no GUID", Int32Bytes(600), {}, ERR_NO_SUCH_ATTRIBUTE, {}, 1},
                  {"UID mapped to the server's entry",
                   Int32Bytes(900),
                   [] { simhost::MapUidTo(900, simhost::ServerEntry()); },
                   -601,
                   {},
                   1},
              });
}

TEST_F(MappingVerbs, LocalTreeIgnoresItsPayload) {
  for (const Bytes& payload : {Bytes{}, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 7, 7, 7}}) {
    ASSERT_EQ(Send(kBroxLocalTree, payload), 0);
    // Two characters and the closing zero, two bytes each, make 6. The second payload would be
    // nonsense to a verb that read it, and the reply must still be the same.
    EXPECT_EQ(replyLength_, 6);
    EXPECT_EQ(Reply(), UnicodeBytes("T1"));
  }
  // Changed between requests to show that the name is read anew each time. A name kept from the
  // first request would still answer T1 here, and the count below would fall short of the three
  // requests sent.
  simhost::SetTreeName("ACME-TREE");
  ASSERT_EQ(Send(kBroxLocalTree, {}), 0);
  EXPECT_EQ(Reply(), UnicodeBytes("ACME-TREE"));
  EXPECT_EQ(simhost::CountCalls("AgentTree"), 3u) << "one read of the tree name per request";
}

}  // namespace
