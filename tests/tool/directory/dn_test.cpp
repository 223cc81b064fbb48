// Names of entries: parsed into the host's forms, cut below a base, and turned into dotted names.
#include "directory/dn.h"

#include <gtest/gtest.h>

#include <string>

namespace zhost {
namespace {

TEST(Dn, ParsesIntoTheNamingComponentAndTheComparableForm) {
  struct Case {
    std::string dn, rdn, normal, parent, problem;  // problem: the refusal, "" when parsed
  } cases[] = {
      {"cn=Ada,o=x", "CN=Ada", "CN=ADA,O=X", "O=X", ""},
      {"o=x", "O=x", "O=X", "", ""},
      {"cn=Smith\\, Ada,ou=a\\+b,o=x", "CN=Smith, Ada", "CN=SMITH, ADA,OU=A+B,O=X", "OU=A+B,O=X",
       ""},
      {"CN=u1 , O = x", "CN=u1", "CN=U1,O=X", "O=X", ""},
      {"cn=u+sn=v,o=x", "", "", "", "DN 'cn=u+sn=v,o=x': multi-valued names are not supported"},
      {"cn=u,o=x+c=y", "", "", "", "DN 'cn=u,o=x+c=y': multi-valued names are not supported"},
      {"not a dn", "", "", "", "malformed DN 'not a dn'"},
      {"", "", "", "", "malformed DN ''"},
  };
  for (const Case& c : cases) {
    std::string problem;
    std::optional<ParsedDn> parsed = ParseDn(c.dn, &problem);
    if (!c.problem.empty()) {
      EXPECT_FALSE(parsed) << c.dn;
      EXPECT_EQ(problem, c.problem) << c.dn;
      continue;
    }
    ASSERT_TRUE(parsed) << c.dn << ": " << problem;
    EXPECT_EQ(parsed->rdn, c.rdn) << c.dn;
    EXPECT_EQ(parsed->normal, c.normal) << c.dn;
    EXPECT_EQ(parsed->parentAt == std::string::npos ? "" : parsed->normal.substr(parsed->parentAt),
              c.parent)
        << c.dn;
  }
}

TEST(Dn, NamesBelowABaseLoseIt) {
  struct Case {
    std::string dn, below, problem;
  } cases[] = {
      // Written with the base as the server writes it: the text before it.
      {"cn=a,o=x,dc=zarvns", "cn=a,o=x", ""},
      {"cn=a\\,b,dc=zarvns", "cn=a\\,b", ""},
      // Written otherwise: parsed, compared and written again without the base.
      {"cn=a,o=x,DC=Zarvns", "cn=a,o=x", ""},
      {"cn=a, dc = zarvns", "cn=a", ""},
      {"dc=zarvns", "", "'dc=zarvns' is not below the base entry"},
      {"cn=a,dc=elsewhere", "", "'cn=a,dc=elsewhere' is not below the base entry"},
      {"cn=a,xdc=zarvns", "", "'cn=a,xdc=zarvns' is not below the base entry"},
      {"cn=a\\,dc=zarvns", "", "'cn=a\\,dc=zarvns' is not below the base entry"},
      {"garbage", "", "malformed DN 'garbage'"},
      {"cn=u+sn=v, dc=zarvns", "",
       "DN 'cn=u+sn=v, dc=zarvns': multi-valued names are not supported"},
  };
  for (const Case& c : cases) {
    std::string problem;
    std::optional<std::string> below = BelowBase(c.dn, "dc=zarvns", &problem);
    if (!c.problem.empty()) {
      EXPECT_FALSE(below) << c.dn << " gave " << below.value_or("");
      EXPECT_EQ(problem, c.problem) << c.dn;
    } else {
      EXPECT_EQ(below.value_or("refused: " + problem), c.below) << c.dn;
    }
  }
  // A base whose value holds a comma is one component, written as the server writes it or not.
  std::string problem;
  EXPECT_EQ(BelowBase("cn=u,o=a\\,b", "o=a\\,b", &problem), "cn=u");
  EXPECT_EQ(BelowBase("cn=u, O=A\\,B", "o=a\\,b", &problem), "cn=u");
  EXPECT_EQ(BelowBase("cn=u\\,o=a,b", "o=a\\,b", &problem), std::nullopt);
}

TEST(Dn, ParentAndDottedNames) {
  struct Case {
    std::string dn, parent, dotted;
  } cases[] = {
      {"cn=a,ou=b,o=x", "ou=b,o=x", ".cn=a.ou=b.o=x"},
      {"o=x", "", ".o=x"},
      {"cn=a.b\\=c,o=x", "o=x", ".cn=a\\.b\\=c.o=x"},
      {"cn=Smith\\, Ada,o=x", "o=x", ".cn=Smith\\, Ada.o=x"},
      {"cn=back\\\\slash,o=x", "o=x", ".cn=back\\\\slash.o=x"},
      {"not a dn", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParentDn(c.dn), c.parent) << c.dn;
    EXPECT_EQ(DottedName(c.dn), c.dotted) << c.dn;
  }
}

}  // namespace
}  // namespace zhost
