// LDAP filters over entries: every item kind, the letter case, numbers, and refusals.
#include "commands/entry_filter.h"

#include <gtest/gtest.h>

#include "base/args.h"

namespace {

using zhost::EntryFilter;
using zhost::FilterEntry;

FilterEntry Ada() {
  FilterEntry e;
  e.attributes = {{"objectClass", {"inetOrgPerson"}},
                  {"cn", {"ada"}},
                  {"uidNumber", {"1001"}, true},
                  {"Description", {"Ada, administrator", "second value"}}};
  return e;
}

TEST(EntryFilter, EveryItemKind) {
  struct Case {
    const char* filter;
    bool matches;
  } cases[] = {
      {"(cn=ada)", true},
      {"cn=ADA", true},  // without parentheses, without letter case
      {"(CN=ada)", true},
      {"(cn=bob)", false},
      {"(sn=ada)", false},
      {"(cn=*)", true},
      {"(sn=*)", false},
      {"(uidNumber>=1000)", true},
      {"(uidNumber>=999)", true},  // as numbers: 1001 >= 999
      {"(uidNumber<=999)", false},
      {"(uidNumber<=1001)", true},
      {"(uidNumber>=1002)", false},
      {"(description=ada*)", true},
      {"(description=*admin*)", true},
      {"(description=*value)", true},
      {"(description=a*,*tor)", true},
      {"(description=*xyz*)", false},
      {"(description=ada*second)", false},  // the pieces must all hold in one value
      // The final piece lies after what the others matched, never over it.
      {"(cn=ad*da)", false},
      {"(cn=ada*a)", false},
      {"(cn=a*d*da)", false},
      {"(cn=a*a)", true},
      {"(cn=ad*a)", true},
      {"(&(objectClass=inetOrgPerson)(uidNumber>=1000))", true},
      {"(&(objectClass=inetOrgPerson)(uidNumber>=2000))", false},
      {"(|(cn=bob)(cn=ada))", true},
      {"(|(cn=bob)(cn=carl))", false},
      {"(!(cn=bob))", true},
      {"(!(cn=ada))", false},
      {"(&(|(cn=x)(cn=ada))(!(uidNumber<=1000)))", true},
      {"(cn=\\61da)", true},  // an escaped byte
  };
  for (const Case& c : cases)
    EXPECT_EQ(EntryFilter(c.filter).Matches(Ada()), c.matches) << c.filter;
}

TEST(EntryFilter, MalformedFiltersAreRefusedWithTheirText) {
  // An approximate match too: the server matches it by how words sound.
  for (const char* text :
       {"(cn=ada", "((cn=ada))", "(&(cn=ada)", "", "(cn:dn:=ada)", "(cn~=ADA)"}) {
    try {
      EntryFilter f(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const zhost::UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("malformed filter '") + text + "'"),
                std::string::npos)
          << e.what();
    }
  }
}

// The server's matching rules for the standard types, each value prepared as the rule says.
TEST(EntryFilter, ANestingTooDeepIsRefusedBeforeItIsEncoded) {
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "(!";
    text += "(cn=a)";
    for (int i = 0; i < depth; ++i) text += ")";
    return text;
  };
  EXPECT_NO_THROW(EntryFilter(nested(64)));
  EXPECT_THROW(EntryFilter(nested(65)), zhost::UsageError);
  // Deep enough to overflow the stack of libldap's recursive encoder.
  try {
    EntryFilter filter(nested(100000));
    ADD_FAILURE() << "taken";
  } catch (const zhost::UsageError& e) {
    EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos);
    EXPECT_LT(std::string(e.what()).size(), 200u) << "the whole filter is repeated";
  }
}

TEST(EntryFilter, StandardTypesMatchByTheServersRules) {
  FilterEntry e;
  e.attributes = {{"objectClass", {"inetOrgPerson", "posixAccount"}},
                  {"cn", {"J\xc3\xbcrgen  M\xc3\xbcller "}},
                  {"telephoneNumber", {"+41 44 123-45-67"}},
                  {"homeDirectory", {"/home/Jm"}},
                  {"member", {"uid=Ann,ou=People,dc=x"}},
                  {"uidNumber", {"1001"}, true},
                  {"gidNumber", {"-5"}, true},
                  {"description", {}}};  // present, with no value that has text
  struct Case {
    const char* filter;
    bool matches;
  } cases[] = {
      {"(cn=*M\\c3\\9cLLER*)", true},              // Unicode letter case (an escaped U+00DC)
      {"(cn=j\\c3\\9crgen m\\c3\\bcller)", true},  // insignificant spaces
      {"(cn=*MULLER*)", false},
      {"(telephoneNumber=+414*)", true},  // spaces and hyphens do not count
      {"(telephoneNumber=+41441234567)", true},
      {"(telephoneNumber=*45 67)", true},
      {"(homeDirectory=/home/jm)", false},  // case-exact
      {"(homeDirectory=/home/Jm)", true},
      {"(member=UID=ann, ou=people,DC=X)", true},  // names by their components
      {"(member=uid=*)", false},                   // no substring rule for names
      {"(!(member=uid=*))", false},                // undefined stays undefined under not
      {"(objectClass=POSIXACCOUNT)", true},
      {"(objectClass=posix*)", false},
      {"(description=*)", true},
      {"(uidNumber>=999)", true},
      {"(gidNumber<=-1)", true},
      {"(uidNumber>=abc)", false},
      {"(cn>=a)", false},  // cn has no ordering rule
      {"(!(cn>=a))", false},
      {"(|(cn>=a)(uidNumber=1001))", true},
  };
  for (const Case& c : cases) EXPECT_EQ(EntryFilter(c.filter).Matches(e), c.matches) << c.filter;
}

}  // namespace
