// Timestamp updates: the reference time of a local entry, and a closed stream attribute's value
// and entry inside one name-base transaction.
#include <gtest/gtest.h>

#include "host/host.h"
#include "nameserv/nameserv.h"
#include "simhost/control_nameserv.h"
#include "support/fixture.h"

namespace {

using Args = std::vector<uint64_t>;

class Timestamps : public zarvtest::HostTest {
 protected:
  static std::vector<std::string> Functions() {
    std::vector<std::string> out;
    for (const auto& c : simhost::Journal()) out.push_back(c.function);
    return out;
  }
};

TEST_F(Timestamps, ReferenceTimeIsRenewedUnderTheWriteLockAndLogged) {
  struct Case {
    uint32_t id;
    int fault;
    int status;
    std::string line;
  };
  const uint32_t server = simhost::ServerEntry();
  char ok[64], failed[64];
  std::snprintf(ok, sizeof ok, "UpdateLocalIDReferenceTimestamp: localID=0x%08x error 0", server);
  std::snprintf(failed, sizeof failed, "UpdateLocalIDReferenceTimestamp: localID=0x%08x error -5",
                server);
  const Case cases[] = {
      {server, 0, 0, ok},
      {server, -5, -5, failed},
      {0xABCDEF01u, 0, ERR_ENTRY_NOT_FOUND,
       "UpdateLocalIDReferenceTimestamp: localID=0xabcdef01 error -601"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    simhost::ClearJournal();
    simhost::ClearLogs();
    if (c.fault != 0) simhost::FailNext("UpdateXRefTime", c.fault);
    UpdateLocalIDReferenceTimestamp(c.id);
    EXPECT_EQ(Functions(), (std::vector<std::string>{"CTDSConnID", "CTDSTaskID", "DSAClientStart",
                                                     "BeginNameBaseLock", "UpdateXRefTime",
                                                     "EndNameBaseLock", "DSAClientEnd"}));
    const Args start = simhost::CallsOf("DSAClientStart")[0].args;
    EXPECT_EQ(Args(start.begin(), start.begin() + 4), (Args{1, 0, 1, 0}));
    EXPECT_EQ(simhost::CallsOf("BeginNameBaseLock")[0].args, (Args{1, 0, 0, 2}));
    EXPECT_EQ(simhost::CallsOf("UpdateXRefTime")[0].args, (Args{c.id}));
    EXPECT_EQ(simhost::CallsOf("DSAClientEnd")[0].args,
              (Args{static_cast<uint64_t>(c.status), 0xFFFFFFFFu, 0xFFFFFFFFu}));
    ASSERT_EQ(simhost::Logs().size(), 1u);
    EXPECT_EQ(simhost::Logs()[0].level, simhost::Level::kDebug);
    EXPECT_EQ(simhost::Logs()[0].text, c.line);
  }
}

TEST_F(Timestamps, ReferenceTimeWithoutAScopeOnlyLogs) {
  simhost::FailNext("DSAClientStart", -699);
  UpdateLocalIDReferenceTimestamp(simhost::ServerEntry());
  EXPECT_EQ(Functions(), (std::vector<std::string>{"CTDSConnID", "CTDSTaskID", "DSAClientStart"}));
  EXPECT_EQ(
      Lines(),
      (std::vector<std::string>{"UpdateLocalIDReferenceTimestamp: error -699 DSAClientStart"}));
}

}  // namespace
