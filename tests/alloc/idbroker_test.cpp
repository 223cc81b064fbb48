// Heap use of the identity broker: the codec's readers and writers allocate nothing, and the
// dispatcher allocates nothing of its own on any path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "alloc/alloc_counter.h"
#include "host/host.h"
#include "idbroker/dispatcher.h"
#include "support/fixture.h"
#include "zarvns.h"

namespace {

using zarvtest::Message;

// Runs f while counting the calling thread's allocations.
template <typename F>
zarvalloc::Count Counted(F&& f) {
  // This is a non-fatal check because gtest's ASSERT macros return without a value, which a
  // function returning Count cannot do. After a failed Start, f still runs and the test is already
  // marked failed.
  EXPECT_TRUE(zarvalloc::Start()) << "the libraries' code was not found";
  // Whatever f allocates between Start and Stop is counted, so callers build their messages before
  // the call and check results after it.
  f();
  return zarvalloc::Stop();
}

// Each codec call runs alone between Start and Stop, on good input and on refused input, so an
// allocation on an error path shows as clearly as one on success.
TEST(CodecHeap, NoReadOrWriteAllocates) {
  // One message holding an Int32, a Data field of 3 bytes and the string "ab".
  char msg[64] = {};
  // The writers advance w past what they wrote. The Int32 takes bytes 0 to 3 and the Data field 4
  // + 3 bytes from offset 4, so the string starts at offset 11.
  char* w = msg;
  const unicode ab[] = {'a', 'b', 0};
  ASSERT_EQ(PutInt32(&w, msg + sizeof msg, 7), 0);
  ASSERT_EQ(PutData(&w, msg + sizeof msg, 3, "xyz"), 0);
  ASSERT_EQ(PutUnicodeString(&w, msg + sizeof msg, ab), 0);
  char* end = w;
  // The count is in bytes, low byte first: 3 bytes cannot be a whole number of two-byte units.
  char odd[] = {3, 0, 0, 0, 'a', 0, 0};        // odd count
  // The count of 4 covers exactly 'a' and 'b', which leaves no room for the terminator that the
  // count has to include.
  char open[] = {4, 0, 0, 0, 'a', 0, 'b', 0};  // last unit not zero

  struct Case {
    const char* name;
    int expected;
    // A plain function pointer is enough because the lambdas capture nothing. The pointers are
    // passed by value, so each case moves its own cursor and the shared message can be read again.
    int (*run)(char* msg, char* end, char* odd, char* open);
  };
  const Case cases[] = {
      {"GetInt32", 0,
       [](char* m, char* e, char*, char*) {
         int32_t v;
         return GetInt32(&m, e, &v);
       }},
      {"GetInt32 short", -641,
       [](char* m, char*, char*, char*) {
         int32_t v;
         // Three bytes remain where an Int32 needs four.
         return GetInt32(&m, m + 3, &v);
       }},
      {"GetData", 0,
       [](char* m, char* e, char*, char*) {
         uint64_t n;
         void* p;
         m += 4;
         return GetData(&m, e, &n, &p);
       }},
      {"GetData beyond the end", -641,
       [](char* m, char*, char*, char*) {
         uint64_t n;
         void* p;
         m += 4;
         // From offset 4, six bytes hold the 4-byte count and only two of the three data bytes it
         // announces.
         return GetData(&m, m + 6, &n, &p);
       }},
      {"GetUnicodeString", 0,
       [](char* m, char* e, char*, char*) {
         unicode* s;
         m += 11;
         return GetUnicodeString(&m, e, &s);
       }},
      {"GetUnicodeString odd", -641,
       [](char*, char*, char* o, char*) {
         unicode* s;
         return GetUnicodeString(&o, o + 7, &s);
       }},
      {"GetUnicodeString unterminated", -641,
       [](char*, char*, char*, char* u) {
         unicode* s;
         return GetUnicodeString(&u, u + 8, &s);
       }},
      {"GetUnicodeString beyond the end", -641,
       [](char* m, char* e, char*, char*) {
         unicode* s;
         m += 11;
         // Ending one byte early cuts the string's terminator in half, so the count reaches past
         // the end.
         return GetUnicodeString(&m, e - 1, &s);
       }},
      {"PutInt32", 0,
       [](char*, char*, char*, char*) {
         char b[4];
         char* c = b;
         return PutInt32(&c, b + 4, 1);
       }},
      {"PutData", 0,
       [](char*, char*, char*, char*) {
         char b[8];
         char* c = b;
         // The 4-byte count and four data bytes fill the 8-byte buffer exactly, so an exact fit
         // has to be accepted.
         return PutData(&c, b + 8, 4, "four");
       }},
      {"PutUnicodeString", 0,
       [](char*, char*, char*, char*) {
         char b[16];
         char* c = b;
         const unicode s[] = {'h', 'i', 0};
         return PutUnicodeString(&c, b + 16, s);
       }},
      {"PutUnicodeString too long", -649,
       [](char*, char*, char*, char*) {
         char b[8];
         char* c = b;
         const unicode s[] = {'h', 'e', 'l', 'l', 'o', 0};
         // Six units with the terminator make 12 bytes, 16 with the count, against a buffer of 8.
         return PutUnicodeString(&c, b + 8, s);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No case expects 1, so a call that never stored its status would fail the check below.
    int status = 1;
    zarvalloc::Count n = Counted([&] { status = c.run(msg, end, odd, open); });
    EXPECT_EQ(status, c.expected);
    // The total is checked, not only the plug-in's share, so a block attributed to neither library
    // fails too.
    EXPECT_EQ(n.total(), 0);
  }
}

// A verb of the test's own that allocates nothing.
int QuietVerbStatus = 0;
// It leaves the reply and its length untouched, so any plug-in block counted during a send comes
// from the dispatcher and not from the verb.
int QuietVerb(int, char*, int*, char**) {
  return QuietVerbStatus;
}

class DispatcherHeap : public zarvtest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The whole handler table is copied before one slot is replaced. BroxRPCs is shared by the
    // process, so without the copy later tests would still reach QuietVerb.
    std::memcpy(saved_, BroxRPCs, sizeof saved_);
    BroxRPCs[kBroxGuidToMgtLevel] = &QuietVerb;
    QuietVerbStatus = 0;
  }
  void TearDown() override {
    std::memcpy(BroxRPCs, saved_, sizeof saved_);
    log_idbroker_flag = 0;
    HostTest::TearDown();
  }
  zarvalloc::Count Send(int size, char* data, int expected) {
    int length = 0;
    char* reply = nullptr;
    int status = 1;
    zarvalloc::Count n =
        Counted([&] { status = zarv_idbroker_handler(size, data, &length, &reply); });
    EXPECT_EQ(status, expected);
    // No reply is expected even on success, since QuietVerb sets none.
    EXPECT_EQ(reply, nullptr);
    return n;
  }
  RpcVerbHandler saved_[kBroxVerbCount];
};

TEST_F(DispatcherHeap, NoPathAllocatesForItself) {
  Message good(kBroxGuidToMgtLevel);
  good.Int(0).Seal();
  Message bad(9);
  bad.Int(0).Seal();
  for (int flag : {0, 1}) {
    SCOPED_TRACE(flag);
    log_idbroker_flag = flag;
    QuietVerbStatus = 0;
    // Only the plug-in's share has to be zero; blocks the host makes while serving the dispatcher
    // are allowed.
    EXPECT_EQ(Send(good.size(), good.data(), 0).library, 0);
    EXPECT_EQ(Send(bad.size(), bad.data(), -641).library, 0);
    QuietVerbStatus = -601;
    EXPECT_EQ(Send(good.size(), good.data(), -601).library, 0);
    // QuietVerbStatus is still -601 here, so getting -699 shows that the failed client start
    // decides the result.
    simhost::FailNext("DSAClientStart", -699);
    EXPECT_EQ(Send(good.size(), good.data(), -699).library, 0);
  }
}

// Every verb through the dispatcher, on its success path and on a failure.
class VerbHeap : public zarvtest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The three users get GUID seeds 0, 32 and 64 and UIDs 500, 501 and 502, which the messages
    // below refer to.
    for (int i = 0; i < 3; ++i)
      users_[i] = simhost::AddEntry({.parent = simhost::OrganisationEntry(),
                                     .rdn = "CN=u" + std::to_string(i),
                                     .objectClass = "inetOrgPerson",
                                     .guid = simhost::MakeGuid(static_cast<uint8_t>(32 * i)),
                                     .uid = 500u + i});
    simhost::SetSecurityEquivalence(users_[0], {users_[0], users_[1], users_[2]});
    log_idbroker_flag = 1;  // the gated lines too
  }
  void TearDown() override {
    log_idbroker_flag = 0;
    HostTest::TearDown();
  }
  // Returns the message it appended to, so calls can be nested; the innermost GUID is written
  // first.
  static Message& Guid(Message& m, int user) {
    simhost::Guid g = simhost::MakeGuid(static_cast<uint8_t>(32 * user));
    return m.Raw(g.data(), g.size());
  }
  // Sends the message and returns what the plug-in allocated; the reply is freed.
  zarvalloc::Count Send(Message& m, int expected) {
    int length = 0;
    char* reply = nullptr;
    int status = 1;
    zarvalloc::Count n =
        Counted([&] { status = zarv_idbroker_handler(m.size(), m.data(), &length, &reply); });
    EXPECT_EQ(status, expected);
    if (expected == 0) {
      EXPECT_NE(reply, nullptr);
      // Together with a library count of 1, this shows that the single block is the reply itself
      // and not a temporary.
      EXPECT_EQ(n.lastLibrary, reply) << "the plug-in's last block is the reply";
    } else {
      EXPECT_EQ(reply, nullptr);
    }
    // The reply belongs to the caller and is released with free. On failure it is null, which free
    // ignores.
    std::free(reply);
    return n;
  }
  uint32_t users_[3] = {};
};

TEST_F(VerbHeap, EachVerbAllocatesItsReplyAndNothingElse) {
  struct Case {
    const char* name;
    Message message;
  };
  Message v0(0), v1(1), v2(2), v3(3), v4(4), v5(5), v6(6);
  Guid(v0, 0).Seal();
  v1.Int(0).Unicode(u"cn=u0,o=org").Seal();
  // The body is the Int 2 followed by the GUIDs of users 0, 1 and 2, in that order.
  Guid(Guid(Guid(v2.Int(2), 0), 1), 2).Seal();
  v3.Unicode(u"cn=u0,o=org").Seal();
  v4.Int(501).Seal();
  Guid(v5, 2).Seal();
  v6.Int(0).Seal();
  Case cases[] = {{"0", v0}, {"1", v1}, {"2", v2}, {"3", v3}, {"4", v4}, {"5", v5}, {"6", v6}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Send(c.message, 0).library, 1);
  }
}

TEST_F(VerbHeap, AFailingVerbAllocatesNothing) {
  simhost::SetUidNumber(users_[1], 0);
  Message unknownGuid(0), noEntry(1), uidZero(5), unmappedUid(4);
  // Seed 32 * 7 = 224 matches none of the users' seeds 0, 32 and 64.
  Guid(unknownGuid, 7).Seal();
  noEntry.Int(0).Unicode(u"cn=nobody,o=org").Seal();
  Guid(uidZero, 1).Seal();
  // UID 999 lies outside the 500 to 502 given in SetUp.
  unmappedUid.Int(999).Seal();
  for (Message* m : {&unknownGuid, &noEntry, &uidZero, &unmappedUid}) {
    SCOPED_TRACE(m - &unknownGuid);
    EXPECT_EQ(Send(*m, ERR_ENTRY_NOT_FOUND).library, 0);
  }
}

TEST(AllocCounter, AttributesTheHostsBlocks) {
  simhost::Reset();
  // With the journal off, a host block counted below does not come from recording the call.
  simhost::SetJournalEnabled(false);
  uint32_t* list = nullptr;
  zarvalloc::Count n =
      Counted([&] { EXPECT_EQ(DSABuildSEV(0, simhost::ServerEntry(), &list), 0); });
  std::free(list);
  EXPECT_GE(n.host, 1) << "the list and whatever the host needs to build it";
  EXPECT_EQ(n.library, 0);
  // The volatile pointer forces the store of malloc's result, so the compiler cannot drop the
  // allocation as unused.
  void* volatile mine = nullptr;
  n = Counted([&] { mine = std::malloc(8); });
  std::free(mine);
  EXPECT_EQ(n.other, 1);
  EXPECT_EQ(n.total(), 1);
}

}  // namespace
