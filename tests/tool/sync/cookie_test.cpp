// The CSNs of sync cookies and entries: their time, their server, and what covers what.
#include "sync/cookie.h"

#include <gtest/gtest.h>

namespace zhost {
namespace {

// kA1 and kA2 come from server 001, kA2 0.866895 s later. kB1 comes from server 002 and lies
// between them in time, so the tests below can tell order on one server from order across servers.
const std::string kA1 = "20261218201748.133106Z#000000#001#000000";
const std::string kA2 = "20261218201749.000001Z#000000#001#000000";
const std::string kB1 = "20261218201748.500000Z#000003#002#000000";

TEST(SyncCookie, ACsnNamesItsTimeToTheMicrosecond) {
  auto when = CsnTime(kA1);
  ASSERT_TRUE(when.has_value());
  auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(when->time_since_epoch()).count();
  // 1797625068 is 2026-12-18 20:17:48 UTC in seconds since 1970; the fraction .133106 adds 133106
  // microseconds.
  EXPECT_EQ(micros, 1797625068LL * 1000000 + 133106);
  for (const std::string bad : {"", "garbage", "20261218201748Z#000000#001#000000", "2026121820"})
    EXPECT_FALSE(CsnTime(bad).has_value()) << bad;
}

// The clock counts nanoseconds in 64 bits: a CSN of a later year is refused, not overflowed
// (the sanitizers' build reports an overflow).
TEST(SyncCookie, ACsnPastTheClocksRangeIsRefused) {
  // 2^63 nanoseconds reach about 292 years past 1970, into April 2262: the first day of 2262 still
  // fits and that of 2263 does not.
  EXPECT_TRUE(CsnTime("22620101000000.000000Z#000000#001#000000").has_value());
  for (const std::string late :
       {"22630101000000.000000Z#000000#001#000000", "99991231235959.999999Z#000000#001#000000"})
    EXPECT_FALSE(CsnTime(late).has_value()) << late;
  auto last = CsnTime("22620101000000.000000Z#000000#001#000000");
  ASSERT_TRUE(last.has_value());
  // A count that had wrapped round would be negative, so the sign shows that the accepted time is
  // a real one.
  EXPECT_GT(last->time_since_epoch().count(), 0);
  // Month 13, hour 25 and a year written with a minus sign: the right length and separators are
  // not enough.
  for (const std::string bad :
       {"20261318201748.133106Z#000000#001#000000", "20261218251748.133106Z#000000#001#000000",
        "-0011218201748.133106Z#000000#001#000000"})
    EXPECT_FALSE(CsnTime(bad).has_value()) << bad;
}

TEST(SyncCookie, TheServerIdIsTheThirdField) {
  EXPECT_EQ(CsnSid(kA1), "001");
  EXPECT_EQ(CsnSid(kB1), "002");
  // With the third field absent the result is an empty string, not an error.
  EXPECT_EQ(CsnSid("20261218201748.133106Z#000000"), "");
  EXPECT_EQ(CsnSid("no fields"), "");
}

TEST(SyncCookie, ACookieGivesOneCsnPerServer) {
  struct Case {
    std::string cookie;
    std::map<std::string, std::string> csns;
  };
  // The third case guards the match on whole names: "delcsn=" ends in "csn=", and a plain text
  // search would wrongly report kA2 for server 001.
  const std::vector<Case> cases = {
      {"rid=000,csn=" + kA1, {{"001", kA1}}},
      {"rid=000,sid=001,csn=" + kA1 + ";" + kB1, {{"001", kA1}, {"002", kB1}}},
      {"rid=000,sid=002,csn=" + kB1 + ",delcsn=" + kA2, {{"002", kB1}}},
      {"rid=000,sid=001", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(CookieCsns(c.cookie), c.csns) << c.cookie;
}

TEST(SyncCookie, AppliedCoversWhatEveryServerHeld) {
  const std::map<std::string, std::string> applied = {{"001", kA2}, {"002", kB1}};
  struct Case {
    std::vector<std::string> held;
    bool covered;
  };
  // Each held CSN is measured against the applied one of its own server, and an equal one is
  // covered. The last case is older than both applied CSNs, yet fails because 003 has none to
  // compare with.
  const std::vector<Case> cases = {
      {{}, true},
      {{kA1}, true},
      {{kA2, kB1}, true},
      {{"20261218201750.000000Z#000000#001#000000"}, false},  // later than applied on 001
      {{"20261218201748.500000Z#000004#002#000000"}, false},  // a later count on 002
      {{"20261218201748.000000Z#000000#003#000000"}, false},  // a server never heard of
  };
  for (const Case& c : cases)
    EXPECT_EQ(Covers(applied, c.held), c.covered) << (c.held.empty() ? "(none)" : c.held[0]);
}

}  // namespace
}  // namespace zhost
