// Test support for the identity-broker verbs: requests through the dispatcher, replies, GUID bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "idbroker/dispatcher.h"
#include "support/fixture.h"

namespace zarvtest {

using Bytes = std::vector<uint8_t>;

inline Bytes GuidBytes(const simhost::Guid& g) {
  return Bytes(g.begin(), g.end());
}
inline Bytes Int32Bytes(int32_t v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A UnicodeString field: byte count with the terminator, then the units.
inline Bytes UnicodeField(const std::u16string& s) {
  const auto count = static_cast<uint32_t>((s.size() + 1) * 2);
  Bytes out(4 + count);
  std::memcpy(out.data(), &count, 4);
  std::memcpy(out.data() + 4, s.c_str(), count);
  return out;
}
// The units of a Unicode string and its terminator, as a reply holds them.
inline Bytes UnicodeBytes(const std::string& utf8) {
  std::u16string s = simhost::U(utf8);
  const auto* p = reinterpret_cast<const uint8_t*>(s.c_str());
  return Bytes(p, p + (s.size() + 1) * 2);
}

// One row of a verb's failure table.
struct FailureCase {
  const char* name;
  Bytes payload;
  std::function<void()> arrange;  // faults or data to set up first; may be empty
  int status;
  LogLines verbLines;  // the verb's own lines, between the dispatcher's two
  int errors;          // idbroker_errs after the request
};

// Sends requests through zarv_idbroker_handler with the gated lines on, and
// keeps the last reply (freed by the fixture, as the caller owns it).
class BrokerTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    idbroker_errs = 0;
    log_idbroker_flag = 1;
  }
  void TearDown() override {
    log_idbroker_flag = 0;
    std::free(reply_);
    reply_ = nullptr;
    HostTest::TearDown();
  }
  // Sends verb with the payload; the declared length is the payload's size.
  int Send(int32_t verb, const Bytes& payload) {
    Message m(verb);
    m.Raw(payload.data(), payload.size());
    // The dispatcher wants four payload bytes at least: pad the message, not the length.
    int32_t declared = static_cast<int32_t>(payload.size());
    while (m.size() < 16) m.Int(0);
    m.Seal(declared);
    std::free(reply_);
    reply_ = nullptr;
    replyLength_ = 0;
    simhost::ClearLogs();
    return zarv_idbroker_handler(m.size(), m.data(), &replyLength_, &reply_);
  }
  Bytes Reply() const {
    if (reply_ == nullptr) return {};
    return Bytes(reinterpret_cast<uint8_t*>(reply_),
                 reinterpret_cast<uint8_t*>(reply_) + replyLength_);
  }
  // The dispatcher's lines around a verb: the debug line, and the error line for a status.
  static LogLines DispatchLines(int32_t verb, size_t length, int status) {
    std::string head = "zarv_idbroker_handler: (verb=" + std::to_string(verb) +
                       " len=" + std::to_string(length) + " ver=1)";
    LogLines out{Debug(head)};
    if (status != 0) out.push_back(Error(head + " handler failed rc = " + std::to_string(status)));
    return out;
  }

  // Runs each case through the dispatcher and checks the status, that no reply
  // is left, the dispatcher's and the verb's lines, and the counter.
  void RunFailures(int32_t verb, const std::vector<FailureCase>& cases) {
    for (const FailureCase& c : cases) {
      SCOPED_TRACE(c.name);
      simhost::ClearFaults();
      idbroker_errs = 0;
      if (c.arrange) c.arrange();
      EXPECT_EQ(Send(verb, c.payload), c.status);
      simhost::ClearFaults();
      EXPECT_EQ(reply_, nullptr);
      EXPECT_EQ(replyLength_, 0);
      LogLines expected = DispatchLines(verb, c.payload.size(), c.status);
      expected.insert(expected.begin() + 1, c.verbLines.begin(), c.verbLines.end());
      EXPECT_EQ(Logged(), expected);
      EXPECT_EQ(idbroker_errs, c.errors);
    }
  }

  char* reply_ = nullptr;
  int replyLength_ = 0;
};

}  // namespace zarvtest
