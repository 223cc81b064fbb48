// Shared test support: a fixture over a freshly seeded simulated host, and message builders.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "simhost/control.h"
#include "support/log_lines.h"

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
class Message {
 public:
  Message(int32_t verb, int32_t version = 1) {
    Int(verb);
    Int(version);
    Int(0);  // length, patched by Seal
  }
  Message& Int(int32_t v) {
    Raw(&v, 4);
    return *this;
  }
  Message& Raw(const void* p, size_t n) {
    auto* b = static_cast<const char*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
    return *this;
  }
  Message& Unicode(const std::u16string& s) {
    Int(static_cast<int32_t>((s.size() + 1) * 2));
    Raw(s.c_str(), (s.size() + 1) * 2);
    return *this;
  }
  // Sets the declared length to the payload's size, or to the given value.
  Message& Seal(int32_t length = -1) {
    int32_t n = length >= 0 ? length : static_cast<int32_t>(bytes_.size() - 12);
    std::memcpy(bytes_.data() + 8, &n, 4);
    return *this;
  }
  char* data() { return bytes_.data(); }
  int size() const { return static_cast<int>(bytes_.size()); }

 private:
  std::vector<char> bytes_;
};

}  // namespace zarvtest
