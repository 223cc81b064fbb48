// Sweep table of the identity-broker service: the codec and the dispatcher.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "idbroker/codec.h"
#include "idbroker/dispatcher.h"
#include "support/fixture.h"
#include "sweep/sweep.h"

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
  explicit IdbrokerRequest(Message message) : message_(std::move(message)) {}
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

ZARV_SWEEP_EXEMPT("BroxRPCs", "data: the verb table; its verbs are swept through the dispatcher");
ZARV_SWEEP_EXEMPT("idbroker_errs", "data: the error counter");
ZARV_SWEEP_EXEMPT("log_idbroker_flag", "data: the log switch");

}  // namespace
}  // namespace zarvtest::sweep
