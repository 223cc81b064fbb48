// Names in the simulated host: an escaped comma stays part of the name through
// every form the host writes, so the name still resolves.
#include <gtest/gtest.h>

#include "host/host.h"
#include "support/fixture.h"

namespace {

// Checks that a comma inside a name survives the host's name writers and that the written name
// still leads back to its entry. The fixture adds an organizational unit and, below it, an entry
// whose RDN holds a raw comma. One test passes a comma-form name through each writer by way of
// Written; the other gives forms like those outputs to FindEntry and expects the fixture's entry.
class EscapedComma : public zarvtest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ou = simhost::AddEntry({.parent = simhost::OrganisationEntry(),
                            .rdn = "OU=sales",
                            .objectClass = "organizationalUnit"});
    // The RDN is given with a bare comma; DistName later shows it as "Smith\, John".
    smith =
        simhost::AddEntry({.parent = ou, .rdn = "CN=Smith, John", .objectClass = "inetOrgPerson"});
  }
  // Takes a plain function pointer, so the lambdas passed here must capture nothing. A non-zero
  // status fails the check but does not stop the test.
  static std::string Written(int (*write)(const std::u16string&, unicode*), const char* name) {
    unicode out[kDNUnits] = {};
    EXPECT_EQ(write(simhost::U(name), out), 0) << name;
    return simhost::Utf8(out);
  }
  uint32_t ou = 0, smith = 0;
};

TEST_F(EscapedComma, EveryFormTheHostWritesKeepsTheCommaEscaped) {
  auto partialDot = [](const std::u16string& n, unicode* out) {
    return DNToPartialDot(reinterpret_cast<const unicode*>(n.c_str()), DotDelims, out, 0);
  };
  auto translate = [](const std::u16string& n, unicode* out) {
    ParsedDN parsed;
    const auto* name = reinterpret_cast<const unicode*>(n.c_str());
    if (int status = ParseDN(name, nullptr, &parsed)) return status;
    return TranslateParsedDN(0, &parsed, out, DotDelims);
  };
  // SplitDN fills two buffers; the container part is dropped and only the leftmost name is
  // returned.
  auto leftmost = [](const std::u16string& n, unicode* out) {
    unicode container[kDNUnits];
    return SplitDN(reinterpret_cast<const unicode*>(n.c_str()), 0, container, out);
  };
  EXPECT_EQ(Written(partialDot, "cn=Smith\\, John,ou=sales,o=org"),
            ".cn=Smith\\, John.ou=sales.o=org");
  EXPECT_EQ(Written(translate, "cn=Smith\\, John,ou=sales,o=org"),
            "cn=Smith\\, John.ou=sales.o=org");
  EXPECT_EQ(Written(leftmost, "cn=Smith\\, John,ou=sales,o=org"), "cn=Smith\\, John");
  EXPECT_EQ(simhost::DistName(smith), ".CN=Smith\\, John.OU=sales.O=org.T1.");
}

TEST_F(EscapedComma, TheNameResolvesInEveryForm) {
  for (const char* name : {
           "cn=Smith\\, John,ou=sales,o=org",   // comma form
           ".cn=Smith\\, John.ou=sales.o=org",  // partial dotted form
           "cn=Smith\\, John.ou=sales.o=org",   // the same with its leading dot dropped
           ".CN=Smith\\, John.OU=sales.O=org.T1.",
           ".CN=Smith, John.OU=sales.O=org.T1.",  // an absolute dotted name keeps its delimiter
       })
    EXPECT_EQ(simhost::FindEntry(name), smith) << name;
  // Without the escape, "John" becomes a component of its own, so no entry matches.
  EXPECT_EQ(simhost::FindEntry("cn=Smith,John,ou=sales,o=org"), std::nullopt);
}

}  // namespace
