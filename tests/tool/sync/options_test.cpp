// The options that have the host follow a live directory: the --follow list split into its URIs.
#include "sync/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zhost {
namespace {

std::vector<std::string> FollowUris(const std::string& list) {
  SyncOptions options;
  EXPECT_TRUE(TakeSyncOption(
      "--follow", [&] { return list; }, options));
  return options.uris;
}

// A comma separates two URIs only where the next one begins; the commas of a DN in a URI stay.
TEST(SyncOptions, TheFollowListIsSplitBetweenUrisOnly) {
  struct Case {
    std::string list;
    std::vector<std::string> uris;
  };
  const std::vector<Case> cases = {
      {"ldap://a", {"ldap://a"}},
      {"ldap://a,ldaps://b:636", {"ldap://a", "ldaps://b:636"}},
      {"ldap://a/ou=x,dc=zarvns,ldap://b/dc=zarvns??sub",
       {"ldap://a/ou=x,dc=zarvns", "ldap://b/dc=zarvns??sub"}},
      {"ldapi://%2Frun%2Fsock, LDAP://B/o=x,c=y", {"ldapi://%2Frun%2Fsock", "LDAP://B/o=x,c=y"}},
      {"ldap://a,,ldap://b,", {"ldap://a", "ldap://b"}},
      {",", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(FollowUris(c.list), c.uris) << c.list;
}

TEST(SyncOptions, EachUriOfTheListMustBeAnLdapUri) {
  SyncOptions options;
  options.base = "dc=zarvns";
  options.uris = FollowUris("ldap://a/ou=x,dc=zarvns,ldap://b");
  EXPECT_NO_THROW(CheckSyncOptions(options));
  options.uris = FollowUris("http://b,ldap://a");
  EXPECT_ANY_THROW(CheckSyncOptions(options));
}

}  // namespace
}  // namespace zhost
