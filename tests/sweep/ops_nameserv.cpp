// Sweep table of the file-server name services: look-ups, pass-throughs, the stream registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "host/host.h"
#include "simhost/control.h"
#include "simhost/control_nameserv.h"
#include "sweep/sweep.h"
#include "zarvns.h"

namespace zarvtest::sweep {
namespace {

// The directory and connection every entry of this table works on.
struct World {
  uint32_t user = 0, group = 0;
  int connection = 0;
  void Seed() {
    user = simhost::AddEntry({.parent = simhost::OrganisationEntry(),
                              .rdn = "CN=u1",
                              .objectClass = "inetOrgPerson",
                              .guid = simhost::MakeGuid(1),
                              .uid = 500});
    group = simhost::AddEntry({.parent = simhost::OrganisationEntry(),
                               .rdn = "CN=g1",
                               .objectClass = "groupOfNames",
                               .guid = simhost::MakeGuid(17)});
    simhost::SetSecurityEquivalence(user, {user, group});
    simhost::GrantManagement(user, simhost::ServerEntry());
    connection = simhost::AddConnection({.identity = user,
                                         .flags = 8,
                                         .authLevel = 2,
                                         .supervisor = true,
                                         .zarv = true,
                                         .sev = {user, group}});
    simhost::SetLocalReferral("ref:here");
  }
};

// One call whose host failures pass through unchanged unless the policy says
// otherwise; buffers and host lists live in the object.
class CallOp : public Op {
 public:
  using Fn = std::function<int(CallOp&)>;
  using Check = std::function<void(CallOp&, const Fault&, int)>;
  CallOp(Fn fn, Check check, std::map<std::string, int> fallbacks, std::set<std::string> ignores)
      : fn_(std::move(fn)), check_(std::move(check)) {
    fallback = std::move(fallbacks);
    ignored = std::move(ignores);
  }
  void Setup() override { w.Seed(); }
  int Call() override { return fn_(*this); }
  void CheckOutputs(const Fault& f, int status) override {
    if (check_) check_(*this, f, status);
  }
  void Release() override { std::free(list); }

  World w;
  uint32_t id = 0, count32 = 0, value = 0;
  int count = 0, answer = -1;
  uint32_t* list = nullptr;
  char* text = nullptr;
  unsigned char bytes[16] = {};
  unicode name[kDNUnits] = {}, tree[kDNUnits] = {};
  char narrow[3 * kDNUnits] = {};
  NETADDRESS* address = nullptr;

 private:
  Fn fn_;
  Check check_;
};

struct CallCase {
  const char* exportName;
  const char* caseName;
  CallOp::Fn fn;
  CallOp::Check check = {};  // outputs after a run
  std::map<std::string, int> fallback = {};
  std::set<std::string> ignored = {};
};

int ScopeThroughExports(CallOp& op) {
  THREADDATA threadData;
  int start = NameServDSAClientStart(1, op.w.connection, 1, 0, &threadData);
  if (start != 0) return start;
  return NameServDSAClientEnd(0, 0xFFFFFFFFu, 0xFFFFFFFFu);
}

const std::vector<CallCase>& CallCases() {
  static const std::vector<CallCase> cases = {
      // ---- look-ups ----
      {"MapDNToID", "user", [](CallOp& o) { return MapDNToID(0, "CN=u1.O=org", &o.id); },
       [](CallOp& o, const Fault&, int status) {
         if (status == 0) {
           EXPECT_EQ(o.id, o.w.user);
         }
       }},
      {"MapUnicodeDNToID", "user",
       [](CallOp& o) {
         const std::u16string n = simhost::U("CN=u1.O=org");
         return MapUnicodeDNToID(1, reinterpret_cast<const unicode*>(n.c_str()), &o.id);
       }},
      {"MapDNToIDAndGUID", "user",
       [](CallOp& o) { return MapDNToIDAndGUID(0, "CN=u1.O=org", &o.id, o.bytes); },
       [](CallOp& o, const Fault&, int status) {
         if (status != 0) return;
         EXPECT_EQ(o.id, o.w.user);
         EXPECT_EQ(std::memcmp(o.bytes, simhost::MakeGuid(1).data(), 16), 0);
       }},
      {"MapIDToUnicodeDN", "user",
       [](CallOp& o) { return MapIDToUnicodeDN(o.w.user, sizeof o.name, o.name); }},
      {"IDToTypedFullDotDN",
       "user",
       [](CallOp& o) { return IDToTypedFullDotDN(o.w.user, 0, o.narrow); },
       {},
       {},
       {"ConvertUnicodeToUTF8String"}},
      {"IDToTypedFullDotDNUnicode", "user",
       [](CallOp& o) { return IDToTypedFullDotDNUnicode(o.w.user, o.name); }},
      {"GetEntryUID", "user", [](CallOp& o) { return GetEntryUID(o.w.user, &o.id); },
       [](CallOp& o, const Fault&, int status) {
         if (status == 0) {
           EXPECT_EQ(o.id, 500u);
         }
       }},
      {"GetManagementLevel", "user",
       [](CallOp& o) { return GetManagementLevel(o.w.user, simhost::ServerEntry()); }},
      {"IsObjectSupervisor", "user",
       [](CallOp& o) { return IsObjectSupervisor(o.w.user, &o.answer); },
       [](CallOp& o, const Fault& f, int status) {
         // The answer stands before the scope ends; only the check's own failure clears it.
         EXPECT_EQ(o.answer, status == 0 || IsHostFault(f, "DSAClientEnd") ? 1 : 0);
       }},
      {"NameServGetObjectSEV", "user",
       [](CallOp& o) { return NameServGetObjectSEV(0, o.w.user, &o.count, &o.list); },
       [](CallOp& o, const Fault&, int status) { EXPECT_EQ(o.count, status == 0 ? 2 : 0); }},
      // ---- pass-throughs ----
      {"NameServDSAClientStart", "own_connection", ScopeThroughExports},
      {"NameServDSAClientEnd", "own_connection", ScopeThroughExports},
      {"NameServSAPTree", "forwards", [](CallOp&) { return NameServSAPTree(); }},
      {"NameServCTGetConnSEV", "forwards",
       [](CallOp& o) { return NameServCTGetConnSEV(o.w.connection, &o.count32, &o.list); }},
      {"NameServCTIsConsoleOperator",
       "flag_set",
       [](CallOp& o) { return NameServCTIsConsoleOperator(o.w.connection); },
       {},
       {{"ConnTblGetConnFlags", 0}}},
      {"NameServCTIsZarvConnection", "forwards",
       [](CallOp& o) { return NameServCTIsZarvConnection(o.w.connection); }},
      {"NameServCTLogoutConnection", "forwards",
       [](CallOp& o) { return NameServCTLogoutConnection(o.w.connection); }},
      {"NameServCTGetLocalReferral", "loaded",
       [](CallOp& o) { return NameServCTGetLocalReferral(&o.text); }},
      {"NameServCTGetConnLoginTime", "forwards",
       [](CallOp& o) { return NameServCTGetConnLoginTime(o.w.connection, o.bytes); }},
      {"NameServCTGetConnAuthLevel", "forwards",
       [](CallOp& o) { return NameServCTGetConnAuthLevel(o.w.connection); }},
      {"NameServCTGetConnIdentity", "forwards",
       [](CallOp& o) { return NameServCTGetConnIdentity(o.w.connection, &o.id); }},
      {"NameServCTIsSupervisor", "forwards",
       [](CallOp& o) { return NameServCTIsSupervisor(o.w.connection); }},
      {"NameServCTGetConnName", "forwards",
       [](CallOp& o) {
         return NameServCTGetConnName(o.w.connection, sizeof o.name, o.name, o.tree);
       }},
      {"NameServCTServerID", "forwards",
       [](CallOp&) { return static_cast<int>(NameServCTServerID()); }},
      {"NameServCTDSConnID", "forwards", [](CallOp&) { return NameServCTDSConnID(); }},
      {"NameServCTDSTaskID", "forwards", [](CallOp&) { return NameServCTDSTaskID(); }},
      {"NameServCTGetConnAddress", "forwards",
       [](CallOp& o) { return NameServCTGetConnAddress(o.w.connection, &o.address); }},
      {"NameServAdvertiseThruSLP", "forwards",
       [](CallOp& o) {
         return NameServAdvertiseThruSLP(1, 2, const_cast<char*>("svc"), &o.value, nullptr);
       }},
      {"UpdateLocalIDReferenceTimestamp",
       "user",
       [](CallOp& o) {
         UpdateLocalIDReferenceTimestamp(o.w.user);
         return 0;
       },
       {},
       {},
       {"DSAClientStart", "BeginNameBaseLock", "UpdateXRefTime", "DSAClientEnd"}},
  };
  return cases;
}

const bool kCallCasesRegistered = [] {
  for (const CallCase& c : CallCases())
    Register(c.exportName, c.caseName,
             [&c] { return std::make_unique<CallOp>(c.fn, c.check, c.fallback, c.ignored); });
  return true;
}();

// ---- Look-ups and the timestamp update over store handles (the exception pass) ----

// The entry's name and GUID in one scope: a value without data gives -731.
class MapIDToDNAndGUIDOp : public Op {
 public:
  MapIDToDNAndGUIDOp() { fallback = {{"NBValueH::bufferData", ERR_VALUE_DATA_MISSING}}; }
  void Setup() override { w.Seed(); }
  int Call() override { return MapIDToDNAndGUID(w.user, 1, name_, guid_); }
  void CheckOutputs(const Fault&, int status) override {
    if (status != 0) return;  // the name may be written before a GUID step fails
    EXPECT_EQ(simhost::Utf8(name_), simhost::DistName(w.user));
    EXPECT_EQ(std::memcmp(guid_, simhost::MakeGuid(1).data(), 16), 0);
  }
  World w;
  unicode name_[kDNUnits] = {};
  unsigned char guid_[16] = {};
};

class MapIDToDNOp : public Op {
 public:
  void Setup() override { w.Seed(); }
  int Call() override { return MapIDToDN(w.user, sizeof narrow_, narrow_); }
  void CheckOutputs(const Fault&, int status) override {
    if (status == 0) {
      EXPECT_EQ(std::string(narrow_), simhost::DistName(w.user).substr(1));
    }
  }
  World w;
  char narrow_[kDNUnits] = {};
};

class MapSchemaIDToNameOp : public Op {
 public:
  int Call() override { return MapSchemaIDToName(simhost::AttributeID("uidNumber"), name_); }
  void CheckOutputs(const Fault&, int status) override {
    if (status == 0) {
      EXPECT_EQ(simhost::Utf8(name_), "uidNumber");
    }
  }
  unicode name_[kDNUnits] = {};
};

// A file's stream value stamped in one transaction. The close is reported, and
// the value's timestamp moved, only when every step of the transaction
// succeeded; otherwise the transaction is undone and nothing is reported.
class UpdateTimestampOnStreamOp : public Op {
 public:
  UpdateTimestampOnStreamOp() { noStatus = true; }
  void Setup() override {
    file_ = simhost::AddEntry(
        {.parent = simhost::OrganisationEntry(), .rdn = "CN=f1", .objectClass = "document"});
    simhost::AddValue(file_, "Login Script", 21, {1, 2, 3});
    attr_ = simhost::AttributeID("Login Script");
    before_ = *simhost::ValueModificationTime(file_, "Login Script");
  }
  int Call() override {
    UpdateTimestampOnStream(file_, attr_);
    return 0;
  }
  void CheckOutputs(const Fault& f, int) override {
    // Calls whose result the update does not examine, or that only decide
    // whether the entry's own timestamp moves.
    static const std::set<std::string> kHarmless = {"BeginNameBaseLock", "ReportStreamCloseEvent",
                                                    "DSAClientEnd", "CompareTimeStamps"};
    const bool succeeded = f.kind != Fault::Kind::kHost || kHarmless.count(f.function) != 0;
    const TIMESTAMP after = *simhost::ValueModificationTime(file_, "Login Script");
    EXPECT_EQ(simhost::CountCalls("ReportStreamCloseEvent"), succeeded ? 1u : 0u);
    EXPECT_EQ(simhost::PackTimestamp(after) != simhost::PackTimestamp(before_), succeeded)
        << "the value is stamped only by a transaction that commits";
  }
  uint32_t file_ = 0, attr_ = 0;
  TIMESTAMP before_{};
};

ZARV_SWEEP("MapIDToDNAndGUID", "user_with_guid", MapIDToDNAndGUIDOp);
ZARV_SWEEP("MapIDToDN", "user", MapIDToDNOp);
ZARV_SWEEP("MapSchemaIDToName", "uid_number", MapSchemaIDToNameOp);
ZARV_SWEEP("UpdateTimestampOnStream", "stream_value", UpdateTimestampOnStreamOp);

class SetKeshUnloadedFlagOp : public Op {
 public:
  SetKeshUnloadedFlagOp() { noStatus = true; }
  int Call() override {
    SetKeshUnloadedFlag();
    char* referral = reinterpret_cast<char*>(this);
    EXPECT_EQ(NameServCTGetLocalReferral(&referral), ERR_INVALID_REQUEST);
    EXPECT_EQ(referral, reinterpret_cast<char*>(this));
    return 0;
  }
  void Teardown() override { KeshHasUnloaded = 0; }
};

ZARV_SWEEP("SetKeshUnloadedFlag", "refuses_referrals", SetKeshUnloadedFlagOp);
ZARV_SWEEP_EXEMPT("KeshHasUnloaded", "data: the unloaded flag");

// ---- The open stream registry ----

struct Record {
  int connection, task, modified;
  uint32_t handle;
  bool operator==(const Record&) const = default;
};

std::vector<Record> Registered() {
  std::vector<Record> out;
  pthread_mutex_lock(&OpenStreamsMutex);
  for (OpenStreamRecord* r = OpenStreamFiles; r != nullptr; r = r->link)
    out.push_back({r->connection, r->task, r->modified, r->handle});
  pthread_mutex_unlock(&OpenStreamsMutex);
  return out;
}

// An operation on the registry; its records are the retained blocks, and
// Teardown drops every record the run left.
class StreamOp : public Op {
 public:
  // The index's node block and its two maps.
  StreamOp() { indexBlocks = 3; }
  void Setup() override {
    a_ = simhost::AddConnection({});
    b_ = simhost::AddConnection({});
    stream_ = simhost::OpenHostStream(a_, 1);
  }
  int64_t Retained() override { return static_cast<int64_t>(Registered().size()); }
  void Teardown() override {
    for (const Record& r : Registered()) simhost::InvalidateHostStream(r.handle);
    NameServCheckForOpenStreamFiles(a_);
    NameServCheckForOpenStreamFiles(b_);
    EXPECT_TRUE(Registered().empty());
  }

 protected:
  void Validate(uint32_t handle, int connection) {
    ASSERT_EQ(NameServFIOValidate(connection, 1, handle), 0);
  }
  int a_ = 0, b_ = 0;
  uint32_t stream_ = 0;
};

class ValidateOp : public StreamOp {
 public:
  ValidateOp() {
    allocStatus = 0;  // the stream then stays unregistered
    fallback = {{"FIOValidate", 136}};
    allocates = true;
  }
  int Call() override { return NameServFIOValidate(a_, 1, stream_); }
  void CheckOutputs(const Fault& f, int status) override {
    // The record is the first allocation; a failure of the index's after it registers the
    // stream all the same.
    bool registered = status == 0 && !(f.kind == Fault::Kind::kAlloc && f.allocation == 1);
    std::vector<Record> want;
    if (registered) want.push_back({a_, 1, 0, stream_});
    EXPECT_EQ(Registered(), want);
  }
};

ZARV_SWEEP("NameServFIOValidate", "new_stream", ValidateOp);

class WriteOp : public StreamOp {
 public:
  void Setup() override {
    StreamOp::Setup();
    Validate(stream_, a_);
  }
  int Call() override { return NameServFIOWrite(stream_, 0, 3, "abc"); }
  void CheckOutputs(const Fault&, int) override {
    EXPECT_EQ(Registered(), (std::vector<Record>{{a_, 1, 1, stream_}}))
        << "marked whatever the write returned";
  }
};

ZARV_SWEEP("NameServFIOWrite", "registered", WriteOp);

class ReadOp : public WriteOp {
 public:
  void Setup() override {
    WriteOp::Setup();
    ASSERT_EQ(NameServFIOWrite(stream_, 0, 3, "abc"), 0);
  }
  int Call() override {
    uint32_t size = 0;
    int status = NameServFIOGetSize(stream_, &size);
    if (status != 0) return status;
    EXPECT_EQ(size, 3u);
    char buffer[4] = {};
    uint64_t done = 0;
    return NameServFIORead(stream_, 0, 3, buffer, &done);
  }
  void CheckOutputs(const Fault&, int) override {
    EXPECT_EQ(Registered(), (std::vector<Record>{{a_, 1, 1, stream_}})) << "reads change nothing";
  }
};

ZARV_SWEEP("NameServFIORead", "registered", ReadOp);
ZARV_SWEEP("NameServFIOGetSize", "registered", ReadOp);

// Closing a registered, written stream: the record goes whatever fails; the
// close report's calls do not change the result.
class CloseOp : public WriteOp {
 public:
  CloseOp() { ignored = {"DSAClientStart", "CloseStream", "DSAClientEnd"}; }
  void Setup() override {
    WriteOp::Setup();
    ASSERT_EQ(NameServFIOWrite(stream_, 0, 3, "abc"), 0);
  }
  int Call() override { return NameServFIOClose(stream_); }
  void CheckOutputs(const Fault& f, int) override {
    EXPECT_TRUE(Registered().empty());
    size_t reports = simhost::CountCalls("CloseStream");
    EXPECT_EQ(reports, IsHostFault(f, "DSAClientStart") ? 0u : 1u);
  }
};

ZARV_SWEEP("NameServFIOClose", "registered_written", CloseOp);

// A connection with three streams (one the host no longer holds) beside
// another connection's: the first three records go whatever fails, the other stays.
class CheckForOpenOp : public StreamOp {
 public:
  CheckForOpenOp() { noStatus = true; }
  void Setup() override {
    StreamOp::Setup();
    second_ = simhost::OpenHostStream(a_, 1);
    third_ = simhost::OpenHostStream(a_, 1);
    other_ = simhost::OpenHostStream(b_, 1);
    for (uint32_t h : {stream_, second_, third_}) Validate(h, a_);
    Validate(other_, b_);
    simhost::InvalidateHostStream(second_);
  }
  int Call() override {
    NameServCheckForOpenStreamFiles(a_);
    return 0;
  }
  void CheckOutputs(const Fault&, int) override {
    EXPECT_EQ(Registered(), (std::vector<Record>{{b_, 1, 0, other_}}));
    EXPECT_LE(simhost::CountCalls("CloseStream"), 2u);
  }
  uint32_t second_ = 0, third_ = 0, other_ = 0;
};

ZARV_SWEEP("NameServCheckForOpenStreamFiles", "three_of_one_connection", CheckForOpenOp);

// A registry of 24 streams, so that the next four grow the index's handle map (the 25th) and its
// node block (the 28th); a write, a close and a connection's close between them. Whichever
// allocation fails, the list ends as the model says (a new stream whose own record failed stays
// unregistered) and every close is reported once.
class IndexGrowthOp : public StreamOp {
 public:
  IndexGrowthOp() {
    noStatus = true;
    allocates = true;
  }
  void Setup() override {
    StreamOp::Setup();
    for (int i = 0; i < 24; ++i) {
      const int connection = i % 3 == 0 ? b_ : a_;
      old_.push_back({connection, 1, 0, simhost::OpenHostStream(connection, 1)});
      Validate(old_.back().handle, connection);
    }
    for (int i = 0; i < 4; ++i) fresh_.push_back(simhost::OpenHostStream(a_, 1));
  }
  int Call() override {
    NameServFIOValidate(a_, 1, fresh_[0]);
    NameServFIOWrite(old_[4].handle, 0, 3, "abc");
    NameServFIOValidate(a_, 1, fresh_[1]);
    NameServFIOClose(old_[7].handle);
    NameServFIOValidate(a_, 1, fresh_[2]);
    NameServFIOValidate(a_, 1, fresh_[3]);
    NameServCheckForOpenStreamFiles(b_);
    return 0;
  }
  // Under host failures the generic checks (balance, blocks) hold; the list is checked here
  // for the clean run and every allocation failure.
  void CheckOutputs(const Fault& f, int) override {
    if (f.kind == Fault::Kind::kHost) return;
    std::vector<Record> kept;  // newest first, without the fresh ones
    for (auto r = old_.rbegin(); r != old_.rend(); ++r) {
      if (r->connection == b_ || r->handle == old_[7].handle) continue;
      kept.push_back(*r);
      if (r->handle == old_[4].handle) kept.back().modified = 1;
    }
    // Which of the fresh streams are registered: all of them in a clean run.
    std::vector<std::vector<Record>> allowed;
    for (unsigned with = 15;; --with) {
      std::vector<Record> want;
      for (int i = 3; i >= 0; --i)
        if (with & (1u << i)) want.push_back({a_, 1, 0, fresh_[i]});
      want.insert(want.end(), kept.begin(), kept.end());
      allowed.push_back(want);
      if (f.kind != Fault::Kind::kAlloc || with == 0) break;
    }
    const std::vector<Record> got = Registered();
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), got), allowed.end())
        << "registry after the sequence: " << got.size() << " records";
    std::vector<uint64_t> closed;
    for (const auto& call : simhost::CallsOf("CloseStream")) closed.push_back(call.args[2]);
    std::vector<uint64_t> want = {old_[7].handle};
    for (auto r = old_.rbegin(); r != old_.rend(); ++r)
      if (r->connection == b_) want.push_back(r->handle);
    EXPECT_EQ(closed, want) << "each close reported once, the connection's newest first";
  }
  std::vector<Record> old_;
  std::vector<uint32_t> fresh_;
};

ZARV_SWEEP("NameServFIOValidate", "index_grows_then_more", IndexGrowthOp);

// A record linked at the head from outside the library while the index is full: the next call
// catches up with it and must grow the index (every allocation of that may fail), and the
// write still marks the stream linked from outside.
class OutsideLinkOp : public StreamOp {
 public:
  OutsideLinkOp() {
    allocates = true;
    allocStatus = 0;  // the write walks the list instead
  }
  void Setup() override {
    StreamOp::Setup();
    // Eight records fill the index's first block of nodes.
    for (int i = 0; i < 8; ++i) {
      handles_.push_back(simhost::OpenHostStream(a_, 1));
      Validate(handles_.back(), a_);
    }
    outside_ = simhost::OpenHostStream(b_, 2);
    auto* r = static_cast<OpenStreamRecord*>(std::malloc(sizeof(OpenStreamRecord)));
    pthread_mutex_lock(&OpenStreamsMutex);
    *r = OpenStreamRecord{OpenStreamFiles, b_, 2, 0, outside_};
    OpenStreamFiles = r;
    pthread_mutex_unlock(&OpenStreamsMutex);
  }
  int Call() override {
    const int first = NameServFIOWrite(handles_[1], 0, 3, "abc");
    const int second = NameServFIOWrite(outside_, 0, 3, "abc");
    return first != 0 ? first : second;
  }
  void CheckOutputs(const Fault&, int) override {
    std::vector<Record> want = {{b_, 2, 1, outside_}};
    for (size_t i = handles_.size(); i-- > 0;) want.push_back({a_, 1, i == 1 ? 1 : 0, handles_[i]});
    EXPECT_EQ(Registered(), want);
  }
  std::vector<uint32_t> handles_;
  uint32_t outside_ = 0;
};

ZARV_SWEEP("NameServFIOWrite", "after_a_link_from_outside", OutsideLinkOp);

ZARV_SWEEP_EXEMPT("OpenStreamFiles", "data: the registry's head, checked by every stream entry");
ZARV_SWEEP_EXEMPT("OpenStreamsMutex", "data: the registry's mutex");

}  // namespace
}  // namespace zarvtest::sweep
