// Volume objects against the simulated directory: creation, deletion and the verification thread.
#include "volumes/volume_objects.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "simhost/control_volumes.h"
#include "support/fixture.h"

#if defined(__SANITIZE_THREAD__)
#define ZARV_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The feature test sits in its own nested condition because a preprocessor without __has_feature
// could not parse the call in the line that checks for it.
#define ZARV_TEST_TSAN 1
#endif
#endif
#ifndef ZARV_TEST_TSAN
// The macro ends up defined in every build, as 1 or 0, so the stack test can use it in a plain
// #if.
#define ZARV_TEST_TSAN 0
#endif

namespace {

// The DN that the simulated server SRV1 gives a volume called vol1 in any letter case: server
// name, underscore, upper-cased volume name.
constexpr char kVolumeDN[] = ".CN=SRV1_VOL1.O=org.T1.";
constexpr char kMountAttr[] = "linuxZarvMountPoint";

// Each test works on one directory object and then checks three traces of the call: the stored
// values, the journal of host calls and the captured log lines.
class VolumeObjects : public zarvtest::HostTest {
 protected:
  std::optional<uint32_t> Object(const char* dn = kVolumeDN) { return simhost::FindEntry(dn); }
  // An absent object and an object without the attribute both give an empty list, so a test that
  // must tell them apart checks Object() as well.
  std::vector<std::string> MountPoint(const char* dn = kVolumeDN) {
    auto id = Object(dn);
    return id ? simhost::StringValues(*id, kMountAttr) : std::vector<std::string>{};
  }
  // Seeds the volume object directly with the given mount-point value.
  uint32_t SeedObject(const std::string& mountValue) {
    // The entry is added through the simulator and not through CreateVolumeObject, so a test can
    // start from a value that creation would not have written. Syntax 3 is the one creation uses
    // for this attribute.
    uint32_t id = simhost::AddEntry(
        {.parent = simhost::OrganisationEntry(), .rdn = "CN=SRV1_VOL1", .objectClass = "Volume"});
    simhost::AddStringValue(id, kMountAttr, 3, mountValue);
    return id;
  }
  // Schedules a verification and waits until its thread has ended its scope.
  void Verify(const std::string& name, const std::string& path) {
    // The count is taken before scheduling, because the thread may end its scope before the next
    // line here runs. The wait needs a scope that was opened: a verification whose DSAClientStart
    // fails has no DSAClientEnd to wait for.
    size_t before = simhost::CountCalls("DSAClientEnd");
    ASSERT_EQ(ScheduleVerifyVolumeObject(name.c_str(), path.c_str()), 0);
    ASSERT_TRUE(simhost::WaitForCalls("DSAClientEnd", before + 1));
  }
  // The captured lines' texts; volume object maintenance writes to the host's debug output only,
  // so a line at any other level fails the test.
  std::vector<std::string> DebugOutput() {
    std::vector<std::string> out;
    for (const auto& l : simhost::Logs()) {
      EXPECT_EQ(l.level, simhost::Level::kDebugOutput) << l.text;
      out.push_back(l.text);
    }
    return out;
  }
  // The journal's function names, without the connection, task and server queries.
  static std::vector<std::string> HostCalls() {
    // Leaves out three identity queries, so the expected sequences hold just the calls that do the
    // work.
    std::vector<std::string> out;
    for (const auto& c : simhost::Journal())
      if (c.function != "CTDSConnID" && c.function != "CTDSTaskID" && c.function != "CTServerID")
        out.push_back(c.function);
    return out;
  }
};

TEST_F(VolumeObjects, CreateWritesTheObjectAndItsMountPoint) {
  ASSERT_EQ(CreateVolumeObject("vol1", "/proc"), 0);
  auto id = Object();
  ASSERT_TRUE(id);
  EXPECT_EQ(simhost::StringValues(*id, "objectClass"), std::vector<std::string>{"Volume"});
  EXPECT_EQ(simhost::StringValues(*id, "Host Resource Name"), std::vector<std::string>{"VOL1"});
  EXPECT_EQ(simhost::StringValues(*id, "Host Server"),
            std::vector<std::string>{".CN=SRV1.O=org.T1."});
  EXPECT_EQ(MountPoint(), std::vector<std::string>{"PROC/proc"});
  EXPECT_TRUE(DebugOutput().empty());

  // Everything that can be prepared locally comes first: one conversion for the name and two for
  // the mount-point value's label and path, all before the DN is split and the directory is asked.
  // The object and its mount point are two separate changes, each with its own resolve, so a
  // failure between them leaves the object in place.
  EXPECT_EQ(HostCalls(),
            (std::vector<std::string>{"DSAClientStart", "CreateAgentContext", "BeginNameBaseLock",
                                      "BuildDistName", "EndNameBaseLock", "UniFromLocal",
                                      "UniFromLocal", "UniFromLocal", "SplitDN", "DCResolveName",
                                      "DCAuthenticateConnection", "DCCreateEntry", "DCResolveName",
                                      "DCModifyEntry", "DCFreeContext", "DSAClientEnd"}));
  // One change for each attribute written at creation: class, resource name and server.
  EXPECT_EQ(simhost::CallsOf("DCCreateEntry")[0].args[2], 3u);
  // Each change's operation and syntax: the class (20), the resource name (3), the server's DN (1),
  // all ADD_ATTRIBUTE; then the mount point (3), ADD_ATTRIBUTE too.
  const auto create = simhost::CallsOf("DCCreateEntry")[0].args;
  EXPECT_EQ(std::vector<uint64_t>(create.begin() + 4, create.end()),
            (std::vector<uint64_t>{ADD_ATTRIBUTE, 20, ADD_ATTRIBUTE, 3, ADD_ATTRIBUTE, 1}));
  const auto modify = simhost::CallsOf("DCModifyEntry")[0].args;
  EXPECT_EQ(std::vector<uint64_t>(modify.begin() + 3, modify.end()),
            (std::vector<uint64_t>{ADD_ATTRIBUTE, 3}));
  auto resolves = simhost::CallsOf("DCResolveName");
  EXPECT_EQ(resolves[0].args[1], 4u);
  EXPECT_EQ(resolves[1].args[1], 4u);
  auto lock = simhost::CallsOf("BeginNameBaseLock")[0];
  EXPECT_EQ(lock.args, (std::vector<uint64_t>{2, 0, 0, 2}));
  // 514 bytes are 257 two-byte units, which is a DN of 256 characters and its terminator.
  EXPECT_EQ(simhost::CallsOf("BuildDistName")[0].args[1], 514u);
  EXPECT_EQ(simhost::CallsOf("DSAClientEnd")[0].args[0], 0u);
}

// A read lock the host refused is not released, and its status ends the scope and is returned.
TEST_F(VolumeObjects, ReadLockRefusedIsNotReleased) {
  simhost::FailNext("BeginNameBaseLock", -699);
  EXPECT_EQ(CreateVolumeObject("vol1", "/proc"), -699);
  EXPECT_EQ(simhost::CountCalls("EndNameBaseLock"), 0u);
  EXPECT_EQ(simhost::CountCalls("BuildDistName"), 0u);
  EXPECT_TRUE(simhost::UnpairedReleases().empty());
  // The journal keeps arguments as unsigned 64-bit numbers, so the cast brings the negative status
  // back.
  EXPECT_EQ(static_cast<int>(simhost::CallsOf("DSAClientEnd")[0].args[0]), -699);
  EXPECT_FALSE(Object());
}

// An existing object ends the creation before the mount point is touched, so the old value stays
// and the caller gets the directory's status.
TEST_F(VolumeObjects, ExistingObjectWritesTheFirstLineAndNoMountPoint) {
  SeedObject("EXT3/old");
  EXPECT_EQ(CreateVolumeObject("VOL1", "/proc"), ERR_ENTRY_EXISTS);
  EXPECT_EQ(DebugOutput(),
            std::vector<std::string>{"unable to create volume object, error -606\n"});
  EXPECT_EQ(simhost::CountCalls("DCModifyEntry"), 0u);
  EXPECT_EQ(MountPoint(), std::vector<std::string>{"EXT3/old"});
  // The status is widened as a signed number first, so that -606 has the same 64 bits as the
  // journal's argument.
  EXPECT_EQ(simhost::CallsOf("DSAClientEnd")[0].args[0],
            static_cast<uint64_t>(int64_t{ERR_ENTRY_EXISTS}));
}

TEST_F(VolumeObjects, MountPointFailureLeavesTheObjectWithoutIt) {
  for (const char* step : {"DCModifyEntry", "DCResolveName"}) {
    SCOPED_TRACE(step);
    // The object made in the first turn would otherwise still exist, and the second creation would
    // end with ERR_ENTRY_EXISTS before its mount-point step.
    simhost::Reset();
    // DCResolveName's second call is the one for the new object.
    simhost::FailNth(step, std::string(step) == "DCResolveName" ? 2 : 1, -699);
    // The missing path plays no part in the failure: it would only give a value starting with
    // Unknown. The status comes from the injected fault.
    EXPECT_EQ(CreateVolumeObject("vol1", "/no/such"), -699);
    EXPECT_TRUE(Object());
    EXPECT_TRUE(MountPoint().empty());
    EXPECT_EQ(DebugOutput(),
              std::vector<std::string>{"unable to add mount point attribute to volume object "
                                       "during volume object creation, error -699\n"});
    ExpectBalanced();
  }
}

// Each row fails one step ahead of DCCreateEntry. What must be undone depends on whether the scope
// was opened: only a failed DSAClientStart leaves no context to free and no scope to end.
TEST_F(VolumeObjects, CreateFailuresBeforeTheObjectAreSilent) {
  const struct {
    const char* function;
    bool contextFreed;
  } steps[] = {{"DSAClientStart", false},
               {"CreateAgentContext", true},
               {"BuildDistName", true},
               {"UniFromLocal", true},
               {"SplitDN", true},
               {"DCResolveName", true},
               {"DCAuthenticateConnection", true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.function);
    simhost::Reset();
    // Just the next call fails, so for DCResolveName this is the resolve made before the creation
    // and not the one for the new object.
    simhost::FailNext(step.function, -698);
    EXPECT_EQ(CreateVolumeObject("vol1", "/proc"), -698);
    EXPECT_FALSE(Object());
    EXPECT_TRUE(simhost::Logs().empty());
    EXPECT_EQ(simhost::CountCalls("DCCreateEntry"), 0u);
    EXPECT_EQ(simhost::CountCalls("DCFreeContext"), step.contextFreed ? 1u : 0u);
    EXPECT_EQ(simhost::CountCalls("DSAClientEnd"), step.contextFreed ? 1u : 0u);
    ExpectBalanced();
  }
}

TEST_F(VolumeObjects, CreateRefusesANameThatWouldNotFitADN) {
  // ".CN=SRV1_" + name + ".O=org.T1." has 19 units beside the name.
  std::string longest(237, 'v');
  EXPECT_EQ(CreateVolumeObject(longest.c_str(), "/proc"), 0);
  EXPECT_EQ(simhost::CountCalls("DCCreateEntry"), 1u);
  simhost::ClearJournal();
  // Another letter than in the first name, so the refusal cannot be put down to the object that
  // was just created.
  std::string tooLong(238, 'w');
  EXPECT_EQ(CreateVolumeObject(tooLong.c_str(), "/proc"), ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(simhost::CountCalls("DCCreateEntry"), 0u);
  // The name is refused inside the open scope, which still has to be ended.
  EXPECT_EQ(simhost::CountCalls("DSAClientEnd"), 1u);
}

// The object is created as vol1 and deleted as Vol1; both spellings lead to the same upper-cased
// DN.
TEST_F(VolumeObjects, DeleteRemovesTheObject) {
  ASSERT_EQ(CreateVolumeObject("vol1", "/no/such/path"), 0);
  EXPECT_EQ(MountPoint(), std::vector<std::string>{"Unknown/no/such/path"});
  simhost::ClearJournal();
  EXPECT_EQ(DeleteVolumeObject("Vol1"), 0);
  EXPECT_FALSE(Object());
  EXPECT_TRUE(simhost::FindEntry(".CN=SRV1.O=org.T1."));
  // Deletion builds no mount-point value, so there is one conversion where creation has three, and
  // one resolve, as the entry is removed directly once the connection is authenticated.
  EXPECT_EQ(HostCalls(),
            (std::vector<std::string>{"DSAClientStart", "CreateAgentContext", "BeginNameBaseLock",
                                      "BuildDistName", "EndNameBaseLock", "UniFromLocal", "SplitDN",
                                      "DCResolveName", "DCAuthenticateConnection", "DCRemoveEntry",
                                      "DCFreeContext", "DSAClientEnd"}));
  EXPECT_TRUE(simhost::Logs().empty());
}

// The resolve comes before the authentication, so a name without an object stops there and the
// connection is left alone.
TEST_F(VolumeObjects, DeleteOfAnUnresolvableObjectRemovesNothing) {
  uint32_t other = SeedObject("PROC/proc");
  EXPECT_EQ(DeleteVolumeObject("vol2"), ERR_ENTRY_NOT_FOUND);
  EXPECT_TRUE(simhost::EntryExists(other));
  EXPECT_EQ(simhost::CountCalls("DCAuthenticateConnection"), 0u);
  EXPECT_EQ(simhost::CountCalls("DCRemoveEntry"), 0u);
  EXPECT_EQ(simhost::CountCalls("DCFreeContext"), 1u);
  EXPECT_TRUE(simhost::Logs().empty());
  simhost::FailNext("DSAClientStart", -699);
  EXPECT_EQ(DeleteVolumeObject("vol1"), -699);
  // The one call counted is the first deletion's. The journal is not cleared in between, so the
  // second deletion added none.
  EXPECT_EQ(simhost::CountCalls("CreateAgentContext"), 1u);
}

// Each volume function asks for the connection first, then the task, and opens
// its scope on them.
TEST_F(VolumeObjects, ScopeIsOpenedOnTheConnectionThenTheTask) {
  SeedObject("PROC/proc");
  // The order matters: the deletion removes the object that the creation made, while the
  // verification needs the seeded vol1. Its entry goes through Verify, which waits for the thread,
  // so no late call falls into another turn's journal.
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"create", [] { CreateVolumeObject("vol2", "/proc"); }},
      {"delete", [] { DeleteVolumeObject("vol2"); }},
      {"verify", [this] { Verify("vol1", "/proc"); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    simhost::ClearJournal();
    call();
    std::vector<std::string> head;
    // Collects every call up to the first DSAClientStart, so an extra call made ahead of the scope
    // would fail the comparison as well.
    for (const auto& c : simhost::Journal()) {
      head.push_back(c.function);
      if (c.function == "DSAClientStart") break;
    }
    EXPECT_EQ(head, (std::vector<std::string>{"CTDSConnID", "CTDSTaskID", "DSAClientStart"}));
  }
}

TEST_F(VolumeObjects, VerificationThatMatchesChangesNothing) {
  SeedObject("PROC/proc");
  Verify("vol1", "/proc");
  // The line shows the name as the caller spelled it, not the upper-cased form used in the DN.
  EXPECT_EQ(DebugOutput(), std::vector<std::string>{"volume vol1 has matching attribute"});
  EXPECT_EQ(simhost::CountCalls("DCModifyEntry"), 0u);
  EXPECT_EQ(MountPoint(), std::vector<std::string>{"PROC/proc"});
  auto compare = simhost::CallsOf("DCCompareAttribute")[0];
  EXPECT_EQ(compare.args[2], 3u);
  // PROC/proc has nine characters, so with its terminator it takes 2 * (9 + 1) = 20 bytes.
  EXPECT_EQ(compare.args[3], 20u) << "DSunisize of PROC/proc";
}

TEST_F(VolumeObjects, VerificationThatDiffersRewritesTheValue) {
  uint32_t id = SeedObject("EXT3/old");
  // A second value shows that the rewrite clears the whole attribute: removing a single old value
  // would leave the other one beside the new.
  simhost::AddStringValue(id, kMountAttr, 3, "EXT3/older");
  Verify("VOL1", "/no/such");
  EXPECT_EQ(MountPoint(), std::vector<std::string>{"Unknown/no/such"});
  EXPECT_TRUE(DebugOutput().empty());
  auto modify = simhost::CallsOf("DCModifyEntry");
  ASSERT_EQ(modify.size(), 1u);
  EXPECT_EQ(modify[0].args[1], 2u) << "clear and add in one modification";
  EXPECT_EQ(std::vector<uint64_t>(modify[0].args.begin() + 3, modify[0].args.end()),
            (std::vector<uint64_t>{CLEAR_ATTRIBUTE, 3, ADD_ATTRIBUTE, 3}));
}

TEST_F(VolumeObjects, VerificationRewriteFailureWritesTheLine) {
  SeedObject("EXT3/old");
  simhost::FailNext("DCModifyEntry", -697);
  Verify("vol1", "/proc");
  // The line names the path where a volume name might be expected and has no newline at its end,
  // unlike the lines written during creation.
  EXPECT_EQ(DebugOutput(),
            std::vector<std::string>{"unable to add mount point attribute to volume /proc object, "
                                     "error -697"});
  // Clearing and adding travel in the same modification, so when it fails the old value is still
  // there.
  EXPECT_EQ(MountPoint(), std::vector<std::string>{"EXT3/old"});
}

TEST_F(VolumeObjects, VerificationThatCannotResolveIsSilent) {
  SeedObject("EXT3/old");
  // Only vol1 has an object, so the resolve fails; the context is still freed, and no line is
  // written.
  Verify("vol2", "/proc");
  EXPECT_TRUE(simhost::Logs().empty());
  EXPECT_EQ(simhost::CountCalls("DCCompareAttribute"), 0u);
  EXPECT_EQ(simhost::CountCalls("DCModifyEntry"), 0u);
  EXPECT_EQ(simhost::CountCalls("DCFreeContext"), 1u);
  EXPECT_EQ(MountPoint(), std::vector<std::string>{"EXT3/old"});
}

// A comparison that fails is not taken as a difference, so the stored value is not rewritten.
TEST_F(VolumeObjects, VerificationCompareFailureIsSilent) {
  SeedObject("EXT3/old");
  simhost::FailNext("DCCompareAttribute", -696);
  Verify("vol1", "/proc");
  EXPECT_TRUE(simhost::Logs().empty());
  EXPECT_EQ(simhost::CountCalls("DCModifyEntry"), 0u);
}

TEST_F(VolumeObjects, VerificationRunsOnADetachedThreadWithItsOwnStack) {
  // The object has to exist, as the thread's facts are taken from the compare step, which an
  // unresolved name does not reach.
  SeedObject("PROC/proc");
  Verify("vol1", "/proc");
  simhost::ThreadFacts facts = simhost::LastCompareThread();
  ASSERT_TRUE(facts.seen);
  EXPECT_FALSE(facts.mainThread);
  EXPECT_TRUE(facts.detached);
#if ZARV_TEST_TSAN
  // The thread sanitizer raises a small requested stack to its own minimum.
  EXPECT_GE(facts.stackSize, 262144u);
#else
  // 262144 bytes are 256 KiB.
  EXPECT_EQ(facts.stackSize, 262144u);
#endif
}

TEST_F(VolumeObjects, LongestAcceptedNameAndPath) {
  // A 4095-byte path is accepted and stored whole.
  SeedObject("EXT3/old");
  // The prefix has 9 characters, so 4086 letters bring the path to 4095.
  std::string path = "/no/such/" + std::string(4095 - 9, 'p');
  Verify("vol1", path);
  EXPECT_EQ(MountPoint(), std::vector<std::string>{"Unknown" + path});

  // A 255-byte name is accepted; its object's DN would not fit a DN buffer, so
  // the thread stops before resolving anything.
  simhost::ClearJournal();
  // With the 19 other characters this name would need a DN of 274, above the limit of 256.
  Verify(std::string(255, 'n'), "/proc");
  EXPECT_EQ(simhost::CountCalls("DCResolveName"), 0u);
  EXPECT_EQ(simhost::CountCalls("DCFreeContext"), 1u);

  simhost::ClearJournal();
  // Both limits are checked before a thread is made: 256 name bytes and 4096 path bytes are each
  // one too many, and the caller gets the error directly.
  EXPECT_EQ(ScheduleVerifyVolumeObject(std::string(256, 'n').c_str(), "/proc"),
            ERR_INVALID_REQUEST);
  EXPECT_EQ(ScheduleVerifyVolumeObject("vol1", (path + "x").c_str()), ERR_INVALID_REQUEST);
  EXPECT_TRUE(simhost::Journal().empty()) << "no thread started";
  EXPECT_EQ(MountPoint(), std::vector<std::string>{"Unknown" + path});
}

TEST_F(VolumeObjects, VerificationOfNullRequestEndsAtOnce) {
  EXPECT_EQ(VerifyMountPointAttribute(nullptr), nullptr);
  EXPECT_TRUE(simhost::Journal().empty());
}

TEST_F(VolumeObjects, VerificationWhoseScopeFailsOnlyReleasesTheRequest) {
  SeedObject("EXT3/old");
  simhost::FailNext("DSAClientStart", -699);
  ASSERT_EQ(ScheduleVerifyVolumeObject("vol1", "/proc"), 0);
  // The refused start is the only host event to wait for here, since the scope was not opened and
  // has no end; this is why the test does not use Verify.
  ASSERT_TRUE(simhost::WaitForCalls("DSAClientStart", 1));
  EXPECT_EQ(simhost::CountCalls("CreateAgentContext"), 0u);
  EXPECT_EQ(MountPoint(), std::vector<std::string>{"EXT3/old"});
}

}  // namespace

namespace {

// A context the host did not create is still freed, with the handle as it stands, and the scope
// ends with the operation's status.
TEST_F(VolumeObjects, FailedContextCreationStillFreesTheHandleAndEndsWithItsStatus) {
  struct Case {
    const char* name;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"create", [] { return CreateVolumeObject("vol1", "/tmp"); }},
      {"delete", [] { return DeleteVolumeObject("vol1"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second turn would otherwise also count the first one's DCFreeContext and DSAClientEnd.
    simhost::ClearJournal();
    simhost::FailNext("CreateAgentContext", -699);
    EXPECT_EQ(c.call(), -699);
    const auto frees = simhost::CallsOf("DCFreeContext");
    ASSERT_EQ(frees.size(), 1u);
    // The handle passed on is -1, widened to 64 bits in the journal, so freeing does not depend on
    // the creation having filled it in.
    EXPECT_EQ(static_cast<int64_t>(frees[0].args.at(0)), -1);
    const auto ends = simhost::CallsOf("DSAClientEnd");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(static_cast<int>(ends[0].args.at(0)), -699);
  }
}

}  // namespace
