// The sweep runner's checks against deliberately broken operations: each must be reported.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "host/host.h"
#include "simhost/control.h"
#include "support/alloc_fault.h"
#include "sweep/sweep.h"

namespace zarvtest::sweep {
namespace {

// A stand-in for a plug-in operation, built from host calls made directly: the
// broken form makes one mistake, the sound form does the same work without it.
class StandIn : public Op {
 public:
  // The callable is taken by value and moved in, so each operation owns its copy of the form it
  // runs.
  explicit StandIn(std::function<int()> call) : call_(std::move(call)) {}
  int Call() override { return call_(); }

 private:
  std::function<int()> call_;
};

// Returns the host's status. On 0 a scope is open and the calling form owes one DSAClientEnd; on
// failure the forms return -1 and end nothing.
int OpenScope() {
  THREADDATA threadData;
  return DSAClientStart(1, CTDSConnID(), CTDSTaskID(), 0, &threadData);
}

// Created and destroyed around each test by the fixture. It is global because the forms below
// capture nothing.
RixMutex gMutex = nullptr;
uint32_t* gKeptList = nullptr;  // what the broken form keeps, freed once it is reported

// One mistake and its corrected twin. Both forms go through the same runs with the same settings,
// so a difference in the reports comes from the mistake alone.
struct Case {
  const char* name;
  std::function<int()> broken;
  std::function<int()> sound;
  Fault fault;         // what the run makes fail
  const char* report;  // a text of the failure the runner reports for the broken form
  std::function<void(Op&)> configure = [](Op&) {};
  std::function<void()> cleanUp = [] {};  // gives back what the broken form kept
};

// Occurrence 1 picks the first call of the function in the run.
Fault HostFails(const char* function) {
  Fault f;
  f.kind = Fault::Kind::kHost;
  f.function = function;
  f.occurrence = 1;
  return f;
}
Fault Throws(const char* function) {
  Fault f;
  f.kind = Fault::Kind::kThrow;
  f.function = function;
  f.occurrence = 1;
  return f;
}

const simhost::Guid kGuid = simhost::MakeGuid(0xB0);  // the server's own entry

std::vector<Case> Cases() {
  return {
      {"a host ID list never freed",
       [] {
         // Start from an empty list, so that the call makes a new block rather than extending one
         // left from before.
         gKeptList = nullptr;
         return AddIDToList(7, &gKeptList);
       },
       [] {
         uint32_t* list = nullptr;
         int status = AddIDToList(7, &list);
         std::free(list);
         return status;
       },
       Fault{}, "host blocks handed to the plug-in and not freed", [](Op&) {},
       [] { std::free(gKeptList); }},
      {"an allocation failure ends the scope with 0",
       [] {
         if (OpenScope() != 0) return -1;
         // The mismatch under test: the scope is told 0 while the caller gets ERR_OUT_OF_MEMORY.
         // No allocation has to fail for this, so the clean run is enough.
         DSAClientEnd(0, 0xFFFFFFFFu, 0xFFFFFFFFu);
         return static_cast<int>(ERR_OUT_OF_MEMORY);
       },
       [] {
         if (OpenScope() != 0) return -1;
         DSAClientEnd(ERR_OUT_OF_MEMORY, 0xFFFFFFFFu, 0xFFFFFFFFu);
         return static_cast<int>(ERR_OUT_OF_MEMORY);
       },
       Fault{}, "the status the scope was ended with", [](Op& op) { op.endsWithStatus = true; }},
      {"a lock released after the host refused it",
       [] {
         // The status is dropped. The clean run is balanced; only when the host refuses the lock
         // does the release below have no take to match.
         BeginNameBaseLock(2, nullptr, nullptr, 2);
         EndNameBaseLock();
         return 0;
       },
       [] {
         // Returns 0 even when the lock is refused, which is why the case lists BeginNameBaseLock
         // as ignored.
         if (BeginNameBaseLock(2, nullptr, nullptr, 2) == 0) EndNameBaseLock();
         return 0;
       },
       HostFails("BeginNameBaseLock"),
       "unpaired releases (a release without a take): EndNameBaseLock",
       [](Op& op) { op.ignored = {"BeginNameBaseLock"}; }},
      {"a scope ended twice",
       [] {
         if (OpenScope() != 0) return -1;
         DSAClientEnd(0, 0xFFFFFFFFu, 0xFFFFFFFFu);
         DSAClientEnd(0, 0xFFFFFFFFu, 0xFFFFFFFFu);
         return 0;
       },
       [] {
         if (OpenScope() != 0) return -1;
         DSAClientEnd(0, 0xFFFFFFFFu, 0xFFFFFFFFu);
         return 0;
       },
       Fault{}, "unpaired releases (a release without a take): DSAClientEnd"},
      {"a lock kept when a host exception passes",
       [] {
         BeginNameBaseLock(2, nullptr, nullptr, 2);
         uint32_t id = 0;
         // When this call throws, the release below is skipped and one lock stays held, which the
         // case's clean-up gives back.
         MapGUIDToObjectID(kGuid.data(), &id);
         EndNameBaseLock();
         return 0;
       },
       [] {
         // The destructor releases the lock during unwinding as well as on a normal return.
         struct Lock {
           Lock() { BeginNameBaseLock(2, nullptr, nullptr, 2); }
           ~Lock() { EndNameBaseLock(); }
         } lock;
         uint32_t id = 0;
         return MapGUIDToObjectID(kGuid.data(), &id);
       },
       Throws("MapGUIDToObjectID"), "name-base locks", [](Op&) {}, [] { EndNameBaseLock(); }},
      {"a host mutex kept", [] { return Rix_MutexAcquire(gMutex); },
       [] {
         int status = Rix_MutexAcquire(gMutex);
         if (status == 0) Rix_MutexRelease(gMutex);
         return status;
       },
       Fault{}, "host mutexes", [](Op&) {}, [] { Rix_MutexRelease(gMutex); }},
  };
}

class SweepChecks : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(alloc::Init());
    ASSERT_EQ(Rix_MutexCreate("harness", &gMutex), 0);
  }
  void TearDown() override { Rix_MutexDestroy(&gMutex); }

  // The failures the runner reports for one run of the form, as texts.
  static std::vector<std::string> Reports(const Case& c, const std::function<int()>& form) {
    // The factory refers to c but copies the form; the entry is used only inside this function, so
    // c outlives it.
    Entry entry{"stand-in", c.name, [&c, form] {
                  auto op = std::make_unique<StandIn>(form);
                  c.configure(*op);
                  return std::unique_ptr<Op>(std::move(op));
                }};
    ::testing::TestPartResultArray results;
    {
      ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      // The clean run comes first because its status is the reference for the faulted run. A case
      // without a fault, such as the scope ended twice, gets this run only.
      const RunResult clean = RunOnce(entry, Fault{}, std::nullopt);
      if (c.fault.kind != Fault::Kind::kNone) RunOnce(entry, c.fault, clean.status);
    }
    // The interceptor is gone by now, so later failures count against the real test again.
    std::vector<std::string> texts;
    for (int i = 0; i < results.size(); ++i)
      texts.emplace_back(results.GetTestPartResult(i).message());
    return texts;
  }
};

// The parameter is an index into Cases(), which builds a new vector on every call; the case is
// therefore copied out of the temporary.
TEST_P(SweepChecks, ReportTheBrokenFormAndPassTheSoundOne) {
  const Case c = Cases()[GetParam()];
  SCOPED_TRACE(c.name);
  const std::vector<std::string> broken = Reports(c, c.broken);
  // Must come before the sound form runs, which would otherwise start with the broken form's lock
  // or mutex still held.
  c.cleanUp();
  bool reported = false;
  // One matching report is enough; the broken form may cause others too.
  for (const std::string& text : broken) reported |= text.find(c.report) != std::string::npos;
  EXPECT_TRUE(reported) << "the runner did not report \"" << c.report << "\" (" << broken.size()
                        << " other reports)";
  const std::vector<std::string> sound = Reports(c, c.sound);
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(sound.empty()) << "the sound form is reported: " << sound.front();
}

// The range follows the size of Cases(), so a new case there is run without a change here.
INSTANTIATE_TEST_SUITE_P(Broken, SweepChecks, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& param) {
                           // GoogleTest wants test names of letters, digits and underscores, so "a
                           // host mutex kept" becomes "a_host_mutex_kept". Case names must stay
                           // distinct after this replacement.
                           std::string name = Cases()[param.param].name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
}  // namespace zarvtest::sweep
