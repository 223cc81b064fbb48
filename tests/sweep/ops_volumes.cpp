// Sweep table of the volume functions: names, mount-point values, objects, verification, settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "simhost/control.h"
#include "simhost/control_volumes.h"
#include "support/alloc_fault.h"
#include "sweep/sweep.h"
#include "volumes/volumes.h"

namespace zarvtest::sweep {
namespace {

constexpr char kVolumeDN[] = ".CN=SRV1_VOL1.O=org.T1.";
constexpr char kMountAttr[] = "linuxZarvMountPoint";
constexpr char kConfAttr[] = "ZarvVolumeConfValues";

uint32_t SeedVolumeObject(const std::string& mountValue) {
  uint32_t id = simhost::AddEntry(
      {.parent = simhost::OrganisationEntry(), .rdn = "CN=SRV1_VOL1", .objectClass = "Volume"});
  simhost::AddStringValue(id, kMountAttr, 3, mountValue);
  return id;
}

std::vector<std::string> MountPoint() {
  auto id = simhost::FindEntry(kVolumeDN);
  return id ? simhost::StringValues(*id, kMountAttr) : std::vector<std::string>{};
}

bool IsHost(const Fault& f, const char* function) {
  return f.kind == Fault::Kind::kHost && f.function == function;
}

// ---- Names and mount-point values ----

class LocalVolumeToUniVolumeOp : public Op {
 public:
  LocalVolumeToUniVolumeOp() { allocates = true; }
  int Call() override { return LocalVolumeToUniVolume(name_, &out_); }
  void CheckOutputs(const Fault&, int status) override {
    if (status != 0) {
      EXPECT_EQ(out_, nullptr);
      return;
    }
    ASSERT_NE(out_, nullptr);
    EXPECT_EQ(simhost::Utf8(out_), "VOL1");
  }
  void Release() override { std::free(out_); }
  char name_[5] = "VoL1";
  unicode* out_ = reinterpret_cast<unicode*>(0x1);
};
ZARV_SWEEP("LocalVolumeToUniVolume", "mixed_case", LocalVolumeToUniVolumeOp);

class VolumeNameToDNOp : public Op {
 public:
  VolumeNameToDNOp() { allocates = true; }
  int Call() override {
    std::u16string server = simhost::U(".CN=SRV1.O=org.T1.");
    std::copy(server.begin(), server.end(), server_);
    std::fill(std::begin(out_), std::end(out_), 0x5A5A);
    return VolumeNameToDN(name_, server_, out_);
  }
  void CheckOutputs(const Fault&, int status) override {
    if (status == 0)
      EXPECT_EQ(simhost::Utf8(out_), kVolumeDN);
    else
      EXPECT_EQ(out_[0], 0x5A5A) << "the output is written only on success";
  }
  char name_[5] = "vol1";
  unicode server_[kDNUnits] = {};
  unicode out_[kDNUnits];
};
ZARV_SWEEP("VolumeNameToDN", "server_dn", VolumeNameToDNOp);

class BuildMountPointValueOp : public Op {
 public:
  BuildMountPointValueOp() { allocates = true; }
  int Call() override { return BuildMountPointValue("/proc", &out_); }
  void CheckOutputs(const Fault&, int status) override {
    if (status != 0) {
      EXPECT_EQ(out_, nullptr);
      return;
    }
    ASSERT_NE(out_, nullptr);
    EXPECT_EQ(simhost::Utf8(out_), "PROC/proc");
  }
  void Release() override { std::free(out_); }
  unicode* out_ = reinterpret_cast<unicode*>(0x1);
};
ZARV_SWEEP("BuildMountPointValue", "proc", BuildMountPointValueOp);

// ---- Volume objects ----

// Every host failure passes through, except those of calls whose result is not used.
class ObjectOp : public Op {
 public:
  ObjectOp() {
    allocates = true;
    ignored = {"DCFreeContext", "DSAClientEnd"};
    endsWithStatus = true;
  }
};

// The verification ends its scope with the status of the step that stopped it:
// 0 after a clean run, -150 after a failed allocation, the injected status of
// a failed host call whose result it uses.
std::optional<int> VerifyEndStatus(const Fault& f, int64_t scopesOpened) {
  if (scopesOpened == 0 || IsHost(f, "DSAClientEnd")) return std::nullopt;
  switch (f.kind) {
    case Fault::Kind::kNone:
      return 0;
    case Fault::Kind::kAlloc:
      return ERR_OUT_OF_MEMORY;
    case Fault::Kind::kHost:
      return IsHost(f, "DCFreeContext") ? 0 : kInjected;
    case Fault::Kind::kThrow:
      return std::nullopt;
  }
  return std::nullopt;
}

class CreateNewObject : public ObjectOp {
 public:
  int Call() override { return CreateVolumeObject("vol1", "/proc"); }
  void CheckOutputs(const Fault& f, int status) override {
    if (status == 0) {
      EXPECT_EQ(MountPoint(), std::vector<std::string>{"PROC/proc"});
    } else if (IsHost(f, "DCModifyEntry") || (IsHost(f, "DCResolveName") && f.occurrence == 2)) {
      EXPECT_TRUE(simhost::FindEntry(kVolumeDN)) << "the object stays";
      EXPECT_TRUE(MountPoint().empty());
    } else {
      EXPECT_FALSE(simhost::FindEntry(kVolumeDN));
    }
  }
};
ZARV_SWEEP("CreateVolumeObject", "new_object", CreateNewObject);

class CreateExistingObject : public ObjectOp {
 public:
  void Setup() override { SeedVolumeObject("EXT3/old"); }
  int Call() override { return CreateVolumeObject("vol1", "/proc"); }
  void CheckOutputs(const Fault&, int) override {
    EXPECT_EQ(MountPoint(), std::vector<std::string>{"EXT3/old"});
  }
};
ZARV_SWEEP("CreateVolumeObject", "existing_object", CreateExistingObject);

class DeleteObject : public ObjectOp {
 public:
  void Setup() override { SeedVolumeObject("PROC/proc"); }
  int Call() override { return DeleteVolumeObject("vol1"); }
  void CheckOutputs(const Fault&, int status) override {
    EXPECT_EQ(simhost::FindEntry(kVolumeDN).has_value(), status != 0);
  }
};
ZARV_SWEEP("DeleteVolumeObject", "existing_object", DeleteObject);

// The body of the verification thread, run on the test's thread with a request
// block of the test's own that the body frees.
class VerifyRewrite : public Op {
 public:
  VerifyRewrite() {
    allocates = true;
    noStatus = true;
  }
  void Setup() override { SeedVolumeObject("EXT3/old"); }
  int Call() override {
    auto* request = static_cast<zarv::volumes::VerifyVolumeRequest*>(
        std::malloc(sizeof(zarv::volumes::VerifyVolumeRequest)));
    if (request == nullptr) return -150;
    std::strcpy(request->volumeName, "vol1");
    std::strcpy(request->mountPath, "/proc");
    EXPECT_EQ(VerifyMountPointAttribute(request), nullptr);
    return 0;
  }
  void CheckOutputs(const Fault& f, int) override {
    bool rewritten =
        f.kind == Fault::Kind::kNone || IsHost(f, "DCFreeContext") || IsHost(f, "DSAClientEnd");
    EXPECT_EQ(MountPoint(), std::vector<std::string>{rewritten ? "PROC/proc" : "EXT3/old"});
  }
  std::optional<int> EndStatus(const Fault& f, int, int64_t scopesOpened) const override {
    return VerifyEndStatus(f, scopesOpened);
  }
};
ZARV_SWEEP("VerifyMountPointAttribute", "rewrite", VerifyRewrite);

// Schedules a verification and waits until its thread has released everything
// it took: the request and its blocks, its context and its scope (the thread's
// last host call is DSAClientEnd, or DSAClientStart when that fails).
class ScheduleRewrite : public Op {
 public:
  ScheduleRewrite() { allocates = true; }
  void Setup() override { SeedVolumeObject("EXT3/old"); }
  int Call() override {
    const int64_t blocks = alloc::LiveBlocks();
    int status = ScheduleVerifyVolumeObject("vol1", "/proc");
    // The request is freed before the context and the scope are released, so
    // the balance is read only once the blocks are back.
    auto settled = [&] {
      if (simhost::CountCalls("DSAClientStart") == 0 || alloc::LiveBlocks() != blocks) return false;
      simhost::Balance b = simhost::GetBalance();
      // The end is counted before it is journaled: wait for both.
      return b.scopesOpened == b.scopesEnded && b.contextsCreated == b.contextsFreed &&
             simhost::CountCalls("DSAClientEnd") == static_cast<size_t>(b.scopesEnded);
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool done = status != 0;
    while (!done && std::chrono::steady_clock::now() < deadline) {
      done = settled();
      if (!done) std::this_thread::yield();
    }
    EXPECT_TRUE(done) << "the verification thread did not finish";
    return status;
  }
  // Only the request block's allocation (the first) reaches the caller's status.
  std::optional<int> Expected(const Fault& f, int clean) const override {
    if (f.kind == Fault::Kind::kAlloc && f.allocation == 1) return -150;
    return clean;
  }
  std::optional<int> EndStatus(const Fault& f, int, int64_t scopesOpened) const override {
    return VerifyEndStatus(f, scopesOpened);
  }
};
ZARV_SWEEP("ScheduleVerifyVolumeObject", "rewrite", ScheduleRewrite);

// ---- Settings ----

// The calls of one pass of OpenVolume and the context steps, in the order made.
const std::set<std::string> kReachCalls = {"getAllBroxVolumeInfo", "broxMapDNToID",
                                           "DSAClientStart",       "CreateAgentContext",
                                           "GlobalResolveEntry",   "DCAuthenticateConnection"};

// A volume known to the storage service whose object holds the setting k=1.
class SettingsOp : public Op {
 public:
  // own: the scope that is the function's own, counted in the order opened (the
  // read's, the delete's, the update's).
  explicit SettingsOp(int64_t own) {
    ignored = {"DCFreeContext", "DSAClientEnd"};
    endsWithStatus = true;
    ownScope = own;
  }
  void Setup() override {
    id_ = SeedVolumeObject("PROC/proc");
    simhost::AddStringValue(id_, kConfAttr, 3, "k=1");
    simhost::AddServerVolume("VOL1", kVolumeDN);
  }

 protected:
  std::vector<std::string> Stored() const { return simhost::StringValues(id_, kConfAttr); }
  // A failure that makes the read see no setting, which is not an error.
  static bool ReadsNothing(const Fault& f) {
    return IsHost(f, "DCReadToBuffer") || IsHost(f, "ConvertUnicodeToUTF8String");
  }
  // The status of a failing call among those that reach the object, made in
  // pass `pass` (1: the read, 2: the delete, 3: the update), by the function
  // whose own pass is `own`.
  static int ReachStatus(const Fault& f, int own) {
    int pass = f.persistent ? 1 : f.occurrence;
    if (pass < own) return -1;
    return f.function == "getAllBroxVolumeInfo" ? 1 : kInjected;
  }
  uint32_t id_ = 0;
};

class ReadSetting : public SettingsOp {
 public:
  ReadSetting() : SettingsOp(1) {}
  int Call() override {
    std::memset(value_, 'Z', sizeof value_);
    return readZarvVolumeConfValues("VOL1", "k", value_);
  }
  std::optional<int> Expected(const Fault& f, int clean) const override {
    if (ReadsNothing(f)) return 0;
    if (f.kind == Fault::Kind::kHost && kReachCalls.count(f.function) != 0)
      return ReachStatus(f, 1);
    return SettingsOp::Expected(f, clean);
  }
  void CheckOutputs(const Fault& f, int status) override {
    EXPECT_STREQ(value_, status == 0 && !ReadsNothing(f) ? "1" : "");
    EXPECT_EQ(Stored(), std::vector<std::string>{"k=1"});
  }
  char value_[513];
};
ZARV_SWEEP("readZarvVolumeConfValues", "found", ReadSetting);

class DeleteSetting : public SettingsOp {
 public:
  DeleteSetting() : SettingsOp(2) { allocates = true; }
  int Call() override { return deleteZarvVolumeConfValues("VOL1", "k"); }
  std::optional<int> Expected(const Fault& f, int clean) const override {
    if (ReadsNothing(f)) return 0;
    if (f.kind == Fault::Kind::kHost && kReachCalls.count(f.function) != 0)
      return ReachStatus(f, 2);
    return SettingsOp::Expected(f, clean);
  }
  void CheckOutputs(const Fault& f, int status) override {
    bool removed = status == 0 && !ReadsNothing(f);
    EXPECT_EQ(Stored(), removed ? std::vector<std::string>{} : std::vector<std::string>{"k=1"});
  }
};
ZARV_SWEEP("deleteZarvVolumeConfValues", "found", DeleteSetting);

class UpdateSetting : public SettingsOp {
 public:
  UpdateSetting() : SettingsOp(3) { allocates = true; }
  int Call() override { return updateZarvVolumeConfValues("VOL1", "k", "2"); }
  // The delete's change record is the first allocation, the update's the second.
  std::optional<int> Expected(const Fault& f, int clean) const override {
    if (f.kind == Fault::Kind::kAlloc) return f.allocation == 1 ? -1 : -150;
    if (ReadsNothing(f)) return 0;
    if (f.kind == Fault::Kind::kHost && kReachCalls.count(f.function) != 0)
      return ReachStatus(f, 3);
    if (AddStep(f) || IsHost(f, "DCModifyEntry") || IsHost(f, "ConvertUTF8ToUnicodeString"))
      return AddStep(f) ? kInjected : -1;
    return SettingsOp::Expected(f, clean);
  }
  void CheckOutputs(const Fault& f, int status) override {
    std::vector<std::string> stored = Stored();
    std::sort(stored.begin(), stored.end());
    using V = std::vector<std::string>;
    if (status == 0)
      EXPECT_EQ(stored, ReadsNothing(f) ? (V{"k=1", "k=2"}) : V{"k=2"});
    else if (status == -1 || AddStep(f))
      EXPECT_EQ(stored, V{"k=1"}) << "nothing removed, or the removed setting put back";
    else
      EXPECT_EQ(stored, V{}) << "the update could not reach the object after the removal";
  }

 private:
  // A failure of the addition itself, once the removal succeeded.
  static bool AddStep(const Fault& f) {
    return !f.persistent && f.occurrence == 2 &&
           (IsHost(f, "DCModifyEntry") || IsHost(f, "ConvertUTF8ToUnicodeString"));
  }
};
ZARV_SWEEP("updateZarvVolumeConfValues", "replace", UpdateSetting);

ZARV_SWEEP_EXEMPT("UniUnderscore", "data: the separator string");

}  // namespace
}  // namespace zarvtest::sweep
