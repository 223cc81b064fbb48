// Sweep table of the identity-broker verbs, their helpers and the tree-wide look-ups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "idbroker/dispatcher.h"
#include "idbroker/guid.h"
#include "idbroker/names.h"
#include "simhost/control.h"
#include "support/fixture.h"
#include "sweep/sweep.h"
#include "zarvns.h"

namespace zarvtest::sweep {
namespace {

using Bytes = std::vector<uint8_t>;

// The seeded directory: a user with a UID and a group, both in the user's
// vector, and an entry known only to remote replicas.
struct Seeded {
  uint32_t user, group, remote;
};
Seeded Seed() {
  const uint32_t org = simhost::OrganisationEntry();
  Seeded s{};
  s.user = simhost::AddEntry({.parent = org,
                              .rdn = "CN=u1",
                              .objectClass = "inetOrgPerson",
                              .guid = simhost::MakeGuid(1),
                              .uid = 500});
  s.group = simhost::AddEntry(
      {.parent = org, .rdn = "CN=g", .objectClass = "groupOfNames", .guid = simhost::MakeGuid(2)});
  s.remote = simhost::AddEntry({.parent = org,
                                .rdn = "CN=far",
                                .objectClass = "inetOrgPerson",
                                .guid = simhost::MakeGuid(0x60),
                                .remoteOnly = true});
  simhost::SetSecurityEquivalence(s.user, {s.user, s.group});
  return s;
}

Bytes Guid(uint8_t seed) {
  simhost::Guid g = simhost::MakeGuid(seed);
  return Bytes(g.begin(), g.end());
}
Bytes Int(int32_t v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}
Bytes Units(const std::u16string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.c_str());
  return Bytes(p, p + (s.size() + 1) * 2);
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A UnicodeString field.
Bytes Field(const std::u16string& s) {
  return Cat({Int(static_cast<int32_t>((s.size() + 1) * 2)), Units(s)});
}

// A request through zarv_idbroker_handler. On success the reply is the
// expected one in the clean run, and some reply under a fault the verb rides
// out; on failure none is left, unless the scope's end failed after the verb.
class VerbRequest : public Op {
 public:
  VerbRequest(int32_t verb, Bytes payload, Bytes reply)
      : verb_(verb), payload_(std::move(payload)), reply_(std::move(reply)) {
    allocates = true;
  }
  void Setup() override { seeded_ = Seed(); }
  int Call() override {
    Message m(verb_);
    m.Raw(payload_.data(), payload_.size()).Seal();
    message_ = m;
    out_ = reinterpret_cast<char*>(0x1);
    outLength_ = -7;
    return zarv_idbroker_handler(message_.size(), message_.data(), &outLength_, &out_);
  }
  void CheckOutputs(const Fault& f, int status) override {
    const bool endFailed = f.kind == Fault::Kind::kHost && f.function == "DSAClientEnd";
    if (status != 0 && !endFailed) {
      EXPECT_EQ(out_, nullptr) << "a failed request leaves no reply";
      EXPECT_EQ(outLength_, 0);
      return;
    }
    ASSERT_NE(out_, nullptr);
    ASSERT_GT(outLength_, 0);
    if (f.kind == Fault::Kind::kNone) {
      EXPECT_EQ(Bytes(out_, out_ + outLength_), reply_);
    }
  }
  void Release() override { std::free(out_ == reinterpret_cast<char*>(0x1) ? nullptr : out_); }

 protected:
  int32_t verb_;
  Bytes payload_, reply_;
  Message message_{0};
  char* out_ = nullptr;
  int outLength_ = 0;
  Seeded seeded_{};
};

// Takes the name-base read lock whether or not its start reports a failure.
const std::set<std::string> kLockRiddenOut = {"BeginNameBaseLock"};

class GuidToName : public VerbRequest {
 public:
  GuidToName() : VerbRequest(kBroxGuidToDN, Guid(1), Units(u".CN=u1.O=org.T1.")) {
    ignored = kLockRiddenOut;
  }
};
ZARV_SWEEP("ZarvMapGUIDToDN", "known_guid", GuidToName);

// PutGUID's value without data becomes -731.
void ExpectGuidReplyFaults(Op& op) {
  op.ignored = kLockRiddenOut;
  op.fallback = {{"NBValueH::bufferData", ERR_VALUE_DATA_MISSING}};
}

class NameToGuid : public VerbRequest {
 public:
  NameToGuid()
      : VerbRequest(kBroxDNToGuid, Cat({Int(1), Field(u"CN=u1.O=org")}), Cat({Int(16), Guid(1)})) {
    ExpectGuidReplyFaults(*this);
  }
};
ZARV_SWEEP("ZarvMapDNToGUID", "two_components", NameToGuid);

// Verb 2 with the object one of the two listed entries: level 2. The list's own
// look-ups, its appends and the management checks never fail the verb.
class LevelOfListed : public VerbRequest {
 public:
  LevelOfListed()
      : VerbRequest(kBroxGuidToMgtLevel, Cat({Int(2), Guid(1), Guid(2), Guid(2)}), Int(2)) {
    ignored = {"AddIDToList", "_GlobalCheckManagement"};
  }
  std::optional<int> Expected(const Fault& f, int clean) const override {
    if (f.kind == Fault::Kind::kHost && f.function == "MapGUIDToObjectID" && !f.persistent &&
        f.occurrence > 2)
      return clean;
    return Op::Expected(f, clean);
  }
};
ZARV_SWEEP("ZarvMapGUIDToMgtLevel", "listed_object", LevelOfListed);

// Verb 3: a vector entry whose GUID cannot be read is left out, never a failure.
class VectorOfUser : public VerbRequest {
 public:
  VectorOfUser()
      : VerbRequest(kBroxDNToSEV, Field(u"CN=u1.O=org"), Cat({Int(0), Int(2), Guid(1), Guid(2)})) {
    ignored = {"BeginNameBaseLock", "NBValueH::findPresentAttr", "NBValueH::bufferData"};
  }
};
ZARV_SWEEP("ZarvMapDNToSEV", "user", VectorOfUser);

class UidToGuid : public VerbRequest {
 public:
  UidToGuid() : VerbRequest(kBroxUIDToGuid, Int(500), Cat({Int(16), Guid(1)})) {
    ExpectGuidReplyFaults(*this);
  }
};
ZARV_SWEEP("ZarvMapUIDToGUID", "mapped_uid", UidToGuid);

class GuidToUid : public VerbRequest {
 public:
  GuidToUid() : VerbRequest(kBroxGuidToUID, Guid(1), Int(500)) {}
};
ZARV_SWEEP("ZarvMapGUIDToUID", "known_guid", GuidToUid);

class LocalTree : public VerbRequest {
 public:
  LocalTree() : VerbRequest(kBroxLocalTree, Int(0), Units(u"T1")) {}
};
ZARV_SWEEP("ZarvLocalTree", "tree", LocalTree);

// ---- The helpers, called directly ----
// Their store handles get the exception pass here, outside the dispatcher's
// scope: an exception through the dispatcher would leave its scope open.

class PutGuidOp : public Op {
 public:
  PutGuidOp() {
    allocates = true;
    ExpectGuidReplyFaults(*this);
  }
  void Setup() override { seeded_ = Seed(); }
  int Call() override { return PutGUID(seeded_.user, &length_, &reply_); }
  void CheckOutputs(const Fault&, int status) override {
    if (status != 0) {
      EXPECT_EQ(reply_, nullptr);
      EXPECT_EQ(length_, -3) << "a failure leaves the length alone";
      return;
    }
    ASSERT_NE(reply_, nullptr);
    EXPECT_EQ(Bytes(reply_, reply_ + length_), Cat({Int(16), Guid(1)}));
  }
  void Release() override { std::free(reply_); }
  Seeded seeded_{};
  char* reply_ = nullptr;
  int length_ = -3;
};
ZARV_SWEEP("PutGUID", "entry_with_guid", PutGuidOp);

class GetLocalGuidOp : public Op {
 public:
  GetLocalGuidOp() { ExpectGuidReplyFaults(*this); }
  void Setup() override { seeded_ = Seed(); }
  int Call() override {
    std::memset(guid_, 0xEE, sizeof guid_);
    return GetLocalGUID(seeded_.group, guid_);
  }
  void CheckOutputs(const Fault&, int status) override {
    EXPECT_EQ(Bytes(guid_, guid_ + 16), status == 0 ? Guid(2) : Bytes(16, 0xEE));
  }
  Seeded seeded_{};
  unsigned char guid_[16];
};
ZARV_SWEEP("GetLocalGUID", "entry_with_guid", GetLocalGuidOp);

class StandardizeOp : public Op {
 public:
  explicit StandardizeOp(std::u16string name, std::u16string standard)
      : name_(std::move(name)), standard_(std::move(standard)) {}
  int Call() override {
    std::fill(std::begin(out_), std::end(out_), 0xBEEF);
    return StandardizeDN(reinterpret_cast<const unicode*>(name_.c_str()), out_);
  }
  void CheckOutputs(const Fault&, int status) override {
    EXPECT_EQ(simhost::Utf8(out_), status == 0 ? simhost::Utf8(standard_) : "");
  }
  std::u16string name_, standard_;
  unicode out_[kDNUnits];
};
class StandardizeTwo : public StandardizeOp {
 public:
  StandardizeTwo() : StandardizeOp(u"cn=u1,o=org", u"cn=u1.o=org") {}
};
class StandardizeTree : public StandardizeOp {
 public:
  StandardizeTree() : StandardizeOp(u"T1", u"[Root]") {}
};
ZARV_SWEEP("StandardizeDN", "two_components", StandardizeTwo);
ZARV_SWEEP("StandardizeDN", "tree_name", StandardizeTree);

// A failing management check gives level 0.
class ManagementLevelOp : public Op {
 public:
  ManagementLevelOp() { fallback = {{"_GlobalCheckManagement", 0}}; }
  void Setup() override { seeded_ = Seed(); }
  int Call() override {
    uint32_t ids[] = {seeded_.user, seeded_.group};
    return ManagementLevel(seeded_.user, seeded_.group, 2, ids);
  }
  Seeded seeded_{};
};
ZARV_SWEEP("ManagementLevel", "listed_object", ManagementLevelOp);

// ---- Tree-wide look-ups of the remote-only entry ----

// The search's context is freed, positioned and mapped without its statuses mattering.
const std::set<std::string> kSearchRiddenOut = {"MapGUIDToObjectID", "DCSetContextEntryID",
                                                "MapRemoteIDToLocal", "DCFreeContext"};

class NameOfRemote : public Op {
 public:
  NameOfRemote() {
    allocates = true;
    ignored = kSearchRiddenOut;
    endsWithStatus = true;
  }
  void Setup() override { Seed(); }
  int Call() override {
    guid_ = Guid(0x60);
    return ZarvMapGUIDToDN_TWS(16, reinterpret_cast<char*>(guid_.data()), &length_, &reply_);
  }
  void CheckOutputs(const Fault&, int status) override {
    if (status != 0) {
      EXPECT_EQ(reply_, nullptr);
      EXPECT_EQ(length_, 0);
      return;
    }
    ASSERT_NE(reply_, nullptr);
    EXPECT_EQ(Bytes(reply_, reply_ + length_), Units(u".CN=far.O=org.T1."));
  }
  void Release() override { std::free(reply_); }
  Bytes guid_;
  char* reply_ = reinterpret_cast<char*>(0x1);
  int length_ = -7;
};
ZARV_SWEEP("ZarvMapGUIDToDN_TWS", "remote_guid", NameOfRemote);

class RemoteDN : public Op {
 public:
  RemoteDN() { ignored = kSearchRiddenOut; }
  void Setup() override { Seed(); }
  int Call() override {
    guid_ = Guid(0x60);
    std::memset(dn_, 0, sizeof dn_);
    return MapGUIDToRemoteDN(guid_.data(), dn_);
  }
  void CheckOutputs(const Fault&, int status) override {
    EXPECT_EQ(simhost::Utf8(dn_), status == 0 ? ".CN=far.O=org.T1." : "");
  }
  Bytes guid_;
  unicode dn_[kDNUnits];
};
ZARV_SWEEP("MapGUIDToRemoteDN", "remote_guid", RemoteDN);

// Without the local ID the second local look-up finds nothing: -601.
class IdOfRemote : public Op {
 public:
  IdOfRemote() {
    endsWithStatus = true;
    ignored = {"DCFreeContext"};
    fallback = {{"DCSetContextEntryID", ERR_ENTRY_NOT_FOUND},
                {"MapRemoteIDToLocal", ERR_ENTRY_NOT_FOUND}};
  }
  void Setup() override { seeded_ = Seed(); }
  int Call() override {
    guid_ = Guid(0x60);
    return ZarvMapGUIDToID_TWS(16, guid_.data(), &id_);
  }
  std::optional<int> Expected(const Fault& f, int clean) const override {
    // The first local look-up fails anyway: the search goes on as in the clean run.
    if (f.kind == Fault::Kind::kHost && f.function == "MapGUIDToObjectID" && !f.persistent &&
        f.occurrence == 1)
      return clean;
    return Op::Expected(f, clean);
  }
  void CheckOutputs(const Fault&, int status) override {
    if (status == 0) {
      EXPECT_EQ(id_, seeded_.remote);
    }
  }
  Seeded seeded_{};
  Bytes guid_;
  uint32_t id_ = 0;
};
ZARV_SWEEP("ZarvMapGUIDToID_TWS", "remote_guid", IdOfRemote);

// The callback answers -1 whatever its host calls return.
class EntryInfoOp : public Op {
 public:
  EntryInfoOp() { ignored = {"DCSetContextEntryID", "MapRemoteIDToLocal"}; }
  void Setup() override {
    seeded_ = Seed();
    ASSERT_EQ(CreateAgentContext(&context_), 0);
  }
  int Call() override {
    EntryInfo info{};
    info.entryID = seeded_.remote;
    info.name = reinterpret_cast<const unicode*>(name_.c_str());
    std::memset(dn_, 0, sizeof dn_);
    return entryInfoCB(context_, &info, dn_);
  }
  void CheckOutputs(const Fault&, int) override {
    EXPECT_EQ(simhost::Utf8(dn_), simhost::Utf8(name_));
  }
  void Teardown() override { DCFreeContext(context_); }
  Seeded seeded_{};
  int context_ = -1;
  std::u16string name_ = u".CN=far.O=org.T1.";
  unicode dn_[kDNUnits];
};
ZARV_SWEEP("entryInfoCB", "remote_entry", EntryInfoOp);

}  // namespace
}  // namespace zarvtest::sweep
