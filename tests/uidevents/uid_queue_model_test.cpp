// The UID report queue against a plain model: a long random sequence of appends, takes, clean-ups
// and appends made from outside the library, with the exported queue compared after every step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <random>

#include "uid_fixture.h"

namespace {

class UidQueueModel : public zarvtest::UidEventTest {
 protected:
  // What a writer outside the library may do under the queue's mutex.
  static void AppendFromOutside(uint32_t uid, const std::string& dn) {
    auto* e = static_cast<UidQueueElement*>(std::malloc(sizeof(UidQueueElement)));
    e->link = nullptr;
    e->uid = uid;
    std::snprintf(e->dn, sizeof e->dn, "%s", dn.c_str());
    Rix_MutexAcquire(MirkQueueMutex);
    UidQueueElement** tail = &MirkQueue;
    while (*tail != nullptr) tail = &(*tail)->link;
    *tail = e;
    Rix_MutexRelease(MirkQueueMutex);
  }
};

TEST_F(UidQueueModel, RandomSequenceKeepsTheQueueAsTheModelSays) {
  std::mt19937 random(14);
  std::deque<Queued> model;
  bool exists = true;
  uint32_t nextUid = 1;
  for (int step = 0; step < 20000; ++step) {
    simhost::ClearLogs();
    const int what = static_cast<int>(random() % 100);
    SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(what));
    if (what < 45) {
      const uint32_t uid = nextUid++;
      std::string dn = "cn=u" + std::to_string(uid) + ",o=org";
      ASSERT_EQ(AddDNToQueue(uid, dn.data()), 0);
      if (exists) model.push_back({uid, dn});
    } else if (what < 85) {
      unsigned int uid = 0;
      char dn[kQueueDNBytes] = {};
      const int status = RemoveDNFromQueue(&uid, dn);
      if (model.empty()) {
        ASSERT_EQ(status, -1);
      } else {
        ASSERT_EQ(status, 0);
        ASSERT_EQ((Queued{uid, dn}), model.front());
        model.pop_front();
      }
    } else if (what < 95 && exists) {
      const uint32_t uid = nextUid++;
      AppendFromOutside(uid, "cn=outside" + std::to_string(uid));
      model.push_back({uid, "cn=outside" + std::to_string(uid)});
    } else if (what < 98) {
      CleanupMirkQueue();
      model.clear();
      exists = false;
    } else {
      ASSERT_EQ(InitializeMirkQueue(), 0);
      exists = true;
    }
    ASSERT_EQ(QueueContent(), std::vector<Queued>(model.begin(), model.end()));
  }
  EXPECT_GT(nextUid, 5000u);
}

// Outside code puts another list in the queue's place: the next append lands at the end of the
// list as it now stands, not behind the elements the library appended last.
TEST_F(UidQueueModel, AppendAfterTheHeadWasChangedFromOutsideLandsAtTheNewEnd) {
  std::string a = "cn=a,o=org", b = "cn=b,o=org", c = "cn=c,o=org";
  ASSERT_EQ(AddDNToQueue(1, a.data()), 0);
  ASSERT_EQ(AddDNToQueue(2, b.data()), 0);
  auto* x = static_cast<UidQueueElement*>(std::malloc(sizeof(UidQueueElement)));
  *x = UidQueueElement{nullptr, 9, "cn=x,o=org"};
  Rix_MutexAcquire(MirkQueueMutex);
  UidQueueElement* const taken = MirkQueue;  // a and b, kept alive beside the queue
  MirkQueue = x;
  Rix_MutexRelease(MirkQueueMutex);

  ASSERT_EQ(AddDNToQueue(3, c.data()), 0);
  EXPECT_EQ(QueueContent(), (std::vector<Queued>{{9, "cn=x,o=org"}, {3, c}}));
  ASSERT_EQ(taken->link->uid, 2u);
  EXPECT_EQ(taken->link->link, nullptr) << "nothing appended behind the taken elements";
  std::free(taken->link->link);
  std::free(taken->link);
  std::free(taken);
}

// A take that empties the queue and an append after it: the append starts again at the head,
// whatever the queue held before.
TEST_F(UidQueueModel, AppendAfterTheLastTakeStartsAtTheHead) {
  std::string a = "cn=a,o=org", b = "cn=b,o=org";
  ASSERT_EQ(AddDNToQueue(1, a.data()), 0);
  unsigned int uid = 0;
  char dn[kQueueDNBytes];
  ASSERT_EQ(RemoveDNFromQueue(&uid, dn), 0);
  ASSERT_EQ(MirkQueue, nullptr);
  ASSERT_EQ(AddDNToQueue(2, b.data()), 0);
  EXPECT_EQ(QueueContent(), (std::vector<Queued>{{2, b}}));
  CleanupMirkQueue();
  ASSERT_EQ(InitializeMirkQueue(), 0);
  ASSERT_EQ(AddDNToQueue(3, a.data()), 0);
  EXPECT_EQ(QueueContent(), (std::vector<Queued>{{3, a}}));
}

}  // namespace
