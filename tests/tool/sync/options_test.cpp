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

// The deadlines that leave a silent server: each takes 1 to 86400 seconds, and says which it is.
TEST(SyncOptions, TheDeadlinesTakeOneSecondToADay) {
  SyncOptions options;
  EXPECT_EQ(options.idleSeconds, 30);
  EXPECT_EQ(options.probeTimeoutSeconds, 10);
  EXPECT_EQ(options.refreshTimeoutSeconds, 600);
  EXPECT_TRUE(TakeSyncOption(
      "--sync-idle", [] { return "1"; }, options));
  EXPECT_TRUE(TakeSyncOption(
      "--sync-probe-timeout", [] { return "2"; }, options));
  EXPECT_TRUE(TakeSyncOption(
      "--sync-refresh-timeout", [] { return "86400"; }, options));
  EXPECT_EQ(options.idleSeconds, 1);
  EXPECT_EQ(options.probeTimeoutSeconds, 2);
  EXPECT_EQ(options.refreshTimeoutSeconds, 86400);
  for (const char* option : {"--sync-idle", "--sync-probe-timeout", "--sync-refresh-timeout"}) {
    for (const char* bad : {"0", "86401", "soon"}) {
      try {
        TakeSyncOption(
            option, [&] { return bad; }, options);
        ADD_FAILURE() << option << " " << bad << " was taken";
      } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(option), std::string::npos) << e.what();
      }
    }
  }
}

}  // namespace
}  // namespace zhost
