// Request messages read back with the library's own codec, and the reply layouts' refusals.
#include "plugin/request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin/plugin.h"

namespace zhost {
namespace {

// The fields are read in the order they were appended, since each getter moves the shared cursor
// past its own field and a wrong size in one would spoil the next.
TEST(Request, FieldsAreWhatTheLibrarysCodecReads) {
  Plugin p(ZARV_PLUGIN_PATH);
  const std::u16string name = u"CN=u1.O=org";
  const char data[] = "abc";
  Request m(kBroxDNToGuid, 42);
  // sizeof data is 4: the terminator is sent as part of the data, which is what lets the bytes be
  // compared as a C string below.
  m.Int(-7).Data(data, sizeof data).Unicode(name).Raw("xy", 2);

  const RpcRequestHeader h = zarv::rpc::ReadHeader(m.size(), m.data());
  EXPECT_EQ(h.verb, kBroxDNToGuid);
  EXPECT_EQ(h.version, 42);
  // The header's length counts only what follows the header. The cast keeps the subtraction
  // signed.
  EXPECT_EQ(h.length, m.size() - static_cast<int>(sizeof h)) << "the length follows the payload";

  char* cursor = m.payload();
  char* end = m.data() + m.size();
  int32_t v = 0;
  ASSERT_EQ(ZHOST_EXPORT(p, GetInt32)(&cursor, end, &v), 0);
  EXPECT_EQ(v, -7);
  uint64_t n = 0;
  void* bytes = nullptr;
  ASSERT_EQ(ZHOST_EXPORT(p, GetData)(&cursor, end, &n, &bytes), 0);
  EXPECT_EQ(n, sizeof data);
  EXPECT_STREQ(static_cast<const char*>(bytes), "abc");
  unicode* units = nullptr;
  ASSERT_EQ(ZHOST_EXPORT(p, GetUnicodeString)(&cursor, end, &units), 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(units)), name);
  EXPECT_EQ(end - cursor, 2) << "the raw bytes, uncounted, are left";
}

// The mangled symbol of a verb handler, int (int, char*, int*, char**), of the given name.
std::string VerbSymbol(const char* name) {
  // The length comes before the name, so "Foo" gives "_Z3FooiPcPiPS_". S_ stands for the char*
  // already met, which makes PS_ a char**.
  return "_Z" + std::to_string(std::strlen(name)) + name + "iPcPiPS_";
}

// Each verb's table entry in the loaded library is the handler the catalogue names for it.
TEST(VerbCatalogue, TablesHoldTheNamedHandlersAtTheirNumbers) {
  Plugin p(ZARV_PLUGIN_PATH);
  const auto& brox = *ZHOST_EXPORT(p, BroxRPCs);
  for (int verb = 0; verb < kBroxVerbCount; ++verb) {
    SCOPED_TRACE(kBroxVerbNames[verb]);
    void* handler = p.Find(VerbSymbol(kBroxVerbNames[verb]).c_str());
    // A missing symbol and an empty table slot are both null and would compare equal, so the
    // handler is checked by itself first.
    EXPECT_NE(handler, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(brox[verb]), handler);
  }
  const auto& mirk = *ZHOST_EXPORT(p, MirkRPCs);
  void* report = p.Find(VerbSymbol(kMirkVerbNames[kMirkReportUIDEvent]).c_str());
  EXPECT_NE(report, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(mirk[kMirkReportUIDEvent]), report);
  // The number one past the last verb has no name.
  EXPECT_EQ(zarv::rpc::BroxVerbName(kBroxVerbCount), nullptr);
}

TEST(Request, SealDeclaresAnotherLength) {
  Request m(kBroxGuidToUID);
  // Two integers make 8 bytes of payload behind a 12-byte header, 20 in all, while the header
  // declares only 4. Seal without an argument declares the real payload, 4 bytes for one integer.
  m.Int(0).Int(0).Seal(4);
  EXPECT_EQ(m.size(), 20);
  EXPECT_EQ(zarv::rpc::ReadHeader(m.size(), m.data()).length, 4);
  Request sealed(kBroxGuidToUID);
  sealed.Int(0).Seal();
  EXPECT_EQ(zarv::rpc::ReadHeader(sealed.size(), sealed.data()).length, 4);
}

TEST(ReplyLayouts, GuidReplyReadsBackAndRefusesOtherShapes) {
  GuidBytes g;
  // Bytes 1 to 16 are all different, so a swapped or shifted byte cannot go unnoticed.
  for (size_t i = 0; i < g.size(); ++i) g[i] = static_cast<uint8_t>(i + 1);
  std::vector<char> reply = GuidReply(g);
  ASSERT_EQ(reply.size(), kGuidReplyBytes);
  EXPECT_EQ(ReadGuidReply(reply.data(), reply.size()), g);
  EXPECT_FALSE(ReadGuidReply(reply.data(), reply.size() - 1));
  reply[0] = 15;  // a count other than 16
  EXPECT_FALSE(ReadGuidReply(reply.data(), reply.size()));
}

TEST(ReplyLayouts, NameReplyNeedsOneTerminatorLast) {
  // The lengths are given because a string built from a bare pointer ends at its first zero. The
  // literal of the inner zero is split so that "\0" and "1" are not read as the single octal
  // escape "\01". The last case is kDNUnits letters and a terminator, one unit more than kDNUnits.
  struct Case {
    const char* name;
    std::u16string units;  // the reply's units, terminators as given
    bool isName;
  } cases[] = {
      {"a name", std::u16string(u"T1\0", 3), true},
      {"only the terminator", std::u16string(1, u'\0'), true},
      {"no terminator", u"T1", false},
      {"a zero inside",
       std::u16string(u"T\0"
                      "1\0",
                      4),
       false},
      {"longer than a DN buffer", std::u16string(kDNUnits, u'a') + u'\0', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* bytes = reinterpret_cast<const char*>(c.units.data());
    std::optional<std::u16string> name = ReadNameReply(bytes, c.units.size() * 2);
    EXPECT_EQ(name.has_value(), c.isName);
    // The name comes back without its terminator, so adding one must restore the units sent.
    if (name) {
      EXPECT_EQ(*name + u'\0', c.units);
    }
  }
  // Three bytes are not a whole number of two-byte units.
  const char odd[3] = {'T', 0, 0};
  EXPECT_FALSE(ReadNameReply(odd, 3));
}

TEST(ReplyLayouts, SevReplyCountMustMatchItsGuids) {
  // The flag is at offset 0 and the count at offset 4, with the GUIDs after the head. Filling
  // everything with 7 makes the last byte of the second GUID recognisable.
  std::vector<char> reply(kSevReplyHeadBytes + 2 * kGuidBytes, 7);
  const int32_t flag = 1, two = 2, three = 3;
  std::memcpy(reply.data(), &flag, 4);
  std::memcpy(reply.data() + 4, &two, 4);
  std::optional<SevReply> sev = ReadSevReply(reply.data(), reply.size());
  ASSERT_TRUE(sev);
  EXPECT_TRUE(sev->managesServer);
  ASSERT_EQ(sev->guids.size(), 2u);
  EXPECT_EQ(sev->guids[1][15], 7);
  // The count now says three while the bytes still hold two GUIDs. The refusal after it is of a
  // reply of 7 bytes, too short for the flag and the count.
  std::memcpy(reply.data() + 4, &three, 4);
  EXPECT_FALSE(ReadSevReply(reply.data(), reply.size()));
  EXPECT_FALSE(ReadSevReply(reply.data(), 7));
}

}  // namespace
}  // namespace zhost
