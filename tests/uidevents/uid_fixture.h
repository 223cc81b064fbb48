// Shared fixture of the UID report tests: a queue that exists, report messages, held workers.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/scope.h"
#include "support/fixture.h"
#include "zarvns.h"

namespace zarvtest {

class UidEventTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_EQ(InitializeMirkQueue(), 0);
    simhost::ClearJournal();
  }
  void TearDown() override {
    // The life-cycle calls must not overlap with workers.
    simhost::WaitForTasks();
    CleanupMirkQueue();
    HostTest::TearDown();
  }

  // Sends a report whose DN field holds `count` bytes of `bytes`; `extra`
  // bytes follow inside the message but outside the DN's count.
  int ReportBytes(uint32_t uid, const std::string& bytes, uint32_t count,
                  const std::string& extra = "") {
    Message m(kMirkReportUIDEvent);
    m.Int(static_cast<int32_t>(uid)).Int(static_cast<int32_t>(count)).Raw(bytes.data(), count);
    m.Raw(extra.data(), extra.size()).Seal();
    int replyLength = 77;
    char* reply = reinterpret_cast<char*>(&replyLength);
    int status = mirk_rpc_handler(m.size(), m.data(), &replyLength, &reply);
    EXPECT_EQ(reply, nullptr);
    EXPECT_EQ(replyLength, 0);
    return status;
  }
  // Sends a report of a zero-terminated DN.
  int Report(uint32_t uid, const std::string& dn) {
    return ReportBytes(uid, dn + '\0', static_cast<uint32_t>(dn.size() + 1));
  }

  // Requested worker runs are recorded in the journal but not started, so that
  // the queue can be looked at and drained on the test's own thread.
  static void HoldWorkers() { simhost::FailAlways("DSScheduleBackgroundTask", 0); }

  // Runs ProcessUIDEvent inside a DSA client scope, as the worker does.
  static int Process(uint32_t uid, std::string dn) {
    zarv::HostScope scope(1);
    EXPECT_TRUE(scope.Started());
    int status = ProcessUIDEvent(uid, dn.data());
    scope.End(status);
    return status;
  }

  static uint32_t AddUser(const std::string& rdn, std::optional<uint32_t> uid) {
    return simhost::AddEntry({.parent = simhost::OrganisationEntry(),
                              .rdn = rdn,
                              .objectClass = "inetOrgPerson",
                              .uid = uid});
  }

  struct Queued {
    uint32_t uid;
    std::string dn;
    bool operator==(const Queued&) const = default;
  };
  // The queue's content from head to tail (read with no worker running).
  static std::vector<Queued> QueueContent() {
    std::vector<Queued> out;
    for (UidQueueElement* e = MirkQueue; e != nullptr; e = e->link) out.push_back({e->uid, e->dn});
    return out;
  }

  static std::string Ptr(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
  }
  // Whether the log holds the line, at its level.
  static bool HasLine(const simhost::LogLine& line) {
    for (const simhost::LogLine& l : Logged())
      if (l == line) return true;
    return false;
  }
  // The lines at the level whose text begins with the prefix.
  static size_t CountLinesStartingWith(simhost::Level level, const std::string& prefix) {
    size_t n = 0;
    for (const simhost::LogLine& l : Logged())
      n += l.level == level && l.text.rfind(prefix, 0) == 0;
    return n;
  }
};

}  // namespace zarvtest
