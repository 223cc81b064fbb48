// StandardizeDN: the root names, single components, partial dotted forms, and bounded outputs.
#include "idbroker/names.h"

#include <gtest/gtest.h>

#include "host/host.h"
#include "simhost/control_parsed.h"
#include "support/fixture.h"

namespace {

using simhost::U;
using simhost::Utf8;

class StandardizeName : public zarvtest::HostTest {
 protected:
  // Runs StandardizeDN into a DN buffer followed by guard units that must stay untouched.
  int Standardize(const std::u16string& name, std::string* out) {
    // The fill also covers the DN part of the buffer, so an empty result in a test can only come
    // from StandardizeDN having written a terminator itself.
    for (auto& u : buffer_) u = 0xBEEF;
    int status = StandardizeDN(reinterpret_cast<const unicode*>(name.c_str()), buffer_);
    // The eight units past kDNUnits must still hold 0xBEEF, so a write even one unit beyond the DN
    // buffer fails here, with its index in the message.
    for (size_t i = kDNUnits; i < std::size(buffer_); ++i) EXPECT_EQ(buffer_[i], 0xBEEF) << i;
    *out = Utf8(buffer_);
    return status;
  }
  unicode buffer_[kDNUnits + 8];
};

TEST_F(StandardizeName, Forms) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  const Case cases[] = {
      {"root string as written", ".[Root]", "[Root]"},
      {"root string upper case", ".[ROOT]", "[Root]"},
      {"root string lower case", ".[root]", "[Root]"},
      {"single component naming the tree", "T1", "[Root]"},
      {"the tree's name in another case", "t1", "[Root]"},
      {"typed single component naming the tree", "T=T1", "[Root]"},
      {"single component that is not the tree", "u1", ""},
      {"typed single component that is not the tree", "CN=u1", ""},
      {"two components", "CN=u1.O=org", "CN=u1.O=org"},
      {"comma form", "cn=u1,o=org", "cn=u1.o=org"},
      {"absolute dotted name", ".CN=u1.O=org.T1.", "CN=u1.O=org.T1."},
      {"no component", "", ""},
  };
  // Every row expects status 0, also the ones with an empty result: a single component that is not
  // the tree is no error, and only the empty output tells a caller so.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    EXPECT_EQ(Standardize(U(c.in), &out), 0);
    EXPECT_EQ(out, c.out);
  }
}

TEST_F(StandardizeName, TreeComparisonPassesTheNamingValueAndTheTreeName) {
  std::string out;
  // The type here is OU and not T, which shows that the comparison looks at the value alone.
  ASSERT_EQ(Standardize(u"OU=T1", &out), 0);
  auto parse = simhost::CallsOf("ParseDN");
  ASSERT_EQ(parse.size(), 1u);
  EXPECT_EQ(parse[0].args[1], 0u) << "no delimiter set";
  auto same = simhost::CallsOf("SameNameString");
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0].args[0], 0x5Cu);
  EXPECT_EQ(same[0].args[1], 2u) << "the value's length, without the type";
  EXPECT_EQ(same[0].args[3], 0x5Cu);
  // The journal keeps arguments as unsigned words, so the -1 passed for the tree name's length is
  // cast back to signed first.
  EXPECT_EQ(static_cast<int64_t>(same[0].args[4]), -1);
  EXPECT_EQ(same[0].args[5], reinterpret_cast<uintptr_t>(AgentTree()));
}

// The value's length is the component's less the value's start plus the host's adjustment, so an
// adjustment the host reports changes what is compared with the tree's name.
TEST_F(StandardizeName, TreeComparisonAddsTheHostsLengthAdjustment) {
  struct Case {
    const char* name;
    int adjust;
    std::u16string in;
    uint64_t length;  // passed to SameNameString
    std::string out;
  };
  // In OU=T1x the value starts at unit 3 of 6, so its plain length is 3; an adjustment of -1 gives
  // 2, which leaves T1 and matches the tree. In OU=T1 the plain length is 2, and +1 gives 3, which
  // no longer matches.
  const Case cases[] = {
      {"none", 0, u"OU=T1x", 3, ""},
      {"one unit less names the tree", -1, u"OU=T1x", 2, "[Root]"},
      {"two units less", -2, u"OU=T1x", 1, ""},
      {"one unit more takes in the terminator", 1, u"OU=T1", 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simhost::SetRDNLengthAdjust(c.adjust);
    // Without this the calls of earlier rows would still be in the journal and the count of one
    // below would fail.
    simhost::ClearJournal();
    std::string out;
    EXPECT_EQ(Standardize(c.in, &out), 0);
    EXPECT_EQ(out, c.out);
    auto same = simhost::CallsOf("SameNameString");
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].args[1], c.length);
  }
}

TEST_F(StandardizeName, FailuresLeaveTheOutputEmpty) {
  struct Case {
    const char* name;
    std::u16string in;
    const char* fail;  // host function made to fail, or null
    int status;
  };
  // Three units of prefix, 252 of filler and six of suffix make 261, more than the 256 that fit,
  // even before a leading dot is added.
  const std::u16string tooLong = u"CN=" + std::u16string(252, u'x') + u".O=org";  // 259 units
  const Case cases[] = {
      {"name does not parse", u"CN=u1..O=org", nullptr, ERR_ILLEGAL_NAME},
      {"parse fails", u"CN=u1.O=org", "ParseDN", -699},
      {"component does not parse", u"T1", "ParseRDN", -699},
      {"conversion fails", u"CN=u1.O=org", "DNToPartialDot", -699},
      {"partial form longer than the DN buffer", tooLong, nullptr, ERR_BUFFER_TOO_SMALL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fault that a row armed but did not use up must not hit the next row.
    simhost::ClearFaults();
    if (c.fail != nullptr) simhost::FailNext(c.fail, c.status);
    // The marker text shows that the empty string compared below came from this run.
    std::string out = "not run";
    EXPECT_EQ(Standardize(c.in, &out), c.status);
    EXPECT_EQ(out, "");
  }
}

TEST_F(StandardizeName, LongestNameThatFitsIsKept) {
  // 255 units: the host's partial form adds a leading dot, 256 units, which fits.
  const std::u16string name = u"CN=" + std::u16string(246, u'x') + u".O=org";
  ASSERT_EQ(name.size(), 255u);
  std::string out;
  EXPECT_EQ(Standardize(name, &out), 0);
  EXPECT_EQ(out, Utf8(name));
  // One more filler unit makes 256, and the leading dot makes 257, one more than fits.
  const std::u16string longer = u"CN=" + std::u16string(247, u'x') + u".O=org";
  EXPECT_EQ(Standardize(longer, &out), ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(out, "");
}

}  // namespace
