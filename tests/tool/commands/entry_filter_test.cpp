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
      {"(cn~=ADA)", true},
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
  for (const char* text : {"(cn=ada", "((cn=ada))", "(&(cn=ada)", "", "(cn:dn:=ada)"}) {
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

}  // namespace
