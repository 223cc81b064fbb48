// Names of entries: parsed into the host's forms, cut below a base, and turned into dotted names.
#include "directory/dn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/args.h"
#include "directory/seed.h"
#include "ldif/reader.h"
#include "ldif_test_files.h"
#include "simhost/control.h"

namespace zhost {
namespace {

TEST(Dn, ParsesIntoTheNamingComponentAndTheComparableForm) {
  struct Case {
    std::string dn, rdn, normal, parent, problem;  // problem: the refusal, "" when parsed
  } cases[] = {
      {"cn=Ada,o=x", "CN=Ada", "CN=ADA,O=X", "O=X", ""},
      {"o=x", "O=x", "O=X", "", ""},
      {"cn=Smith\\, Ada,ou=a\\+b,o=x", "CN=Smith, Ada", "CN=SMITH\\, ADA,OU=A\\+B,O=X",
       "OU=A\\+B,O=X", ""},
      {"CN=u1 , O = x", "CN=u1", "CN=U1,O=X", "O=X", ""},
      // A multi-valued component is its pairs as a set: one order however written.
      {"cn=u+sn=v,o=x", "CN=u+SN=v", "CN=U+SN=V,O=X", "O=X", ""},
      {"SN=v + cn=u,o=x", "CN=u+SN=v", "CN=U+SN=V,O=X", "O=X", ""},
      {"cn=u,o=x+c=y", "CN=u", "CN=U,C=Y+O=X", "C=Y+O=X", ""},
      {"cn=b+cn=A,o=x", "CN=A+CN=b", "CN=A+CN=B,O=X", "O=X", ""},
      // A '+' or '\' inside a multi-valued name's value is escaped in the host's name.
      {"sn=v+cn=a\\2Bb\\5C,o=x", "CN=a\\+b\\\\+SN=v", "CN=A\\+B\\\\+SN=V,O=X", "O=X", ""},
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
      {"cn=u+sn=v, dc=zarvns", "cn=u+sn=v", ""},
      {"cn=u,o=y+c=z,dc=zarvns", "cn=u,o=y+c=z", ""},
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
  // A multi-valued base in another order is the same base.
  EXPECT_EQ(BelowBase("cn=u,dc=b+o=a", "o=a+dc=b", &problem), "cn=u");
}

// The host's relative name read back into its pairs: a multi-valued one's at each '+' not
// escaped, a one-pair name's value as it stands.
TEST(Dn, TheHostsRelativeNameGivesItsPairsBack) {
  struct Case {
    std::string rdn;
    std::vector<NamePart> parts;
  } cases[] = {
      {"CN=u1", {{"CN", "u1"}}},
      {"CN=a+b", {{"CN", "a+b"}}},
      {"CN=a=b", {{"CN", "a=b"}}},
      {"CN=back\\slash", {{"CN", "back\\slash"}}},
      {"CN=x+", {{"CN", "x+"}}},
      {"CN=x+ y=z", {{"CN", "x+ y=z"}}},
      {"CN=Ann+UID=ann", {{"CN", "Ann"}, {"UID", "ann"}}},
      {"CN=a\\+b\\\\+SN=v", {{"CN", "a+b\\"}, {"SN", "v"}}},
      {"CN=a+CN=b+SN=c", {{"CN", "a"}, {"CN", "b"}, {"SN", "c"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(HostRdnParts(c.rdn), c.parts) << c.rdn;
  // Every multi-valued name's host form reads back as the pairs it was made of.
  struct Named {
    std::string dn;
    std::vector<NamePart> parts;
  } named[] = {
      {"uid=ann+cn=Ann,o=x", {{"CN", "Ann"}, {"UID", "ann"}}},
      {"sn=v\\2B+cn=a\\+b\\5C", {{"CN", "a+b\\"}, {"SN", "v+"}}},
      {"cn=x+sn=y\\3Dz\\,w", {{"CN", "x"}, {"SN", "y=z,w"}}},
  };
  for (const Named& c : named) {
    std::string problem;
    std::optional<ParsedDn> parsed = ParseDn(c.dn, &problem);
    ASSERT_TRUE(parsed) << c.dn << ": " << problem;
    EXPECT_TRUE(parsed->multiValued) << c.dn;
    EXPECT_EQ(HostRdnParts(parsed->rdn), c.parts) << c.dn << " as " << parsed->rdn;
  }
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

// One name in the forms RFC 4514 allows, and the same name's host comma form.
struct NameForms {
  std::vector<std::string> writings;  // every one the same name
  std::string host;                   // the host's comma form of it
};

const NameForms kNameForms[] = {
    {{"cn=Smith\\2C Ann,o=x", "cn=Smith\\, Ann,o=x", "CN=smith\\2c ann , O=X",
      "cn=Smith\\,\\20Ann,o=x"},
     "cn=Smith\\, Ann,o=x"},
    {{"cn=\\20padded\\20,o=x", "cn=\\ padded\\ ,o=x"}, "cn= padded ,o=x"},
    {{"cn=\\23hashtag,o=x", "cn=\\#hashtag,o=x"}, "cn=#hashtag,o=x"},
    {{"cn=a\\2Bb,o=x", "cn=a\\+b,o=x"}, "cn=a+b,o=x"},
    {{"cn=a\\3Bb\\3Cc\\3E,o=x", "cn=a\\;b\\<c\\>,o=x"}, "cn=a;b<c>,o=x"},
    {{"cn=\xc5\x81ukasiewicz\\2C Zo\xc3\xab,o=x", "cn=\\C5\\81ukasiewicz\\, Zo\\c3\\ab,o=x"},
     "cn=\xc5\x81ukasiewicz\\, Zo\xc3\xab,o=x"},
    {{"cn=ada\\2Cou\\3Dstaff,o=x", "cn=ada\\,ou\\=staff,o=x"}, "cn=ada\\,ou=staff,o=x"},
    {{"cn=ada,ou=staff,o=x", "CN=Ada, OU=Staff, O=x"}, "cn=ada,ou=staff,o=x"},
    {{"cn=v1.2\\5Cb,o=x", "cn=v1.2\\\\b,o=x"}, "cn=v1\\.2\\\\b,o=x"},
    // A multi-valued name: its pairs in any order, the host's in one.
    {{"cn=Ann+uid=ann,o=x", "uid=ann+cn=Ann,o=x", "UID=ann + CN=\\41nn,O=x"}, "CN=Ann+UID=ann,o=x"},
    {{"cn=a\\2Bb+sn=c.d,o=x", "sn=c.d+cn=a\\+b,o=x"}, "CN=a\\\\+b+SN=c\\.d,o=x"},
    {{"cn=a+sn=b,o=x"}, "CN=a+SN=b,o=x"},
};

TEST(Dn, EveryWritingOfANameIsTheSameNameAndNoOtherOne) {
  std::vector<std::string> keys;
  for (const NameForms& c : kNameForms) {
    std::string key;
    for (const std::string& w : c.writings) {
      std::string problem;
      std::optional<ParsedDn> parsed = ParseDn(w, &problem);
      ASSERT_TRUE(parsed) << w << ": " << problem;
      if (key.empty()) key = parsed->normal;
      EXPECT_EQ(parsed->normal, key) << w << " is not " << c.writings[0];
    }
    for (const std::string& other : keys) EXPECT_NE(key, other) << c.writings[0];
    keys.push_back(key);
  }
}

TEST(Dn, TheHostGetsItsOwnFormOfEveryWriting) {
  SetServedBase("dc=example,dc=org");
  for (const NameForms& c : kNameForms)
    for (const std::string& w : c.writings) {
      // The host compares names without regard to case, and the tool keeps the writer's case.
      EXPECT_EQ(UpperCase(HostName(w)), UpperCase(c.host)) << w;
      EXPECT_EQ(UpperCase(HostName(w + ",DC=Example, dc=org")), UpperCase(c.host))
          << w << " with the base";
    }
  EXPECT_EQ(HostName("cn=a,dc=example"), "cn=a,dc=example");  // not the whole base: kept
  EXPECT_EQ(HostName("not a dn"), "");
  SetServedBase("");
}

// A tree holding every name of the table (and a sibling whose name is another's unescaped),
// each resolved as a command argument in each of its writings, with the base or without.
TEST(Dn, EveryWritingOfANameResolvesAsAnArgument) {
  std::string text = kBase;
  text += "\ndn: ou=staff,o=x\nobjectClass: organizationalUnit\n";
  for (const NameForms& c : kNameForms)
    text += "\ndn: " + c.writings[0] + "\nobjectClass: inetOrgPerson\n";
  DirectoryTree tree = ReadLdifText("names", text);
  Seed(tree);
  SetServedBase("dc=example,dc=org");
  for (const NameForms& c : kNameForms) {
    uint32_t id = simhost::FindEntry(c.host).value_or(0);
    ASSERT_NE(id, 0u) << c.host << " is not in the host";
    for (const std::string& w : c.writings) {
      EXPECT_EQ(ParseEntry(w), id) << w;
      EXPECT_EQ(ParseEntry(w + ",dc=example,DC=org"), id) << w << " with the base";
    }
  }
  EXPECT_EQ(ParseEntry("dc=example,dc=org"), simhost::RootEntry());
  // The host's own forms still resolve; a name of no entry is refused.
  EXPECT_EQ(ParseEntry(".CN=S.O=x.T9."), simhost::FindEntry("cn=S,o=x").value_or(0));
  EXPECT_THROW(ParseEntry("cn=nobody,o=x"), UsageError);
  EXPECT_THROW(ParseEntry("cn=S,o=x,dc=elsewhere"), UsageError);
  SetServedBase("");
}

// A reference is a name like any other: one whose value holds escaped delimiters names
// no entry, although its unescaped text is another entry's name.
TEST(Dn, AReferenceWithEscapedDelimitersNamesNoOtherEntry) {
  std::string text = std::string(kBase) + "\ndn: cn=G,o=x\nobjectClass: groupOfNames\n";
  EXPECT_NO_THROW(ReadLdifText("fine", text + "hostManages: CN=s, O=X\n"));
  try {
    ReadLdifText("escaped", text + "hostManages: cn=S\\2Co\\3Dx\n");
    ADD_FAILURE() << "a reference to cn=S\\2Co\\3Dx was taken for cn=S,o=x";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("names no entry"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace zhost
