// Open stream registry: registration, write marks, close reports, the per-connection sweep, no
// host call under the registry's mutex, many threads at once, and a long random sequence against
// a plain model.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <ostream>
#include <random>
#include <thread>

#include "host/host.h"
#include "simhost/control_nameserv.h"
#include "support/fixture.h"
#include "support/journal_words.h"
#include "zarvns.h"

namespace {

using Args = std::vector<uint64_t>;

using zarvtest::W;

class Registry : public zarvtest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    simhost::ResetNameServ();
  }
  void TearDown() override {
    simhost::SetCallProbe(nullptr);
    // Tests leave nothing registered; free what a failed one left behind.
    EXPECT_EQ(OpenStreamFiles, nullptr) << "records left in the registry";
    pthread_mutex_lock(&OpenStreamsMutex);
    while (OpenStreamRecord* r = OpenStreamFiles) {
      OpenStreamFiles = r->link;
      std::free(r);
    }
    pthread_mutex_unlock(&OpenStreamsMutex);
    HostTest::TearDown();
  }

  // A host stream of the connection and task, validated through the registry.
  uint32_t Register(int connection, int task) {
    uint32_t handle = simhost::OpenHostStream(connection, task);
    EXPECT_EQ(NameServFIOValidate(connection, task, handle), 0);
    return handle;
  }

  struct Record {
    int32_t connection, task, modified;
    uint32_t handle;
    bool operator==(const Record&) const = default;
    friend void PrintTo(const Record& r, std::ostream* os) {
      *os << "{" << r.connection << ", " << r.task << ", " << r.modified << ", " << r.handle << "}";
    }
  };
  // The registry from newest to oldest.
  static std::vector<Record> Records() {
    std::vector<Record> out;
    pthread_mutex_lock(&OpenStreamsMutex);
    for (OpenStreamRecord* r = OpenStreamFiles; r != nullptr; r = r->link)
      out.push_back({r->connection, r->task, r->modified, r->handle});
    pthread_mutex_unlock(&OpenStreamsMutex);
    return out;
  }

  // The streams whose close was reported, in order.
  static std::vector<uint64_t> ReportedHandles() {
    std::vector<uint64_t> out;
    for (const auto& c : simhost::CallsOf("CloseStream")) out.push_back(c.args[2]);
    return out;
  }

  static std::vector<std::string> Functions() {
    std::vector<std::string> out;
    for (const auto& c : simhost::Journal()) out.push_back(c.function);
    return out;
  }

  // Links a record at the head from outside the library, as a writer under the mutex may.
  static void LinkFromOutside(int connection, int task, uint32_t handle) {
    auto* r = static_cast<OpenStreamRecord*>(std::malloc(sizeof(OpenStreamRecord)));
    pthread_mutex_lock(&OpenStreamsMutex);
    *r = OpenStreamRecord{OpenStreamFiles, connection, task, 0, handle};
    OpenStreamFiles = r;
    pthread_mutex_unlock(&OpenStreamsMutex);
  }
};

TEST_F(Registry, ValidatedStreamsAreRegisteredNewestFirst) {
  uint32_t a = Register(11, 1);
  uint32_t b = Register(12, 2);
  uint32_t c = Register(11, 3);
  EXPECT_EQ(Records(), (std::vector<Record>{{11, 3, 0, c}, {12, 2, 0, b}, {11, 1, 0, a}}));
  auto validate = simhost::CallsOf("FIOValidate");
  ASSERT_EQ(validate.size(), 3u);
  EXPECT_EQ(validate[1].args, (Args{12, 2, b}));
  for (uint32_t h : {a, b, c}) NameServFIOClose(h);
}

TEST_F(Registry, RefusedStreamsAreNotRegistered) {
  uint32_t h = simhost::OpenHostStream(11, 1);
  EXPECT_EQ(NameServFIOValidate(11, 2, h), 136) << "not valid for that task";
  EXPECT_EQ(NameServFIOValidate(12, 1, h), 136) << "not valid for that connection";
  simhost::FailNext("FIOValidate", 5);
  EXPECT_EQ(NameServFIOValidate(11, 1, h), 136) << "whatever the host's status";
  EXPECT_TRUE(Records().empty());
}

TEST_F(Registry, ValidatingAgainKeepsTheFirstRecord) {
  uint32_t h = Register(11, 1);
  ASSERT_EQ(NameServFIOWrite(h, 0, 1, "x"), 0);
  simhost::ShareHostStream(h, 12, 7);
  EXPECT_EQ(NameServFIOValidate(12, 7, h), 0);
  EXPECT_EQ(NameServFIOValidate(11, 1, h), 0);
  EXPECT_EQ(Records(), (std::vector<Record>{{11, 1, 1, h}}));
  NameServFIOClose(h);
}

TEST_F(Registry, WritesMarkRegisteredStreamsEvenWhenTheyFail) {
  uint32_t loose = simhost::OpenHostStream(11, 1);
  uint32_t h = Register(11, 1);
  simhost::ClearJournal();

  EXPECT_EQ(NameServFIOWrite(loose, 0, 3, "abc"), 0);
  EXPECT_EQ(Records(), (std::vector<Record>{{11, 1, 0, h}}))
      << "an unregistered write marks nothing";

  const char data[] = "payload";
  simhost::FailNext("FIOWrite", -77);
  EXPECT_EQ(NameServFIOWrite(h, 4, 7, data), -77);
  EXPECT_EQ(Records(), (std::vector<Record>{{11, 1, 1, h}})) << "marked before the write";
  auto writes = simhost::CallsOf("FIOWrite");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].args, (Args{loose, 0, 3, writes[0].args[3]}));
  EXPECT_EQ(writes[1].args, (Args{h, 4, 7, reinterpret_cast<uintptr_t>(data)}));
  EXPECT_EQ(simhost::HostStreamContents(loose), (std::vector<uint8_t>{'a', 'b', 'c'}));
  NameServFIOClose(h);
}

TEST_F(Registry, ReadsAndSizesPassStraightThrough) {
  uint32_t h = Register(11, 1);
  ASSERT_EQ(FIOWrite(h, 0, 5, "hello"), 0);
  char buffer[8] = {};
  uint64_t done = 0;
  EXPECT_EQ(NameServFIORead(h, 1, 3, buffer, &done), 0);
  EXPECT_EQ(done, 3u);
  EXPECT_STREQ(buffer, "ell");
  uint32_t size = 0;
  EXPECT_EQ(NameServFIOGetSize(h, &size), 0);
  EXPECT_EQ(size, 5u);
  simhost::FailNext("FIORead", -31);
  EXPECT_EQ(NameServFIORead(h, 9, 2, buffer, &done), -31);
  simhost::FailNext("FIOGetSize", -32);
  EXPECT_EQ(NameServFIOGetSize(h, &size), -32);
  EXPECT_EQ(
      simhost::CallsOf("FIORead").back().args,
      (Args{h, 9, 2, reinterpret_cast<uintptr_t>(buffer), reinterpret_cast<uintptr_t>(&done)}));
  EXPECT_EQ(simhost::CallsOf("FIOGetSize").back().args,
            (Args{h, reinterpret_cast<uintptr_t>(&size)}));
  EXPECT_EQ(Records(), (std::vector<Record>{{11, 1, 0, h}})) << "reads do not mark";
  NameServFIOClose(h);
}

TEST_F(Registry, ClosingAnUnregisteredStreamOnlyClosesIt) {
  uint32_t h = simhost::OpenHostStream(11, 1);
  EXPECT_EQ(NameServFIOClose(h), 0);
  EXPECT_EQ(NameServFIOClose(h), ERR_INVALID_STREAM) << "the host's result";
  EXPECT_EQ(Functions(), (std::vector<std::string>{"FIOClose", "FIOClose"}));
}

TEST_F(Registry, CloseIsReportedOnTheRecordedConnectionWithTheWrittenFlag) {
  for (int writes : {0, 1, 3}) {
    SCOPED_TRACE(writes);
    uint32_t h = Register(14, 6);
    for (int i = 0; i < writes; ++i) NameServFIOWrite(h, 0, 1, "z");
    simhost::ClearJournal();
    EXPECT_EQ(NameServFIOClose(h), 0);
    EXPECT_EQ(Functions(), (std::vector<std::string>{"FIOClose", "DSAClientStart", "CloseStream",
                                                     "DSAClientEnd"}));
    EXPECT_EQ(simhost::CallsOf("DSAClientStart")[0].args[0], 1u);
    EXPECT_EQ(simhost::CallsOf("DSAClientStart")[0].args[1], 14u);
    EXPECT_EQ(simhost::CallsOf("DSAClientStart")[0].args[2], 6u);
    EXPECT_EQ(simhost::CallsOf("DSAClientStart")[0].args[3], 0u);
    EXPECT_EQ(simhost::CallsOf("CloseStream")[0].args, (Args{14, 6, h, writes > 0 ? 1u : 0u}));
    EXPECT_EQ(simhost::CallsOf("DSAClientEnd")[0].args, (Args{0, 0xFFFFFFFFu, 0xFFFFFFFFu}));
    EXPECT_TRUE(Records().empty());
    EXPECT_FALSE(simhost::HostStreamOpen(h));
  }
}

TEST_F(Registry, CloseReturnsTheHostsCloseStatusWhateverTheReport) {
  uint32_t h = Register(11, 1);
  simhost::FailNext("FIOClose", -40);
  simhost::FailNext("CloseStream", -41);
  EXPECT_EQ(NameServFIOClose(h), -40);
  EXPECT_EQ(simhost::CountCalls("CloseStream"), 1u) << "reported although the close failed";

  uint32_t g = Register(11, 1);
  simhost::ClearJournal();
  simhost::FailNext("DSAClientStart", -42);
  EXPECT_EQ(NameServFIOClose(g), 0);
  EXPECT_EQ(Functions(), (std::vector<std::string>{"FIOClose", "DSAClientStart"}))
      << "no report without a scope";
  EXPECT_TRUE(Records().empty()) << "the record is freed all the same";
}

TEST_F(Registry, SweepOfAConnectionWithoutRecordsCallsNothing) {
  NameServCheckForOpenStreamFiles(11);
  uint32_t other = Register(12, 1);
  simhost::ClearJournal();
  NameServCheckForOpenStreamFiles(11);
  EXPECT_TRUE(simhost::Journal().empty());
  NameServFIOClose(other);
}

TEST_F(Registry, SweepClosesAndReportsTheConnectionsValidStreamsAndDropsTheRest) {
  uint32_t a = Register(11, 1);
  uint32_t keep1 = Register(12, 1);
  uint32_t b = Register(11, 2);
  uint32_t gone = Register(11, 1);
  uint32_t keep2 = Register(13, 1);
  NameServFIOWrite(b, 0, 1, "w");
  simhost::InvalidateHostStream(gone);
  simhost::ClearJournal();

  NameServCheckForOpenStreamFiles(11);

  EXPECT_EQ(Records(), (std::vector<Record>{{13, 1, 0, keep2}, {12, 1, 0, keep1}}));
  // Newest first: the invalid one is validated, then dropped without a close.
  EXPECT_EQ(Functions(),
            (std::vector<std::string>{"FIOValidate", "FIOValidate", "FIOClose", "DSAClientStart",
                                      "CloseStream", "DSAClientEnd", "FIOValidate", "FIOClose",
                                      "DSAClientStart", "CloseStream", "DSAClientEnd"}));
  auto closes = simhost::CallsOf("CloseStream");
  ASSERT_EQ(closes.size(), 2u);
  EXPECT_EQ(closes[0].args, (Args{11, 2, b, 1}));
  EXPECT_EQ(closes[1].args, (Args{11, 1, a, 0}));
  EXPECT_EQ(simhost::CallsOf("FIOValidate")[0].args, (Args{11, 1, gone}));
  EXPECT_FALSE(simhost::HostStreamOpen(a));
  EXPECT_FALSE(simhost::HostStreamOpen(b));
  EXPECT_TRUE(simhost::HostStreamOpen(keep1));

  simhost::ClearJournal();
  simhost::FailNext("DSAClientStart", -42);
  NameServCheckForOpenStreamFiles(13);
  EXPECT_EQ(Functions(), (std::vector<std::string>{"FIOValidate", "FIOClose", "DSAClientStart"}));
  EXPECT_EQ(Records(), (std::vector<Record>{{12, 1, 0, keep1}}));
  NameServCheckForOpenStreamFiles(12);
}

// A handle linked twice (a second record linked at the head from outside) leaves the registry
// to the walk: a look-up, a write and a close act on the newest record of the handle, as the
// walk finds it first, and a record at the list's end is still found.
TEST_F(Registry, HandleLinkedTwiceIsServedAsTheWalkServesIt) {
  const uint32_t a = Register(11, 1);
  const uint32_t b = Register(11, 2);
  const uint32_t c = Register(12, 3);
  simhost::ShareHostStream(b, 13, 4);
  LinkFromOutside(13, 4, b);

  NameServFIOWrite(b, 0, 1, "w");
  NameServFIOWrite(a, 0, 1, "w");
  EXPECT_EQ(NameServFIOValidate(11, 1, a), 0);
  EXPECT_EQ(NameServFIOValidate(11, 2, b), 0);
  EXPECT_EQ(Records(),
            (std::vector<Record>{{13, 4, 1, b}, {12, 3, 0, c}, {11, 2, 0, b}, {11, 1, 1, a}}))
      << "the newest record of b and the last record marked; nothing registered again";

  simhost::ClearJournal();
  NameServFIOClose(a);
  NameServFIOClose(b);
  EXPECT_EQ(Records(), (std::vector<Record>{{12, 3, 0, c}, {11, 2, 0, b}}));
  auto closes = simhost::CallsOf("CloseStream");
  ASSERT_EQ(closes.size(), 2u);
  EXPECT_EQ(closes[0].args, (Args{11, 1, a, 1})) << "the list's last record";
  EXPECT_EQ(closes[1].args, (Args{13, 4, b, 1})) << "the newest record of b";
  NameServFIOClose(b);
  EXPECT_EQ(simhost::CallsOf("CloseStream").back().args, (Args{11, 2, b, 0}));
  NameServFIOClose(c);
}

// Records below the head changed from outside, the head left as it was: two records exchange
// their handles, or their connections. Every look-up answers from the list as it now stands.
TEST_F(Registry, ChangeBelowTheHeadIsAnsweredFromTheList) {
  const uint32_t a = Register(11, 1);
  const uint32_t b = Register(11, 2);
  const uint32_t c = Register(12, 3);
  const uint32_t d = Register(13, 4);
  // Under the mutex: the records below the head, newest first.
  auto belowHead = [] {
    std::vector<OpenStreamRecord*> out;
    for (OpenStreamRecord* r = OpenStreamFiles->link; r != nullptr; r = r->link) out.push_back(r);
    return out;
  };
  pthread_mutex_lock(&OpenStreamsMutex);
  std::vector<OpenStreamRecord*> below = belowHead();
  std::swap(below[1]->handle, below[2]->handle);  // b's record now holds a, a's holds b
  pthread_mutex_unlock(&OpenStreamsMutex);

  NameServFIOWrite(a, 0, 1, "w");
  EXPECT_EQ(Records(),
            (std::vector<Record>{{13, 4, 0, d}, {12, 3, 0, c}, {11, 2, 1, a}, {11, 1, 0, b}}));
  simhost::ClearJournal();
  NameServFIOClose(a);
  EXPECT_EQ(simhost::CallsOf("CloseStream").at(0).args, (Args{11, 2, a, 1}));
  EXPECT_EQ(Records(), (std::vector<Record>{{13, 4, 0, d}, {12, 3, 0, c}, {11, 1, 0, b}}));

  pthread_mutex_lock(&OpenStreamsMutex);
  below = belowHead();
  std::swap(below[0]->connection, below[1]->connection);  // c's record now of 11, b's of 12
  pthread_mutex_unlock(&OpenStreamsMutex);
  simhost::ShareHostStream(c, 11, 3);
  simhost::ShareHostStream(b, 12, 1);
  simhost::ClearJournal();
  NameServCheckForOpenStreamFiles(12);
  EXPECT_EQ(ReportedHandles(), (std::vector<uint64_t>{b}));
  EXPECT_EQ(Records(), (std::vector<Record>{{13, 4, 0, d}, {11, 3, 0, c}}));
  simhost::ClearJournal();
  NameServCheckForOpenStreamFiles(11);
  EXPECT_EQ(ReportedHandles(), (std::vector<uint64_t>{c}));
  NameServFIOClose(d);
}

// Records each host call made while the calling thread holds the registry's mutex.
std::atomic<int> gProbed{0};
std::atomic<int> gUnderLock{0};
void ProbeRegistryMutex(const char*) {
  ++gProbed;
  if (pthread_mutex_trylock(&OpenStreamsMutex) == 0)
    pthread_mutex_unlock(&OpenStreamsMutex);
  else
    ++gUnderLock;
}

TEST_F(Registry, NoHostCallIsMadeWhileTheMutexIsHeld) {
  gProbed = 0;
  gUnderLock = 0;
  simhost::SetCallProbe(&ProbeRegistryMutex);
  // The probe sees a held mutex: this host call is made by the test under the lock.
  pthread_mutex_lock(&OpenStreamsMutex);
  SAPTree();
  pthread_mutex_unlock(&OpenStreamsMutex);
  ASSERT_EQ(gUnderLock.load(), 1);
  gUnderLock = 0;
  gProbed = 0;
  simhost::ClearJournal();

  uint32_t a = Register(11, 1);
  Register(11, 1);
  uint32_t c = Register(12, 1);
  simhost::ShareHostStream(c, 13, 1);
  NameServFIOValidate(13, 1, c);
  NameServFIOWrite(a, 0, 1, "a");
  NameServFIOWrite(99, 0, 1, "a");
  char buffer[4];
  uint64_t done;
  NameServFIORead(a, 0, 1, buffer, &done);
  uint32_t size;
  NameServFIOGetSize(a, &size);
  NameServFIOClose(a);
  NameServFIOClose(99);
  simhost::InvalidateHostStream(c);
  NameServCheckForOpenStreamFiles(12);
  NameServCheckForOpenStreamFiles(11);
  EXPECT_EQ(static_cast<size_t>(gProbed.load()), simhost::Journal().size()) << "every call probed";
  EXPECT_EQ(gUnderLock.load(), 0);
  EXPECT_EQ(simhost::CountCalls("CloseStream"), 2u);
}

// Many threads validate, write and close streams of several connections while others sweep
// connections whose owners have finished. Every registered stream is reported closed exactly
// once with its written flag; streams the host dropped are not reported; nothing is left.
TEST_F(Registry, ManyThreadsValidateWriteCloseAndSweep) {
  constexpr int kConnections = 8;  // even ones close their own streams, odd ones are swept
  constexpr int kStreams = 150;
  struct Expect {
    int connection, task;
    bool written, reported;
  };
  std::mutex expectMutex;
  std::map<uint32_t, Expect> expected;
  std::atomic<int> finished[kConnections] = {};

  auto owner = [&](int index) {
    const int connection = 100 + index;
    for (int i = 0; i < kStreams; ++i) {
      const int task = i % 3;
      uint32_t h = simhost::OpenHostStream(connection, task);
      EXPECT_EQ(NameServFIOValidate(connection, task, h), 0);
      if (i % 4 == 0) NameServFIOValidate(connection, task, h);  // a repeated validation
      const bool written = i % 2 == 0;
      if (written) {
        EXPECT_EQ(NameServFIOWrite(h, 0, 2, "ab"), 0);
      }
      bool reported = true;
      if (index % 2 == 0) {
        EXPECT_EQ(NameServFIOClose(h), 0);
      } else if (i % 5 == 0) {
        simhost::InvalidateHostStream(h);  // the sweep will drop it
        reported = false;
      }
      std::lock_guard<std::mutex> lock(expectMutex);
      expected[h] = {connection, task, written, reported};
    }
    finished[index].store(1);
  };
  auto sweeper = [&](int index) {
    const int connection = 100 + index;
    while (finished[index].load() == 0) {
      NameServCheckForOpenStreamFiles(connection + 1000);  // a connection with no records
      std::this_thread::yield();
    }
    NameServCheckForOpenStreamFiles(connection);
  };

  std::vector<std::thread> threads;
  for (int c = 0; c < kConnections; ++c) {
    threads.emplace_back(owner, c);
    if (c % 2 == 1) {
      threads.emplace_back(sweeper, c);
      threads.emplace_back(sweeper, c);  // two sweeps of the same connection race
    }
  }
  for (auto& t : threads) t.join();

  EXPECT_EQ(OpenStreamFiles, nullptr);
  std::map<uint32_t, std::vector<simhost::Call>> closes;
  for (const auto& c : simhost::CallsOf("CloseStream")) closes[c.args[2]].push_back(c);
  ASSERT_EQ(expected.size(), size_t{kConnections * kStreams});
  for (const auto& [h, e] : expected) {
    SCOPED_TRACE(h);
    if (!e.reported) {
      EXPECT_EQ(closes.count(h), 0u);
      continue;
    }
    ASSERT_EQ(closes[h].size(), 1u);
    EXPECT_EQ(closes[h][0].args, (Args{W(e.connection), W(e.task), h, e.written ? 1u : 0u}));
    EXPECT_FALSE(simhost::HostStreamOpen(h));
  }
}

}  // namespace

namespace {

// A host call that throws passes through: the unlinked record is freed and the scope ended.
TEST_F(Registry, AnExceptionFromTheHostLosesNoRecordAndNoScope) {
  for (const char* thrower : {"FIOClose", "CloseStream"}) {
    SCOPED_TRACE(thrower);
    uint32_t h = Register(11, 1);
    uint32_t other = Register(11, 2);
    simhost::ThrowNth(thrower, 1);
    EXPECT_THROW(NameServFIOClose(h), simhost::HostException);
    EXPECT_EQ(Records(), (std::vector<Record>{{11, 2, 0, other}}));
    simhost::ThrowNth(thrower, 1);
    EXPECT_THROW(NameServCheckForOpenStreamFiles(11), simhost::HostException);
    EXPECT_TRUE(Records().empty());
    ExpectBalanced();
  }
}

}  // namespace

namespace {

// The connection's close does not look at FIOClose's result: a failing close is still reported.
TEST_F(Registry, SweepReportsACloseWhoseFIOCloseFailed) {
  uint32_t older = Register(11, 1);
  uint32_t newer = Register(11, 2);
  simhost::ClearJournal();
  simhost::FailNext("FIOClose", -1);
  NameServCheckForOpenStreamFiles(11);
  auto closes = simhost::CallsOf("CloseStream");
  ASSERT_EQ(closes.size(), 2u);
  EXPECT_EQ(closes[0].args, (Args{11, 2, newer, 0}));
  EXPECT_EQ(closes[1].args, (Args{11, 1, older, 0}));
  EXPECT_TRUE(Records().empty());
}

// A write marks its record under the registry's mutex: while another thread holds the mutex, the
// write neither marks nor reaches the host, and it does both once the mutex is free.
TEST_F(Registry, WriteWaitsForTheRegistryMutex) {
  uint32_t h = Register(11, 1);
  simhost::ClearJournal();
  pthread_mutex_lock(&OpenStreamsMutex);
  std::atomic<bool> returned{false};
  std::thread writer([&] {
    EXPECT_EQ(NameServFIOWrite(h, 0, 1, "w"), 0);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(OpenStreamFiles->modified, 0) << "marked without the mutex";
  pthread_mutex_unlock(&OpenStreamsMutex);
  writer.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(Records(), (std::vector<Record>{{11, 1, 1, h}}));
  EXPECT_EQ(simhost::CountCalls("FIOWrite"), 1u);
  NameServFIOClose(h);
}

// The connection's records leave the list together; when a host call throws while one is
// handled, the records not handled yet go back into the registry, in their order.
TEST_F(Registry, AnExceptionInAConnectionsCloseKeepsTheRecordsNotHandledYet) {
  uint32_t first = Register(11, 1);
  uint32_t other = Register(12, 1);
  uint32_t second = Register(11, 2);
  uint32_t third = Register(11, 3);
  simhost::ClearJournal();
  simhost::ThrowNth("FIOClose", 2);  // the second record handled: newest first
  EXPECT_THROW(NameServCheckForOpenStreamFiles(11), simhost::HostException);
  EXPECT_EQ(simhost::CallsOf("CloseStream").size(), 1u);
  EXPECT_EQ(simhost::CallsOf("CloseStream")[0].args[2], third);
  EXPECT_EQ(Records(), (std::vector<Record>{{11, 1, 0, first}, {12, 1, 0, other}}));
  (void)second;
  ExpectBalanced();
  NameServCheckForOpenStreamFiles(11);
  NameServCheckForOpenStreamFiles(12);
  EXPECT_EQ(simhost::CallsOf("CloseStream").back().args[2], other);
}

}  // namespace

namespace {

// A long random sequence of validations, writes, closes, connection closes and changes made from
// outside the library at the list's head, some before every step; the list and the close reports
// are compared with a plain model after every step.
TEST_F(Registry, RandomSequenceKeepsTheListAsTheModelSays) {
  std::mt19937 random(14);
  std::deque<Record> model;            // newest first, as the list
  std::vector<uint32_t> unregistered;  // host streams open but not in the registry
  auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
  auto find = [&model](uint32_t h) {
    return std::find_if(model.begin(), model.end(), [h](const Record& r) { return r.handle == h; });
  };
  size_t largest = 0;
  for (int step = 0; step < 30000; ++step) {
    simhost::ClearJournal();
    // Long stretches that mostly register, then mostly close: the registry grows to thousands
    // of records and empties again.
    const bool growing = (step / 3000) % 2 == 0;
    const int what = static_cast<int>(random() % 100);
    // Upper bounds of validate, validate again, write, close, connection close, outside link.
    static constexpr int kGrow[] = {70, 75, 85, 90, 91, 97}, kShrink[] = {20, 27, 40, 80, 88, 95};
    const int* const at = growing ? kGrow : kShrink;
    SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(what));
    // Before every operation, none to two changes at the head from outside: a stream linked, the
    // head unlinked and freed, or the head's block linked again for a new stream, at its address.
    for (size_t k = pick(3); k > 0; --k) {
      const size_t change = pick(3);
      if (change == 0 || model.empty()) {
        const uint32_t h = simhost::OpenHostStream(20, 1);
        LinkFromOutside(20, 1, h);
        model.push_front({20, 1, 0, h});
        continue;
      }
      const uint32_t fresh = change == 2 ? simhost::OpenHostStream(20, 1) : 0;
      pthread_mutex_lock(&OpenStreamsMutex);
      OpenStreamRecord* r = OpenStreamFiles;
      OpenStreamFiles = r->link;
      if (change == 1) {
        std::free(r);
      } else {
        *r = OpenStreamRecord{OpenStreamFiles, 20, 1, 0, fresh};
        OpenStreamFiles = r;
      }
      pthread_mutex_unlock(&OpenStreamsMutex);
      model.pop_front();
      if (change == 2) model.push_front({20, 1, 0, fresh});
    }
    std::vector<uint64_t> reports;
    if (what < at[0]) {
      const int connection = 10 + static_cast<int>(pick(6));
      const int task = static_cast<int>(pick(3));
      const uint32_t h = simhost::OpenHostStream(connection, task);
      ASSERT_EQ(NameServFIOValidate(connection, task, h), 0);
      model.push_front({connection, task, 0, h});
    } else if (what < at[1] && !model.empty()) {
      // Validated again, also for another connection: nothing changes.
      const Record& r = model[pick(model.size())];
      simhost::ShareHostStream(r.handle, 99, 0);
      ASSERT_EQ(NameServFIOValidate(99, 0, r.handle), 0);
    } else if (what < at[2]) {
      const bool registered = !model.empty() && pick(4) != 0;
      const uint32_t h = registered ? model[pick(model.size())].handle : 0x7FFF0000u + step;
      NameServFIOWrite(h, 0, 1, "w");
      if (registered) find(h)->modified = 1;
    } else if (what < at[3]) {
      const bool registered = !model.empty() && pick(5) != 0;
      const uint32_t h = registered ? model[pick(model.size())].handle : 0x7FFF0000u + step;
      NameServFIOClose(h);
      if (registered) {
        reports.push_back(h);
        model.erase(find(h));
      }
    } else if (what < at[4]) {
      const int connection = 10 + static_cast<int>(pick(7));
      for (const Record& r : model)
        if (r.connection == connection && pick(8) == 0) simhost::InvalidateHostStream(r.handle);
      std::deque<Record> kept;
      for (const Record& r : model) {
        if (r.connection != connection)
          kept.push_back(r);
        else if (simhost::HostStreamOpen(r.handle))
          reports.push_back(r.handle);
      }
      NameServCheckForOpenStreamFiles(connection);
      model = kept;
    } else if (what < at[5]) {
      // Linked at the head from outside the library.
      const uint32_t h = simhost::OpenHostStream(20, 1);
      LinkFromOutside(20, 1, h);
      model.push_front({20, 1, 0, h});
    } else if (!model.empty()) {
      // The head unlinked and freed from outside the library.
      pthread_mutex_lock(&OpenStreamsMutex);
      OpenStreamRecord* r = OpenStreamFiles;
      OpenStreamFiles = r->link;
      std::free(r);
      pthread_mutex_unlock(&OpenStreamsMutex);
      model.pop_front();
    }
    ASSERT_EQ(ReportedHandles(), reports) << "each close reported once, in the list's order";
    ASSERT_EQ(Records(), std::vector<Record>(model.begin(), model.end()));
    largest = std::max(largest, model.size());
  }
  EXPECT_GT(largest, 500u) << "the sequence reaches a registry of some size";
  for (const Record& r : Records()) NameServCheckForOpenStreamFiles(r.connection);
}

}  // namespace
