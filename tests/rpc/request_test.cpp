// The request check both handlers share: which messages reach a verb, and the header as read.
#include "rpc/request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Checks how the header is read from raw bytes and which handler, if any, a message is matched to.
// MessageOf builds the bytes, ReadHeader takes the fields from them, and AcceptRequest returns the
// table's entry for the verb or null. The two verbs here are never called; they only give the
// table distinct entries to compare.
int VerbA(int, char*, int*, char**) {
  return 0;
}
int VerbB(int, char*, int*, char**) {
  return 0;
}

// Copies no more of the header than fits, so a size of 5 holds the verb and one byte of the
// version. Bytes after the header are filler.
std::vector<char> MessageOf(int32_t verb, int32_t length, size_t size) {
  std::vector<char> m(size, 'x');
  const RpcRequestHeader h{verb, 7, length};
  std::memcpy(m.data(), &h, std::min(size, sizeof h));
  return m;
}

TEST(RpcRequest, AcceptsOnlyWellFormedMessages) {
  const RpcVerbHandler table[3] = {VerbA, nullptr, VerbB};
  struct Case {
    const char* name;
    int32_t verb, length;
    size_t size;
    RpcVerbHandler expected;
  };
  // The declared length may be at most the size less the twelve header bytes: with 16 bytes, 4
  // passes and 5 does not.
  const Case cases[] = {
      {"smallest message", 0, 4, 16, VerbA},
      {"last verb, whole message", 2, 20, 32, VerbB},
      {"declared length zero", 2, 0, 16, VerbB},
      {"shorter than sixteen bytes", 0, 0, 15, nullptr},
      {"negative verb", -1, 4, 16, nullptr},
      {"verb past the table", 3, 4, 16, nullptr},
      {"empty table entry", 1, 4, 16, nullptr},
      {"negative length", 0, -1, 16, nullptr},
      {"length past the message", 0, 5, 16, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> m = MessageOf(c.verb, c.length, c.size);
    const int size = static_cast<int>(m.size());
    const RpcRequestHeader h = zarv::rpc::ReadHeader(size, m.data());
    EXPECT_EQ(zarv::rpc::AcceptRequest(size, m.data(), h, table, 3), c.expected);
  }
  // Verb 0 has a handler and the size is enough, so only the null message can be the reason for
  // refusal.
  const RpcRequestHeader zero{};
  EXPECT_EQ(zarv::rpc::AcceptRequest(16, nullptr, zero, table, 3), nullptr);
}

TEST(RpcRequest, ReadHeaderShowsOnlyTheFieldsTheMessageHolds) {
  std::vector<char> m = MessageOf(5, 9, 12);
  RpcRequestHeader h = zarv::rpc::ReadHeader(12, m.data());
  EXPECT_EQ(h.verb, 5);
  EXPECT_EQ(h.version, 7);
  EXPECT_EQ(h.length, 9);

  // Five and six bytes: the verb, and part of the version, which is not taken: a field is read
  // only when all four of its bytes are there.
  for (int size : {5, 6}) {
    std::vector<char> shortMessage = MessageOf(5, 9, static_cast<size_t>(size));
    h = zarv::rpc::ReadHeader(size, shortMessage.data());
    EXPECT_EQ(h.verb, 5);
    EXPECT_EQ(h.version, 0);
    EXPECT_EQ(h.length, 0);
  }

  // The buffer still holds verb 5, so the zeros show that the size is what decides.
  for (int size : {0, -3}) {
    h = zarv::rpc::ReadHeader(size, m.data());
    EXPECT_EQ(h.verb, 0);
    EXPECT_EQ(h.length, 0);
  }
  h = zarv::rpc::ReadHeader(12, nullptr);
  EXPECT_EQ(h.verb, 0);
}

TEST(RpcRequest, PayloadFollowsTheHeader) {
  char m[16];
  EXPECT_EQ(zarv::rpc::Payload(m), m + 12);
}

}  // namespace
