// Sweep table of the identity-broker service: the codec and the dispatcher.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "idbroker/dispatcher.h"
#include "simhost/control.h"
#include "support/fixture.h"
#include "sweep/sweep.h"
#include "zarvns.h"

namespace zarvtest::sweep {
namespace {

// ---- Codec: no allocation, no failing host call; the outputs of one field each ----

class PutInt32Op : public Op {
  int Call() override {
    char* cursor = buf_;
    int status = PutInt32(&cursor, buf_ + sizeof buf_, 0x01020304);
    EXPECT_EQ(cursor, buf_ + 4);
    return status;
  }
  void CheckOutputs(const Fault&, int) override {
    EXPECT_EQ(std::memcmp(buf_, "\x04\x03\x02\x01", 4), 0);
  }
  char buf_[4] = {};
};

class PutDataOp : public Op {
  int Call() override {
    char* cursor = buf_;
    int status = PutData(&cursor, buf_ + sizeof buf_, 3, "abc");
    EXPECT_EQ(cursor, buf_ + 7);
    return status;
  }
  void CheckOutputs(const Fault&, int) override {
    EXPECT_EQ(std::memcmp(buf_, "\x03\0\0\0abc", 7), 0);
  }
  char buf_[7] = {};
};

class PutUnicodeStringOp : public Op {
  int Call() override {
    char* cursor = buf_;
    const unicode name[] = {'T', '1', 0};
    int status = PutUnicodeString(&cursor, buf_ + sizeof buf_, name);
    EXPECT_EQ(cursor, buf_ + 10);
    return status;
  }
  void CheckOutputs(const Fault&, int) override {
    EXPECT_EQ(std::memcmp(buf_,
                          "\x06\0\0\0T\0"
                          "1\0\0\0",
                          10),
              0);
  }
  char buf_[10] = {};
};

class GetInt32Op : public Op {
  int Call() override {
    char* cursor = buf_;
    int status = GetInt32(&cursor, buf_ + sizeof buf_, &value_);
    EXPECT_EQ(cursor, buf_ + 4);
    return status;
  }
  void CheckOutputs(const Fault&, int) override { EXPECT_EQ(value_, 0x01020304); }
  char buf_[4] = {4, 3, 2, 1};
  int32_t value_ = 0;
};

class GetDataOp : public Op {
  int Call() override {
    char* cursor = buf_;
    int status = GetData(&cursor, buf_ + sizeof buf_, &length_, &data_);
    EXPECT_EQ(cursor, buf_ + 6);
    return status;
  }
  void CheckOutputs(const Fault&, int) override {
    EXPECT_EQ(length_, 2u);
    EXPECT_EQ(data_, buf_ + 4);
  }
  char buf_[6] = {2, 0, 0, 0, 'x', 'y'};
  uint64_t length_ = 0;
  void* data_ = nullptr;
};

class GetUnicodeStringOp : public Op {
  int Call() override {
    char* cursor = buf_;
    int status = GetUnicodeString(&cursor, buf_ + sizeof buf_, &string_);
    EXPECT_EQ(cursor, buf_ + 8);
    return status;
  }
  void CheckOutputs(const Fault&, int) override {
    EXPECT_EQ(reinterpret_cast<char*>(string_), buf_ + 4);
  }
  char buf_[8] = {4, 0, 0, 0, 'a', 0, 0, 0};
  unicode* string_ = nullptr;
};

ZARV_SWEEP("PutInt32", "fits", PutInt32Op);
ZARV_SWEEP("PutData", "fits", PutDataOp);
ZARV_SWEEP("PutUnicodeString", "fits", PutUnicodeStringOp);
ZARV_SWEEP("GetInt32", "fits", GetInt32Op);
ZARV_SWEEP("GetData", "fits", GetDataOp);
ZARV_SWEEP("GetUnicodeString", "fits", GetUnicodeStringOp);

// ---- The dispatcher ----

// One identity-broker request through zarv_idbroker_handler. The reply is the
// caller's whatever the status; it may be left only on success, or when the
// scope's end fails after a successful verb.
class IdbrokerRequest : public Op {
 public:
  // The scope is ended with the verb's status, and its end's result returned.
  explicit IdbrokerRequest(Message message) : message_(std::move(message)) {
    endsWithStatus = true;
  }
  int Call() override {
    reply_ = reinterpret_cast<char*>(0x1);  // garbage the dispatcher must clear
    replyLength_ = -7;
    return zarv_idbroker_handler(message_.size(), message_.data(), &replyLength_, &reply_);
  }
  void CheckOutputs(const Fault& f, int status) override {
    bool endFailedAfterSuccess =
        f.kind == Fault::Kind::kHost && f.function == "DSAClientEnd" && !verbFailed_;
    if (status == 0 || endFailedAfterSuccess) {
      CheckReply();
    } else {
      EXPECT_EQ(reply_, nullptr) << "a failed request leaves no reply";
      EXPECT_EQ(replyLength_, 0);
    }
  }
  void Release() override { std::free(reply_ == reinterpret_cast<char*>(0x1) ? nullptr : reply_); }

 protected:
  // Checks the reply of a successful verb.
  virtual void CheckReply() = 0;
  Message message_;
  char* reply_ = nullptr;
  int replyLength_ = 0;
  bool verbFailed_ = false;
};

class MalformedRequest : public IdbrokerRequest {
 public:
  MalformedRequest() : IdbrokerRequest(Message(kBroxVerbCount).Int(0).Seal()) {}
  void CheckReply() override { ADD_FAILURE() << "a malformed request succeeded"; }
  std::optional<int> Expected(const Fault&, int) const override { return ERR_INVALID_REQUEST; }
};

ZARV_SWEEP("zarv_idbroker_handler", "malformed", MalformedRequest);

// A request for a verb slot that holds a stand-in verb answering with a
// 4-byte reply (the scope's bracket and the reply's hand-over are the
// dispatcher's own; the verbs have entries of their own).
int StandInVerb(int, char*, int* replyLength, char** reply) {
  *reply = static_cast<char*>(std::malloc(4));
  if (*reply == nullptr) return ERR_OUT_OF_MEMORY;
  std::memcpy(*reply, "OKAY", 4);
  *replyLength = 4;
  return 0;
}

class StandInRequest : public IdbrokerRequest {
 public:
  StandInRequest() : IdbrokerRequest(Message(kBroxVerbCount - 1).Int(0).Seal()) {}
  void Setup() override {
    saved_ = BroxRPCs[kBroxVerbCount - 1];
    BroxRPCs[kBroxVerbCount - 1] = &StandInVerb;
  }
  void Teardown() override { BroxRPCs[kBroxVerbCount - 1] = saved_; }
  void CheckReply() override {
    ASSERT_NE(reply_, nullptr);
    ASSERT_EQ(replyLength_, 4);
    EXPECT_EQ(std::memcmp(reply_, "OKAY", 4), 0);
  }
  RpcVerbHandler saved_ = nullptr;
};

ZARV_SWEEP("zarv_idbroker_handler", "stand_in_verb", StandInRequest);

// ---- The seven verbs through the dispatcher, on a seeded directory ----

// Users u1 (GUID 1, UID 500, manages the server) and u2 (GUID 33, no UID), a
// group g1 (GUID 17), and an entry without a GUID; u1 is equivalent to all three.
struct Directory {
  uint32_t u1 = 0, u2 = 0, g1 = 0, noGuid = 0;
  void Seed() {
    const uint32_t org = simhost::OrganisationEntry();
    u1 = simhost::AddEntry({.parent = org,
                            .rdn = "CN=u1",
                            .objectClass = "inetOrgPerson",
                            .guid = simhost::MakeGuid(1),
                            .uid = 500});
    u2 = simhost::AddEntry({.parent = org,
                            .rdn = "CN=u2",
                            .objectClass = "inetOrgPerson",
                            .guid = simhost::MakeGuid(33)});
    g1 = simhost::AddEntry({.parent = org,
                            .rdn = "CN=g1",
                            .objectClass = "groupOfNames",
                            .guid = simhost::MakeGuid(17)});
    noGuid = simhost::AddEntry({.parent = org, .rdn = "CN=plain", .objectClass = "inetOrgPerson"});
    simhost::GrantManagement(u1, simhost::ServerEntry());
    simhost::SetSecurityEquivalence(u1, {u1, g1, noGuid});
  }
};

Message GuidRequest(int32_t verb, uint8_t seed) {
  Message m(verb);
  simhost::Guid g = simhost::MakeGuid(seed);
  m.Raw(g.data(), g.size()).Seal();
  return m;
}

std::vector<char> GuidReply(uint8_t seed) {
  return zhost::GuidReply(simhost::MakeGuid(seed));
}

std::vector<char> UnicodeReply(const std::string& utf8) {
  std::u16string u = simhost::U(utf8);
  const char* p = reinterpret_cast<const char*>(u.c_str());
  return std::vector<char>(p, p + 2 * (u.size() + 1));
}

// A verb through zarv_idbroker_handler; the reply must be exactly Want().
class DispatchedVerb : public IdbrokerRequest {
 public:
  explicit DispatchedVerb(Message m) : IdbrokerRequest(std::move(m)) {
    allocates = true;
    ignored = {"BeginNameBaseLock"};  // the verbs go on without the read lock
    fallback = {{"NBValueH::bufferData", ERR_VALUE_DATA_MISSING}};  // a value without data
  }
  void Setup() override { d.Seed(); }
  void CheckOutputs(const Fault& f, int status) override {
    fault_ = f;
    IdbrokerRequest::CheckOutputs(f, status);
  }
  void CheckReply() override {
    std::vector<char> want = Want();
    ASSERT_EQ(replyLength_, static_cast<int>(want.size()));
    ASSERT_NE(reply_, nullptr);
    EXPECT_EQ(std::vector<char>(reply_, reply_ + replyLength_), want);
  }
  virtual std::vector<char> Want() = 0;
  Directory d;
  Fault fault_;
};

class GuidToDN : public DispatchedVerb {
 public:
  GuidToDN() : DispatchedVerb(GuidRequest(kBroxGuidToDN, 1)) {}
  std::vector<char> Want() override { return UnicodeReply(simhost::DistName(d.u1)); }
};

class DNToGuid : public DispatchedVerb {
 public:
  DNToGuid() : DispatchedVerb(Message(kBroxDNToGuid).Int(0).Unicode(u"CN=u1.O=org").Seal()) {}
  std::vector<char> Want() override { return GuidReply(1); }
};

// Subject u2 (list u2, g1) over the object g1: level 2 from the list walk.
// Only the subject's and the object's look-ups decide the status; a list GUID
// that does not map, an append that fails and a failing management check only
// change the level.
class GuidToMgtLevel : public DispatchedVerb {
 public:
  GuidToMgtLevel() : DispatchedVerb(Request()) {
    ignored.insert({"AddIDToList", "_GlobalCheckManagement"});
  }
  static Message Request() {
    Message m(kBroxGuidToMgtLevel);
    m.Int(2);
    for (uint8_t seed : {33, 17, 17}) {
      simhost::Guid g = simhost::MakeGuid(seed);
      m.Raw(g.data(), g.size());
    }
    return m.Seal();
  }
  std::optional<int> Expected(const Fault& f, int clean) const override {
    if (IsHostFault(f, "MapGUIDToObjectID") && f.occurrence > 2) return clean;
    return DispatchedVerb::Expected(f, clean);
  }
  std::vector<char> Want() override {
    int32_t level = 2;
    if (IsHostFault(fault_, "_GlobalCheckManagement")) level = 0;
    // The object is the list's second GUID: its fourth look-up, its second append.
    if ((IsHostFault(fault_, "MapGUIDToObjectID") && fault_.occurrence == 4) ||
        (IsHostFault(fault_, "AddIDToList") && fault_.occurrence != 1))
      level = 1;
    std::vector<char> want(4);
    std::memcpy(want.data(), &level, 4);
    return want;
  }
};

// u1's vector: u1, g1 and an entry without a GUID, so two GUIDs in a reply
// sized for three. A GUID read that fails leaves its entry out.
class DNToSEV : public DispatchedVerb {
 public:
  DNToSEV() : DispatchedVerb(Message(kBroxDNToSEV).Unicode(u"CN=u1.O=org").Seal()) {}
  std::optional<int> Expected(const Fault& f, int clean) const override {
    if (InGuidRead(f)) return clean;
    return DispatchedVerb::Expected(f, clean);
  }
  // The calls of the GUID reads after the management check.
  static bool InGuidRead(const Fault& f) {
    return IsHostFault(f, "NBValueH::findPresentAttr") || IsHostFault(f, "NBValueH::bufferData");
  }
  std::vector<char> Want() override {
    std::vector<char> want(8);
    int32_t manages = 1;
    uint32_t count = 0;
    std::memcpy(want.data(), &manages, 4);
    for (uint8_t seed : {1, 17}) {
      bool lost =
          InGuidRead(fault_) && (fault_.persistent || fault_.occurrence == (seed == 1 ? 1 : 2));
      if (lost) continue;
      simhost::Guid g = simhost::MakeGuid(seed);
      want.insert(want.end(), g.begin(), g.end());
      ++count;
    }
    std::memcpy(want.data() + 4, &count, 4);
    return want;
  }
};

class UIDToGuid : public DispatchedVerb {
 public:
  UIDToGuid() : DispatchedVerb(Message(kBroxUIDToGuid).Int(500).Seal()) {}
  void Setup() override {
    DispatchedVerb::Setup();
    simhost::MapUidTo(500, d.u1);
  }
  std::vector<char> Want() override { return GuidReply(1); }
};

class GuidToUID : public DispatchedVerb {
 public:
  GuidToUID() : DispatchedVerb(GuidRequest(kBroxGuidToUID, 1)) {}
  std::vector<char> Want() override {
    std::vector<char> want(4);
    const uint32_t uid = 500;
    std::memcpy(want.data(), &uid, 4);
    return want;
  }
};

class DispatchedLocalTree : public DispatchedVerb {
 public:
  DispatchedLocalTree() : DispatchedVerb(Message(kBroxLocalTree).Int(0).Seal()) {}
  std::vector<char> Want() override { return UnicodeReply("T1"); }
};

// The verbs themselves are swept one by one in ops_verbs.cpp; these take each
// through the entry the host calls, so that the scope, the reply's hand-over
// and the counting are swept with real verbs and exact replies.
ZARV_SWEEP("zarv_idbroker_handler", "verb0_guid_to_dn", GuidToDN);
ZARV_SWEEP("zarv_idbroker_handler", "verb1_dn_to_guid", DNToGuid);
ZARV_SWEEP("zarv_idbroker_handler", "verb2_level_from_list", GuidToMgtLevel);
ZARV_SWEEP("zarv_idbroker_handler", "verb3_vector_without_a_guid", DNToSEV);
ZARV_SWEEP("zarv_idbroker_handler", "verb4_uid_to_guid", UIDToGuid);
ZARV_SWEEP("zarv_idbroker_handler", "verb5_guid_to_uid", GuidToUID);
ZARV_SWEEP("zarv_idbroker_handler", "verb6_local_tree", DispatchedLocalTree);

ZARV_SWEEP_EXEMPT("BroxRPCs", "data: the verb table; its verbs are swept through the dispatcher");
ZARV_SWEEP_EXEMPT("idbroker_errs", "data: the error counter");
ZARV_SWEEP_EXEMPT("log_idbroker_flag", "data: the log switch");

}  // namespace
}  // namespace zarvtest::sweep
