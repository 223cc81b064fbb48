// UID report queue: order, takes, the mutex's life cycle, and reports racing with workers.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

#include "uid_fixture.h"

namespace {

using zarvtest::Debug;
using zarvtest::Error;
using zarvtest::LogLines;

class UidQueue : public zarvtest::UidEventTest {};

TEST_F(UidQueue, ElementsAreTakenFromTheHeadInOrderUntilTheQueueRunsEmpty) {
  std::string dns[] = {"cn=a,o=org", "cn=b,o=org", "cn=c,o=org"};
  for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(AddDNToQueue(100 + i, dns[i].data()), 0);
  ASSERT_EQ(QueueContent(), (std::vector<Queued>{{100, dns[0]}, {101, dns[1]}, {102, dns[2]}}));
  EXPECT_EQ(Logged()[0],
            Debug("AddDNToQueue: uid=0x00000064 dn=\"cn=a,o=org\" element=" + Ptr(MirkQueue)));

  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    simhost::ClearLogs();
    const UidQueueElement* head = MirkQueue;
    const UidQueueElement* next = head->link;
    unsigned int uid = 0;
    char dn[kQueueDNBytes];
    std::memset(dn, 'x', sizeof dn);
    ASSERT_EQ(RemoveDNFromQueue(&uid, dn), 0);
    EXPECT_EQ(uid, 100 + i);
    EXPECT_STREQ(dn, dns[i].c_str());
    EXPECT_EQ(MirkQueue, next);
    char hex[11];
    std::snprintf(hex, sizeof hex, "0x%08x", 100 + i);
    EXPECT_EQ(Logged(), (LogLines{Debug("RemoveDNFromQueue: start  MirkQueue = " + Ptr(head)),
                                  Debug("RemoveDNFromQueue: element=" + Ptr(head) + " uid=" + hex +
                                        " dn=\"" + dns[i] + "\"")}));
  }

  simhost::ClearLogs();
  unsigned int uid = 55;
  char dn[kQueueDNBytes] = "untouched";
  EXPECT_EQ(RemoveDNFromQueue(&uid, dn), -1);
  EXPECT_EQ(uid, 55u);
  EXPECT_STREQ(dn, "untouched");
  EXPECT_EQ(Logged(), (LogLines{Debug("RemoveDNFromQueue: start  MirkQueue = " + Ptr(nullptr)),
                                Error("RemoveDNFromQueue: MirkQueue empty")}));
  // Every take and append held the queue's mutex and gave it back.
  EXPECT_EQ(simhost::CountCalls("Rix_MutexAcquire"), 7u);
  EXPECT_EQ(simhost::CountCalls("Rix_MutexRelease"), 7u);
  for (const auto& call : simhost::CallsOf("Rix_MutexAcquire"))
    EXPECT_EQ(call.args[0], reinterpret_cast<uintptr_t>(MirkQueueMutex));
}

TEST_F(UidQueue, WithoutAQueueNothingIsStoredOrTaken) {
  CleanupMirkQueue();
  simhost::ClearJournal();
  std::string dn = "cn=a,o=org";
  EXPECT_EQ(AddDNToQueue(1, dn.data()), 0);
  EXPECT_EQ(Logged(), LogLines{Error("AddDNToQueue: MirkQueueMutex == NULL")});
  simhost::ClearLogs();
  unsigned int uid = 0;
  char out[kQueueDNBytes];
  EXPECT_EQ(RemoveDNFromQueue(&uid, out), -1);
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(MirkQueue, nullptr);
  EXPECT_TRUE(simhost::Journal().empty()) << "no mutex call without a queue";
}

TEST_F(UidQueue, DNLongerThanTheElementFieldIsRefused) {
  std::string longest(kQueueDNMaxLength, 'a');
  std::string tooLong(kQueueDNMaxLength + 1, 'a');
  EXPECT_EQ(AddDNToQueue(1, longest.data()), 0);
  EXPECT_EQ(AddDNToQueue(2, tooLong.data()), -641);
  EXPECT_EQ(Logged().back(), Error("AddDNToQueue: dn longer than 513 bytes"));
  EXPECT_EQ(QueueContent(), (std::vector<Queued>{{1, longest}}));
  unsigned int uid = 0;
  char out[kQueueDNBytes];
  ASSERT_EQ(RemoveDNFromQueue(&uid, out), 0);
  EXPECT_EQ(std::string(out), longest);
}

TEST_F(UidQueue, InitializeCreatesTheMutexOnce) {
  // The fixture created it; a second call changes nothing.
  RixMutex before = MirkQueueMutex;
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(InitializeMirkQueue(), 0);
  EXPECT_EQ(MirkQueueMutex, before);
  EXPECT_EQ(simhost::CountCalls("Rix_MutexCreate"), 0u);

  CleanupMirkQueue();
  simhost::ClearJournal();
  EXPECT_EQ(InitializeMirkQueue(), 0);
  auto create = simhost::CallsOf("Rix_MutexCreate");
  ASSERT_EQ(create.size(), 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(create[0].args[0]), "Mirk queue");
  EXPECT_EQ(create[0].args[1], reinterpret_cast<uintptr_t>(&MirkQueueMutex));
  EXPECT_NE(MirkQueueMutex, nullptr);

  CleanupMirkQueue();
  simhost::FailNext("Rix_MutexCreate", -150);
  EXPECT_EQ(InitializeMirkQueue(), -150);
  EXPECT_EQ(MirkQueueMutex, nullptr);
}

TEST_F(UidQueue, CleanupFreesEveryElementAndDestroysTheMutexWhileHoldingIt) {
  std::string dn = "cn=a,o=org";
  for (uint32_t uid : {1u, 2u, 3u}) ASSERT_EQ(AddDNToQueue(uid, dn.data()), 0);
  const uintptr_t mutex = reinterpret_cast<uintptr_t>(MirkQueueMutex);
  simhost::ClearJournal();
  simhost::ClearLogs();
  CleanupMirkQueue();
  EXPECT_EQ(MirkQueue, nullptr);
  EXPECT_EQ(MirkQueueMutex, nullptr);
  auto journal = simhost::Journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].function, "Rix_MutexAcquire");
  EXPECT_EQ(journal[0].args[0], mutex);
  EXPECT_EQ(journal[1].function, "Rix_MutexDestroy");
  EXPECT_EQ(journal[1].args[0], reinterpret_cast<uintptr_t>(&MirkQueueMutex));

  simhost::ClearJournal();
  CleanupMirkQueue();
  EXPECT_TRUE(simhost::Journal().empty());
  EXPECT_TRUE(Lines().empty()) << "cleanup writes no line";
}

// Several threads report distinct UIDs while the workers they request drain the
// queue: every accepted report is processed by exactly one run.
TEST_F(UidQueue, ConcurrentReportsAreEachProcessedExactlyOnce) {
  constexpr uint32_t kThreads = 4, kEach = 150, kFirstUid = 10000;
  for (uint32_t i = 0; i < kThreads * kEach; ++i)
    AddUser("CN=s" + std::to_string(kFirstUid + i), std::nullopt);
  simhost::ClearLogs();

  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (uint32_t t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t, &failures] {
      for (uint32_t i = 0; i < kEach; ++i) {
        uint32_t uid = kFirstUid + t * kEach + i;
        if (Report(uid, "cn=s" + std::to_string(uid) + ",o=org") != 0) ++failures[t];
      }
    });
  for (auto& th : threads) th.join();
  simhost::WaitForTasks();

  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  EXPECT_EQ(MirkQueue, nullptr);
  simhost::Balance b = simhost::GetBalance();
  EXPECT_EQ(b.tasksRequested, kThreads * kEach);
  EXPECT_EQ(b.tasksFinished, kThreads * kEach);

  std::map<uint32_t, int> processed;
  for (const std::string& line : Lines()) {
    unsigned uid = 0, dnUid = 0;
    if (std::sscanf(line.c_str(), "ProcessUIDEvent: finished ok  uid=0x%x dn=\"cn=s%u,o=org\"",
                    &uid, &dnUid) == 2) {
      EXPECT_EQ(uid, dnUid) << "the UID travels with its own DN";
      ++processed[uid];
    }
  }
  ASSERT_EQ(processed.size(), kThreads * kEach);
  for (const auto& [uid, times] : processed) {
    EXPECT_GE(uid, kFirstUid);
    EXPECT_LT(uid, kFirstUid + kThreads * kEach);
    EXPECT_EQ(times, 1) << uid;
  }
  // Each run ends with exactly one take that finds the queue empty.
  EXPECT_EQ(CountLinesStartingWith(simhost::Level::kError, "RemoveDNFromQueue: MirkQueue empty"),
            kThreads * kEach);
  size_t failed = 0;
  for (const std::string& line : Lines()) failed += line.find("failed") != std::string::npos;
  EXPECT_EQ(failed, 0u);
}

// A log line written while the mutex is held throws: the mutex is released on the way out, and
// the element taken before the second line is freed and not queued again.
TEST_F(UidQueue, AnExceptionFromALogLineReleasesTheMutex) {
  std::string dns[] = {"cn=a,o=org", "cn=b,o=org"};
  for (uint32_t i = 0; i < 2; ++i) ASSERT_EQ(AddDNToQueue(100 + i, dns[i].data()), 0);
  for (int line : {1, 2}) {
    SCOPED_TRACE(line);
    simhost::ClearJournal();
    simhost::ThrowNth("ZarvServLog", line);
    unsigned int uid = 0;
    char dn[kQueueDNBytes];
    EXPECT_THROW(RemoveDNFromQueue(&uid, dn), simhost::HostException);
    EXPECT_EQ(simhost::CountCalls("Rix_MutexAcquire"), 1u);
    EXPECT_EQ(simhost::CountCalls("Rix_MutexRelease"), 1u);
  }
  // The first take threw before taking anything, the second after taking "cn=a".
  EXPECT_EQ(QueueContent(), (std::vector<Queued>{{101, dns[1]}}));
  unsigned int uid = 0;
  char dn[kQueueDNBytes];
  EXPECT_EQ(RemoveDNFromQueue(&uid, dn), 0) << "the mutex is free again";
  EXPECT_EQ(uid, 101u);
  simhost::ClearJournal();
  simhost::ThrowNth("ZarvServLog", 2);  // the empty queue's error line
  EXPECT_THROW(RemoveDNFromQueue(&uid, dn), simhost::HostException);
  EXPECT_EQ(simhost::CountCalls("Rix_MutexRelease"), 1u);
}

// A mutex the host refuses is not released: the operation touches nothing the mutex guards,
// logs the refusal and fails with its status (cleanup, which has none, leaves the queue and the
// mutex for a later cleanup). The fixture sees no unpaired release and no block left.
TEST_F(UidQueue, RefusedMutexIsNeitherUsedNorReleased) {
  std::string a = "cn=a,o=org", b = "cn=b,o=org";
  ASSERT_EQ(AddDNToQueue(100, a.data()), 0);
  const std::vector<Queued> queued = {{100, a}};
  struct Case {
    const char* name;
    std::function<int()> call;
    std::string line;
    bool hasStatus;  // CleanupMirkQueue returns nothing
  };
  unsigned int uid = 55;
  char dn[kQueueDNBytes] = "untouched";
  const Case cases[] = {
      {"append", [&] { return AddDNToQueue(101, b.data()); },
       "AddDNToQueue: Rix_MutexAcquire failed rc=-699", true},
      {"take", [&] { return RemoveDNFromQueue(&uid, dn); },
       "RemoveDNFromQueue: Rix_MutexAcquire failed rc=-699", true},
      {"cleanup",
       [] {
         CleanupMirkQueue();
         return 0;
       },
       "CleanupMirkQueue: Rix_MutexAcquire failed rc=-699", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simhost::ClearJournal();
    simhost::ClearLogs();
    simhost::FailNext("Rix_MutexAcquire", -699);
    const int status = c.call();
    if (c.hasStatus) {
      EXPECT_EQ(status, -699);
    }
    EXPECT_EQ(simhost::CountCalls("Rix_MutexRelease"), 0u);
    EXPECT_EQ(simhost::CountCalls("Rix_MutexDestroy"), 0u);
    EXPECT_EQ(Logged().back(), Error(c.line));
    EXPECT_EQ(QueueContent(), queued);
    EXPECT_NE(MirkQueueMutex, nullptr);
  }
  EXPECT_EQ(uid, 55u);
  EXPECT_STREQ(dn, "untouched");
  EXPECT_TRUE(simhost::UnpairedReleases().empty());
}

// A report the queue's mutex is refused for fails with the refusal's status, and its worker is
// still requested; a worker whose take is refused ends its drain there and leaves the reports.
TEST_F(UidQueue, RefusedMutexFailsTheReportAndEndsTheDrain) {
  HoldWorkers();
  simhost::FailNext("Rix_MutexAcquire", -699);
  EXPECT_EQ(Report(777, "cn=x,o=org"), -699);
  EXPECT_TRUE(HasLine(
      Error("MirkReportUIDEvent: AddDNToQueue(0x00000309, \"cn=x,o=org\") failed rc=-699")));
  EXPECT_EQ(simhost::CountCalls("DSScheduleBackgroundTask"), 1u);
  EXPECT_TRUE(QueueContent().empty());

  ASSERT_EQ(Report(778, "cn=y,o=org"), 0);
  simhost::ClearLogs();
  simhost::ClearJournal();
  simhost::FailNext("Rix_MutexAcquire", -699);
  MirkQueueProc();
  EXPECT_EQ(Logged().back(), Debug("MirkQueueProc: finished err=-699"));
  EXPECT_EQ(QueueContent(), (std::vector<Queued>{{778, "cn=y,o=org"}}));
  EXPECT_EQ(simhost::CountCalls("Rix_MutexRelease"), 0u);
  auto end = simhost::CallsOf("DSAClientEnd");
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(static_cast<int>(end[0].args[0]), -699);
}

}  // namespace
