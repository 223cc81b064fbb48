// Shared test support: a fixture over a freshly seeded simulated host, and message builders.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simhost/control.h"
#include "support/log_lines.h"
#include "tools/zarvns_host/plugin/request.h"

namespace zarvtest {

// Resets the simulated host before each test and checks afterwards that every
// scope, context, lock, transaction and host mutex the plug-in took was given
// back, and that nothing was given back that was not taken.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { simhost::Reset(); }
  void TearDown() override {
    simhost::WaitForTasks();
    ExpectBalanced();
  }
  static void ExpectBalanced() {
    simhost::Balance b = simhost::GetBalance();
    EXPECT_EQ(b.scopesOpened, b.scopesEnded) << "DSA client scopes";
    EXPECT_EQ(b.contextsCreated, b.contextsFreed) << "agent contexts";
    EXPECT_EQ(b.locksTaken, b.locksReleased) << "name-base locks";
    EXPECT_EQ(b.transactionsBegun, b.transactionsFinished) << "transactions";
    EXPECT_EQ(b.liveHandles, 0) << "store handles";
    EXPECT_EQ(b.mutexesAcquired, b.mutexesReleased) << "host mutexes";
    std::string unpaired;
    for (const std::string& f : simhost::UnpairedReleases()) unpaired += " " + f;
    EXPECT_EQ(b.unpairedReleases, 0) << "releases without a take:" << unpaired;
  }
  static std::vector<std::string> Lines() { return simhost::LogTexts(); }
  // The captured lines with their levels.
  static LogLines Logged() { return simhost::Logs(); }
};

// Builds a request message: the 12-byte header, then payload fields.
using Message = zhost::Request;

}  // namespace zarvtest
