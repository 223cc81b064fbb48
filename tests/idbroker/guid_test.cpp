// PutGUID and GetLocalGUID: the store read under the name-base lock, the counted reply, bounded
// copies.
#include "idbroker/guid.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "simhost/control_handles.h"
#include "support/broker.h"

namespace {

using simhost::MakeGuid;
using zarvtest::Bytes;
using zarvtest::Cat;
using zarvtest::GuidBytes;
using zarvtest::Int32Bytes;

// Calls PutGUID and GetLocalGUID directly on entry IDs, without a message or the dispatcher. SetUp
// adds one entry with a GUID and one without, and the tests add entries with odd value sizes as
// they need them. PutGUID hands back an allocated reply, which Put stores and frees, while
// GetLocalGUID fills a buffer the caller owns. Both are run through failure tables and host
// exceptions, and each time the name-base lock and the value handle must have been released.
class EntryGuid : public zarvtest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    withGuid_ = simhost::AddEntry({.rdn = "CN=g", .guid = MakeGuid(0x40)});
    bare_ = simhost::AddEntry({.rdn = "CN=bare"});
  }
  void TearDown() override {
    std::free(reply_);
    HostTest::TearDown();
  }
  // An entry whose GUID attribute holds a value of the given size.
  uint32_t WithGuidValue(size_t size) {
    uint32_t id = simhost::AddEntry({.rdn = "CN=odd" + std::to_string(size)});
    simhost::AddValue(id, "GUID", 9, Bytes(size, 0x5A));
    return id;
  }
  // Starts from a null pointer, so the free in the next call or in TearDown does nothing when no
  // reply was made.
  int Put(uint32_t id) {
    std::free(reply_);
    reply_ = nullptr;
    replyLength_ = 77;  // a failure leaves the length alone
    return PutGUID(id, &replyLength_, &reply_);
  }
  // Calls to SMValueHandle::size are dropped, so the expected order does not depend on how often
  // the size is asked for.
  std::vector<std::string> StoreCalls() const {
    std::vector<std::string> out;
    for (const simhost::Call& c : simhost::Journal())
      if (c.function != "SMValueHandle::size") out.push_back(c.function);
    return out;
  }
  uint32_t withGuid_ = 0, bare_ = 0;
  char* reply_ = nullptr;
  int replyLength_ = 0;
};

TEST_F(EntryGuid, PutGuidBuildsTheCountedReplyUnderTheReadLock) {
  ASSERT_EQ(Put(withGuid_), 0);
  // A 4-byte count holding 16, followed by the 16 GUID bytes: 4 + 16 = 20.
  ASSERT_EQ(replyLength_, 20);
  EXPECT_EQ(Bytes(reply_, reply_ + 20), Cat({Int32Bytes(16), GuidBytes(MakeGuid(0x40))}));
  // The order matters: the entry is looked up and its bytes are copied by WPutData while the read
  // lock is held. The lock is released before the value handle is destroyed.
  EXPECT_EQ(StoreCalls(),
            (std::vector<std::string>{"BeginNameBaseLock", "NNID", "NBValueH::findPresentAttr",
                                      "NBValueH::bufferData", "WPutData", "EndNameBaseLock",
                                      "SMValueHandle::~SMValueHandle"}));
  auto find = simhost::CallsOf("NBValueH::findPresentAttr");
  EXPECT_EQ(find[0].args, (std::vector<uint64_t>{withGuid_, simhost::AttributeID("GUID")}));
  EXPECT_EQ(simhost::CallsOf("NNID")[0].args[0], 194u);
  EXPECT_EQ(simhost::CallsOf("NBValueH::bufferData")[0].args[0], 0xFFFFFFFFu);
  auto put = simhost::CallsOf("WPutData");
  EXPECT_EQ(put[0].args[1], reinterpret_cast<uintptr_t>(reply_) + 20) << "the reply's end";
  EXPECT_EQ(put[0].args[2], 16u);
}

// The reply length is what the host's WPutData wrote, not a constant: a host that reports
// success having written nothing gives a reply of 0 bytes.
TEST_F(EntryGuid, PutGuidReplyLengthIsTheBytesTheHostWrote) {
  simhost::FailNext("WPutData", 0);
  ASSERT_EQ(Put(withGuid_), 0);
  // The buffer exists even though the length is 0, so the caller still has something to free.
  EXPECT_NE(reply_, nullptr);
  EXPECT_EQ(replyLength_, 0);
}

TEST_F(EntryGuid, PutGuidFailures) {
  struct Case {
    const char* name;
    std::function<uint32_t()> entry;
    const char* fail;  // host function made to fail, or null
    int status;
  };
  // Both wrong sizes are refused, with different statuses: 17 bytes do not fit the 16-byte GUID,
  // and 15 bytes are treated like a value without data. A value marked not present gives the same
  // status as no value at all.
  const std::vector<Case> cases = {
      {"unknown entry", [] { return 9999u; }, nullptr, ERR_ENTRY_NOT_FOUND},
      {"no GUID value", [&] { return bare_; }, nullptr, ERR_NO_SUCH_ATTRIBUTE},
      {"GUID value not present",
       [&] {
         uint32_t id = simhost::AddEntry({.rdn = "CN=absent", .guid = MakeGuid(0x41)});
         simhost::SetValuePresent(id, "GUID", 0, false);
         return id;
       },
       nullptr, ERR_NO_SUCH_ATTRIBUTE},
      {"value without data", [&] { return withGuid_; }, "NBValueH::bufferData",
       ERR_VALUE_DATA_MISSING},
      {"value longer than a GUID", [&] { return WithGuidValue(17); }, nullptr,
       ERR_BUFFER_TOO_SMALL},
      {"value shorter than a GUID", [&] { return WithGuidValue(15); }, nullptr,
       ERR_VALUE_DATA_MISSING},
      {"count not written", [&] { return withGuid_; }, "WPutData", -699},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simhost::ClearFaults();
    // The entry is created before the fault is armed, so that setting it up cannot use up the
    // failure meant for Put.
    const uint32_t id = c.entry();
    if (c.fail != nullptr) simhost::FailNext(c.fail, -699);
    EXPECT_EQ(Put(id), c.status);
    EXPECT_EQ(reply_, nullptr);
    EXPECT_EQ(replyLength_, 77);
    // Checked inside the loop, so a lock or handle left open is reported under the case that left
    // it.
    ExpectBalanced();
  }
}

TEST_F(EntryGuid, GetLocalGuidCopiesExactlySixteenBytes) {
  // Four bytes longer than a GUID: the last four must keep their 0xEE filling, which shows that
  // the copy stops at 16.
  unsigned char guid[20];
  std::fill(std::begin(guid), std::end(guid), 0xEE);
  ASSERT_EQ(GetLocalGUID(withGuid_, guid), 0);
  EXPECT_EQ(Bytes(guid, guid + 16), GuidBytes(MakeGuid(0x40)));
  EXPECT_EQ(Bytes(guid + 16, guid + 20), Bytes(4, 0xEE));
  EXPECT_EQ(simhost::CountCalls("BeginNameBaseLock"), 1u);
  EXPECT_EQ(simhost::CountCalls("EndNameBaseLock"), 1u);
}

TEST_F(EntryGuid, GetLocalGuidFailuresLeaveTheBufferAlone) {
  struct Case {
    const char* name;
    std::function<uint32_t()> entry;
    const char* fail;
    int status;
  };
  const std::vector<Case> cases = {
      {"no GUID value", [&] { return bare_; }, nullptr, ERR_NO_SUCH_ATTRIBUTE},
      {"value without data", [&] { return withGuid_; }, "NBValueH::bufferData",
       ERR_VALUE_DATA_MISSING},
      {"value longer than a GUID", [&] { return WithGuidValue(40); }, nullptr,
       ERR_BUFFER_TOO_SMALL},
      {"value shorter than a GUID", [&] { return WithGuidValue(15); }, nullptr,
       ERR_VALUE_DATA_MISSING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simhost::ClearFaults();
    const uint32_t id = c.entry();
    if (c.fail != nullptr) simhost::FailNext(c.fail, -699);
    unsigned char guid[16];
    // The filling makes a partial copy visible. The 15-byte value has to be refused before its
    // first byte is written, not after the shortfall is noticed.
    std::fill(std::begin(guid), std::end(guid), 0xEE);
    EXPECT_EQ(GetLocalGUID(id, guid), c.status);
    EXPECT_EQ(Bytes(guid, guid + 16), Bytes(16, 0xEE));
    ExpectBalanced();
  }
}

TEST_F(EntryGuid, HostExceptionReleasesTheLockAndTheHandle) {
  simhost::ThrowNth("WPutData", 1);
  EXPECT_THROW(Put(withGuid_), simhost::HostException);
  std::free(reply_);  // the buffer had already been handed to the caller
  // Must be null again, because TearDown also frees reply_ and would otherwise free the same block
  // twice.
  reply_ = nullptr;
  // The second half does the same for GetLocalGUID: the exception comes while the value is being
  // read, with the lock held and the handle alive.
  simhost::ThrowNth("NBValueH::bufferData", 1);
  unsigned char guid[16];
  EXPECT_THROW(GetLocalGUID(withGuid_, guid), simhost::HostException);
  // TearDown checks the lock and the handle.
}

}  // namespace
