// Names written from their components: every value, special characters included, reads back
// through libldap's own DN parser as the very components it was written from.
#include "ldap/names.h"

#include <gtest/gtest.h>
#include <ldap.h>

#include <string>
#include <vector>

#include "base/ldap_owners.h"

namespace zhost {
namespace {

// The components libldap reads from `dn`, or nothing with `parsed` false.
std::vector<NamePart> ParsedBack(const std::string& dn, bool* parsed) {
  std::vector<NamePart> out;
  DnPtr own;
  *parsed = ldap_str2dn(dn.c_str(), own.out(), LDAP_DN_FORMAT_LDAPV3) == LDAP_SUCCESS;
  if (!*parsed) return out;
  LDAPDN dnParts = own.get();
  for (int r = 0; dnParts != nullptr && dnParts[r] != nullptr; ++r)
    for (int a = 0; dnParts[r][a] != nullptr; ++a) {
      const LDAPAVA* ava = dnParts[r][a];
      // A second pair in one RDN would mean a "+" in a value was left unescaped.
      EXPECT_EQ(a, 0) << "a multi-valued RDN in '" << dn << "'";
      out.emplace_back(std::string(ava->la_attr.bv_val, ava->la_attr.bv_len),
                       std::string(ava->la_value.bv_val, ava->la_value.bv_len));
    }
  return out;
}

TEST(LdapNames, EveryValueReadsBackAsWritten) {
  const std::vector<std::string> values = {
      "Smith, John",       // a comma would end the component
      "a+b",               // a plus would start a second pair
      "x=y",               // an equals sign
      "#deadbeef",         // a leading hash would make it a BER value
      " leading",          // a leading space would be dropped
      "trailing ",         // so would a trailing one
      " both ",            //
      "back\\slash",       // the escape character itself
      "q\"uote;semi<lt>",  // the other characters LDAPv2 and RFC 4514 set apart
      "M\xc3\xbcller \xe6\x97\xa5\xe6\x9c\xac",  // UTF-8 beyond ASCII
      "in#side",                                 // a hash that does not lead
      "plain",
  };
  for (const std::string& v : values) {
    SCOPED_TRACE("value '" + v + "'");
    std::vector<NamePart> parts = {{"cn", v}, {"ou", v}};
    std::string dn = DnOfParts(parts, "");
    ASSERT_FALSE(dn.empty());
    bool parsed = false;
    EXPECT_EQ(ParsedBack(dn, &parsed), parts) << dn;
    EXPECT_TRUE(parsed) << dn;
  }
}

TEST(LdapNames, BaseFollowsTheComponentsAsWritten) {
  const std::string base = "ou=R\\2C D,o=acme";
  std::string dn = DnOfParts({{"cn", "a,b"}, {"ou", "+x"}}, base);
  EXPECT_EQ(dn.substr(dn.size() - base.size() - 1), "," + base);
  bool parsed = false;
  std::vector<NamePart> want = {{"cn", "a,b"}, {"ou", "+x"}, {"ou", "R, D"}, {"o", "acme"}};
  EXPECT_EQ(ParsedBack(dn, &parsed), want) << dn;
  EXPECT_TRUE(parsed);
}

TEST(LdapNames, TypesAreKeptAsGiven) {
  bool parsed = false;
  std::vector<NamePart> parts = {{"CN", "x"}, {"ou", "y"}};
  EXPECT_EQ(ParsedBack(DnOfParts(parts, ""), &parsed), parts);
  EXPECT_TRUE(parsed);
}

TEST(LdapNames, NoPartsIsTheBase) {
  EXPECT_EQ(DnOfParts({}, "o=acme"), "o=acme");
  EXPECT_EQ(DnOfParts({}, ""), "");
}

}  // namespace
}  // namespace zhost
