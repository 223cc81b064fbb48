// Sweep table of the UID report service: the request entry, the queue and the worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/host.h"
#include "support/fixture.h"
#include "sweep/sweep.h"
#include "zarvns.h"

namespace zarvtest::sweep {
namespace {

struct Report {
  uint32_t uid;
  std::string dn;
  bool operator==(const Report&) const = default;
};

// The queue from head to tail (read with no worker running).
std::vector<Report> QueueContent() {
  std::vector<Report> out;
  for (UidQueueElement* e = MirkQueue; e != nullptr; e = e->link) out.push_back({e->uid, e->dn});
  return out;
}

// Whether fault f refuses the k-th acquire of the queue's mutex (every acquire when persistent).
bool RefusesAcquire(const Fault& f, int k) {
  return IsHostFault(f, "Rix_MutexAcquire") && (f.persistent || f.occurrence == k);
}

// An operation on an existing queue; the queue's elements are its retained blocks.
class QueueOp : public Op {
 public:
  void Setup() override {
    ASSERT_EQ(InitializeMirkQueue(), 0);
    u1_ = simhost::AddEntry({.parent = simhost::OrganisationEntry(),
                             .rdn = "CN=u1",
                             .objectClass = "inetOrgPerson",
                             .uid = 500});
    simhost::AddEntry(
        {.parent = simhost::OrganisationEntry(), .rdn = "CN=u2", .objectClass = "inetOrgPerson"});
  }
  int64_t Retained() override { return static_cast<int64_t>(QueueContent().size()); }
  void Teardown() override { CleanupMirkQueue(); }

 protected:
  uint32_t u1_ = 0;
};

// A report through mirk_rpc_handler (or straight to its verb) of a UID the host
// does not map yet: queued, and drained by the worker that the report requests.
// Host failures do not change the answer, except a refused acquire of the queue's mutex when
// the report is appended (the first acquire); a failed element allocation does too. The report
// is either drained or, when no worker ran or the worker could not take it, still queued once.
template <bool kThroughHandler>
class ReportOp : public QueueOp {
 public:
  ReportOp() { allocates = true; }
  std::optional<int> Expected(const Fault& f, int clean) const override {
    if (RefusesAcquire(f, 1)) return kInjected;
    return f.kind == Fault::Kind::kHost ? clean : Op::Expected(f, clean);
  }
  int Call() override {
    Message m(kMirkReportUIDEvent);
    const std::string dn = "cn=u2,o=org";
    m.Int(600).Int(static_cast<int32_t>(dn.size() + 1)).Raw(dn.c_str(), dn.size() + 1).Seal();
    replyLength_ = 77;
    reply_ = reinterpret_cast<char*>(&replyLength_);
    if (kThroughHandler) return mirk_rpc_handler(m.size(), m.data(), &replyLength_, &reply_);
    return MirkReportUIDEvent(m.size() - 12, m.data() + 12, &replyLength_, &reply_);
  }
  void CheckOutputs(const Fault& f, int status) override {
    if (kThroughHandler) {
      EXPECT_EQ(reply_, nullptr);
      EXPECT_EQ(replyLength_, 0);
    } else {
      EXPECT_EQ(reply_, reinterpret_cast<char*>(&replyLength_)) << "the verb leaves the reply";
    }
    // A report the queue could not take still has its worker requested.
    if (f.kind == Fault::Kind::kAlloc) {
      EXPECT_EQ(simhost::CountCalls("DSScheduleBackgroundTask"), 1u);
    }
    bool noWorker = IsHostFault(f, "DSScheduleBackgroundTask") ||
                    IsHostFault(f, "DSAClientStart") || (RefusesAcquire(f, 2) && !f.persistent);
    if (status == 0 && noWorker)
      EXPECT_EQ(QueueContent(), (std::vector<Report>{{600, "cn=u2,o=org"}}));
    else
      EXPECT_TRUE(QueueContent().empty()) << "the report was drained, or never queued";
  }
  int replyLength_ = 0;
  char* reply_ = nullptr;
};

ZARV_SWEEP("mirk_rpc_handler", "unmapped_uid", ReportOp<true>);
ZARV_SWEEP("MirkReportUIDEvent", "unmapped_uid", ReportOp<false>);

// A report of a UID the host maps to a user: nothing is queued, unless the
// look-up fails, which leads to queuing and a worker run.
class MappedReportOp : public ReportOp<true> {
 public:
  MappedReportOp() { allocates = false; }
  void Setup() override {
    ReportOp<true>::Setup();
    simhost::MapUidTo(600, u1_);
  }
  std::optional<int> Expected(const Fault& f, int clean) const override {
    // An allocation only happens after a failed look-up, which the sweep makes transient.
    return f.kind == Fault::Kind::kAlloc ? ERR_OUT_OF_MEMORY : clean;
  }
  void CheckOutputs(const Fault& f, int status) override {
    EXPECT_EQ(reply_, nullptr);
    EXPECT_EQ(replyLength_, 0);
    EXPECT_TRUE(QueueContent().empty());
  }
};

ZARV_SWEEP("mirk_rpc_handler", "mapped_uid", MappedReportOp);

class AddDNToQueueOp : public QueueOp {
 public:
  AddDNToQueueOp() { allocates = true; }
  void Setup() override {
    QueueOp::Setup();
    ASSERT_EQ(AddDNToQueue(1, const_cast<char*>("cn=first,o=org")), 0);
  }
  int Call() override { return AddDNToQueue(500, const_cast<char*>("cn=u1,o=org")); }
  void CheckOutputs(const Fault& f, int status) override {
    std::vector<Report> want = {{1, "cn=first,o=org"}};
    if (status == 0) want.push_back({500, "cn=u1,o=org"});
    EXPECT_EQ(QueueContent(), want);
    // An element that cannot be allocated is told once, at error level.
    const LogLines lines = simhost::Logs();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), Error("AddDNToQueue: malloc failed")),
              f.kind == Fault::Kind::kAlloc ? 1 : 0);
  }
};

ZARV_SWEEP("AddDNToQueue", "at_the_tail", AddDNToQueueOp);

class RemoveDNFromQueueOp : public QueueOp {
 public:
  RemoveDNFromQueueOp() = default;
  void Setup() override {
    QueueOp::Setup();
    ASSERT_EQ(AddDNToQueue(1, const_cast<char*>("cn=first,o=org")), 0);
    ASSERT_EQ(AddDNToQueue(2, const_cast<char*>("cn=second,o=org")), 0);
  }
  int Call() override { return RemoveDNFromQueue(&uid_, dn_); }
  void CheckOutputs(const Fault& f, int status) override {
    if (RefusesAcquire(f, 1)) {
      EXPECT_EQ(uid_, 0u);
      EXPECT_STREQ(dn_, "");
      EXPECT_EQ(QueueContent(),
                (std::vector<Report>{{1, "cn=first,o=org"}, {2, "cn=second,o=org"}}));
      return;
    }
    ASSERT_EQ(status, 0);
    EXPECT_EQ(uid_, 1u);
    EXPECT_STREQ(dn_, "cn=first,o=org");
    EXPECT_EQ(QueueContent(), (std::vector<Report>{{2, "cn=second,o=org"}}));
  }
  unsigned int uid_ = 0;
  char dn_[kQueueDNBytes] = {};
};

ZARV_SWEEP("RemoveDNFromQueue", "head", RemoveDNFromQueueOp);

class InitializeMirkQueueOp : public Op {
 public:
  int Call() override { return InitializeMirkQueue(); }
  void CheckOutputs(const Fault&, int status) override {
    EXPECT_EQ(MirkQueueMutex != nullptr, status == 0);
    EXPECT_EQ(MirkQueue, nullptr);
  }
  void Teardown() override { CleanupMirkQueue(); }
};

ZARV_SWEEP("InitializeMirkQueue", "no_queue_yet", InitializeMirkQueueOp);

class CleanupMirkQueueOp : public QueueOp {
 public:
  CleanupMirkQueueOp() { noStatus = true; }
  void Setup() override {
    QueueOp::Setup();
    for (uint32_t uid : {1u, 2u, 3u}) ASSERT_EQ(AddDNToQueue(uid, const_cast<char*>("cn=x")), 0);
  }
  int Call() override {
    CleanupMirkQueue();
    return 0;
  }
  void CheckOutputs(const Fault& f, int) override {
    if (RefusesAcquire(f, 1)) {
      // The queue and its mutex are left for a later cleanup (Teardown's).
      EXPECT_EQ(QueueContent().size(), 3u);
      EXPECT_NE(MirkQueueMutex, nullptr);
      return;
    }
    EXPECT_EQ(MirkQueue, nullptr);
    EXPECT_EQ(MirkQueueMutex, nullptr);
  }
};

ZARV_SWEEP("CleanupMirkQueue", "three_queued", CleanupMirkQueueOp);

// The worker on two queued reports: it drains both whatever fails while it
// processes them; a scope it cannot open leaves the queue as it was, and a take
// the queue's mutex is refused for ends the drain there.
class MirkQueueProcOp : public QueueOp {
 public:
  MirkQueueProcOp() { noStatus = true; }
  void Setup() override {
    QueueOp::Setup();
    ASSERT_EQ(AddDNToQueue(500, const_cast<char*>("cn=u1,o=org")), 0);
    ASSERT_EQ(AddDNToQueue(600, const_cast<char*>("cn=u2,o=org")), 0);
  }
  int Call() override {
    MirkQueueProc();
    return 0;
  }
  void CheckOutputs(const Fault& f, int) override {
    if (IsHostFault(f, "DSAClientStart") || RefusesAcquire(f, 1))
      EXPECT_EQ(QueueContent(), (std::vector<Report>{{500, "cn=u1,o=org"}, {600, "cn=u2,o=org"}}));
    else if (RefusesAcquire(f, 2))
      EXPECT_EQ(QueueContent(), (std::vector<Report>{{600, "cn=u2,o=org"}}));
    else
      EXPECT_TRUE(QueueContent().empty());
  }
};

ZARV_SWEEP("MirkQueueProc", "two_reports", MirkQueueProcOp);

// One report processed inside a scope the test holds open: the entry has no
// uidNumber, so the mapping is dropped and read again.
class ProcessUIDEventOp : public Op {
 public:
  void Setup() override {
    simhost::AddEntry(
        {.parent = simhost::OrganisationEntry(), .rdn = "CN=u2", .objectClass = "inetOrgPerson"});
    THREADDATA threadData;
    ASSERT_EQ(DSAClientStart(1, CTDSConnID(), CTDSTaskID(), 0, &threadData), 0);
  }
  int Call() override { return ProcessUIDEvent(600, const_cast<char*>("cn=u2,o=org")); }
  void Teardown() override { DSAClientEnd(0, 0xFFFFFFFFu, 0xFFFFFFFFu); }
};

ZARV_SWEEP("ProcessUIDEvent", "uid_not_mapped", ProcessUIDEventOp);

ZARV_SWEEP_EXEMPT("MirkRPCs", "data: the verb table; its verb is swept through the handler");
ZARV_SWEEP_EXEMPT("MirkQueue", "data: the queue's head, checked by every queue entry");
ZARV_SWEEP_EXEMPT("MirkQueueMutex", "data: the queue's mutex");
ZARV_SWEEP_EXEMPT("UniComma", "data: a constant string");

}  // namespace
}  // namespace zarvtest::sweep
