// Codec: bound tests, cursor rules and outputs of the six field functions.
#include <gtest/gtest.h>

#include <cstring>

#include "support/fixture.h"
#include "zarvns.h"

namespace {

using zarvtest::HostTest;

// Fixes the byte layout and the cursor rules of the put and get functions for integers, counted
// data and unicode strings. Each takes the address of a cursor and an end pointer, moves the
// cursor past the field on success, and reports lack of room as -649 when writing and -641 when
// reading. Data and strings are a four-byte count, low byte first, followed by the bytes. If the
// count fits but the bytes do not, the put functions and GetData leave the cursor after the count,
// whereas GetUnicodeString leaves it where it was.
struct IntCase {
  const char* name;
  ptrdiff_t room;  // bytes between cursor and end; negative: cursor beyond the end
  bool nullEnd;
  int put, get;  // expected statuses
};

TEST(Codec, Int32RoomTable) {
  const IntCase cases[] = {
      {"exactly four", 4, false, 0, 0}, {"three", 3, false, -649, -641},
      {"none", 0, false, -649, -641},   {"cursor beyond end", -2, false, -649, -641},
      {"null end", 0, true, 0, 0},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.name);
    alignas(8) char buf[16];
    std::memset(buf, 0x55, sizeof buf);
    // Starting four bytes in keeps the end inside the array for negative room: -2 puts it at buf +
    // 2.
    char* start = buf + 4;
    char* end = c.nullEnd ? nullptr : start + c.room;
    char* cursor = start;
    EXPECT_EQ(PutInt32(&cursor, end, 0x01020304), c.put);
    EXPECT_EQ(cursor, c.put == 0 ? start + 4 : start);
    if (c.put != 0) {
      EXPECT_EQ(static_cast<unsigned char>(start[0]), 0x55);
    }
    // Written by hand, low byte first, so that the read does not depend on whether the put above
    // succeeded.
    std::memcpy(start, "\x04\x03\x02\x01", 4);
    cursor = start;
    // A marker: a failed read must leave the output as it was.
    int32_t value = 77;
    EXPECT_EQ(GetInt32(&cursor, end, &value), c.get);
    EXPECT_EQ(cursor, c.get == 0 ? start + 4 : start);
    EXPECT_EQ(value, c.get == 0 ? 0x01020304 : 77);
  }
}

// The cursor ends at 4 + 3 = 7, four bytes of count and three of data.
TEST(Codec, PutDataWritesCountAndBytes) {
  char buf[16];
  char* cursor = buf;
  EXPECT_EQ(PutData(&cursor, buf + sizeof buf, 3, "abc"), 0);
  EXPECT_EQ(cursor, buf + 7);
  EXPECT_EQ(std::memcmp(buf,
                        "\x03\x00\x00\x00"
                        "abc",
                        7),
            0);
}

// With length zero the source may be null, and a buffer that holds just the count is enough.
TEST(Codec, PutDataZeroLengthWritesOnlyTheCount) {
  char buf[4];
  char* cursor = buf;
  EXPECT_EQ(PutData(&cursor, buf + 4, 0, nullptr), 0);
  EXPECT_EQ(cursor, buf + 4);
  EXPECT_EQ(std::memcmp(buf, "\0\0\0\0", 4), 0);
}

TEST(Codec, PutDataFailures) {
  char buf[8];
  std::memset(buf, 0x55, sizeof buf);
  // With the end at 7, three bytes remain after the count for four bytes of data.
  char* cursor = buf;
  // The count fits, the bytes do not: the count stays written, cursor after it.
  EXPECT_EQ(PutData(&cursor, buf + 7, 4, "abcd"), -649);
  EXPECT_EQ(cursor, buf + 4);
  EXPECT_EQ(std::memcmp(buf, "\x04\0\0\0", 4), 0);
  EXPECT_EQ(static_cast<unsigned char>(buf[4]), 0x55);
  // Not even the count fits: nothing written, cursor unchanged.
  std::memset(buf, 0x55, sizeof buf);
  cursor = buf;
  EXPECT_EQ(PutData(&cursor, buf + 3, 1, "a"), -649);
  EXPECT_EQ(cursor, buf);
  EXPECT_EQ(static_cast<unsigned char>(buf[0]), 0x55);
}

// The count is the low 32 bits of the 64-bit length, while the room is compared with the whole
// length: a length of 2^32 + 3 writes the count 3 and then does not fit.
TEST(Codec, PutDataCountIsTheLengthsLow32Bits) {
  char buf[16];
  std::memset(buf, 0x55, sizeof buf);
  char* cursor = buf;
  // Twelve bytes remain after the count, enough for three, so the refusal shows that the full
  // length is compared and not the count written.
  EXPECT_EQ(PutData(&cursor, buf + sizeof buf, (uint64_t{1} << 32) + 3, "abc"), -649);
  EXPECT_EQ(cursor, buf + 4);
  EXPECT_EQ(std::memcmp(buf, "\x03\0\0\0", 4), 0);
  EXPECT_EQ(static_cast<unsigned char>(buf[4]), 0x55);
}

class CodecHost : public HostTest {};

TEST_F(CodecHost, PutUnicodeStringCountsTheTerminator) {
  char buf[16];
  char* cursor = buf;
  // An empty string still has its terminator, so its count is 2 and the field takes six bytes.
  const unicode empty[] = {0};
  EXPECT_EQ(PutUnicodeString(&cursor, buf + 6, empty), 0);
  EXPECT_EQ(cursor, buf + 6);
  EXPECT_EQ(std::memcmp(buf, "\x02\0\0\0\0\0", 6), 0);
  // Three units with the terminator, so 4 + 6 = 10 bytes: an end at 9 is one short.
  const unicode ab[] = {'a', 'b', 0};
  cursor = buf;
  EXPECT_EQ(PutUnicodeString(&cursor, buf + 9, ab), -649);
  EXPECT_EQ(cursor, buf + 4) << "count written, bytes refused";
  cursor = buf;
  EXPECT_EQ(PutUnicodeString(&cursor, buf + 10, ab), 0);
  EXPECT_EQ(std::memcmp(buf, "\x06\0\0\0a\0b\0\0\0", 10), 0);
}

TEST(Codec, GetDataReturnsAPointerIntoTheBuffer) {
  // The Q lies beyond the end passed below and must not be counted in.
  char buf[] = "\x03\0\0\0xyzQ";
  char* cursor = buf;
  uint64_t length = 99;
  void* data = nullptr;
  EXPECT_EQ(GetData(&cursor, buf + 7, &length, &data), 0);
  EXPECT_EQ(length, 3u);
  // Nothing is copied, so the pointer is good only as long as the buffer is.
  EXPECT_EQ(data, buf + 4);
  EXPECT_EQ(cursor, buf + 7);
  // Null out-parameters are allowed.
  cursor = buf;
  EXPECT_EQ(GetData(&cursor, buf + 7, nullptr, nullptr), 0);
  EXPECT_EQ(cursor, buf + 7);
}

// The data pointer is set even for no bytes. Here it equals the end of the buffer, so it must not
// be read through.
TEST(Codec, GetDataZeroCount) {
  char buf[4] = {};
  char* cursor = buf;
  uint64_t length = 99;
  void* data = nullptr;
  EXPECT_EQ(GetData(&cursor, buf + 4, &length, &data), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(data, buf + 4);
  EXPECT_EQ(cursor, buf + 4);
}

TEST(Codec, GetDataCountBeyondTheRoom) {
  // Three bytes follow the count, so 4 is the first count refused. The other two would turn
  // negative as signed 32-bit numbers and slip past a signed comparison.
  struct {
    const char* name;
    uint32_t count;
  } cases[] = {{"one too many", 4}, {"huge", 0xFFFFFFFFu}, {"sign bit", 0x80000000u}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    char buf[7];
    std::memcpy(buf, &c.count, 4);
    char* cursor = buf;
    uint64_t length = 99;
    // Any recognisable address would do; it must still be there after the failure.
    void* data = &length;
    EXPECT_EQ(GetData(&cursor, buf + 7, &length, &data), -641);
    EXPECT_EQ(cursor, buf + 4) << "left after the count";
    EXPECT_EQ(length, 99u);
    EXPECT_EQ(data, &length);
  }
  char small[3] = {};
  char* cursor = small;
  EXPECT_EQ(GetData(&cursor, small + 3, nullptr, nullptr), -641);
  EXPECT_EQ(cursor, small) << "count does not fit: cursor unchanged";
}

TEST(Codec, GetUnicodeStringTable) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    ptrdiff_t room;
    int status;
  };
  // The count is in bytes and includes the terminator: it must be even, at least 2, and end in a
  // zero unit. Zeros before the last unit are not examined.
  const Case cases[] = {
      {"empty string", {2, 0, 0, 0, 0, 0}, 6, 0},
      {"two units", {4, 0, 0, 0, 'a', 0, 0, 0}, 8, 0},
      {"zero count", {0, 0, 0, 0}, 4, -641},
      {"count one", {1, 0, 0, 0, 0}, 5, -641},
      {"odd count", {3, 0, 0, 0, 'a', 0, 0}, 7, -641},
      {"last unit not zero", {4, 0, 0, 0, 0, 0, 'a', 0}, 8, -641},
      {"count beyond room", {6, 0, 0, 0, 'a', 0, 0, 0}, 8, -641},
      {"count does not fit", {2, 0, 0}, 3, -641},
      {"inner zero accepted", {6, 0, 0, 0, 0, 0, 'a', 0, 0, 0}, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> buf(c.bytes.begin(), c.bytes.end());
    // The four zero bytes lie past the room. For "count beyond room" the last unit would fall on
    // them and pass as a terminator, so only the bound can refuse it.
    buf.resize(buf.size() + 4);
    char* cursor = buf.data();
    unicode* s = nullptr;
    EXPECT_EQ(GetUnicodeString(&cursor, buf.data() + c.room, &s), c.status);
    if (c.status == 0) {
      EXPECT_EQ(reinterpret_cast<char*>(s), buf.data() + 4);
      // In each accepted case the field fills the room exactly, so the cursor ends at its end.
      EXPECT_EQ(cursor, buf.data() + c.room);
    } else {
      EXPECT_EQ(cursor, buf.data()) << "the cursor moves only on success";
    }
  }
}

TEST(Codec, NullEndDisablesEveryBound) {
  char buf[32] = {};
  // Reads back the field just written. Without an end, the count in the buffer alone decides how
  // far a read goes.
  char* cursor = buf;
  EXPECT_EQ(PutData(&cursor, nullptr, 5, "hello"), 0);
  cursor = buf;
  uint64_t n = 0;
  void* d = nullptr;
  EXPECT_EQ(GetData(&cursor, nullptr, &n, &d), 0);
  EXPECT_EQ(n, 5u);
  const char str[] = "\x04\0\0\0a\0\0\0";
  std::memcpy(buf, str, 8);
  cursor = buf;
  unicode* s = nullptr;
  EXPECT_EQ(GetUnicodeString(&cursor, nullptr, &s), 0);
  EXPECT_EQ(cursor, buf + 8);
}

TEST(Codec, CursorBeyondEndTouchesNothing) {
  char buf[16];
  std::memset(buf, 0x55, sizeof buf);
  char* end = buf + 4;
  // The room is 4 - 8 = -4, which must count as none and not wrap to a huge unsigned size. Even
  // data of length zero is refused, since its count needs four bytes.
  char* cursor = buf + 8;
  EXPECT_EQ(PutInt32(&cursor, end, 1), -649);
  EXPECT_EQ(PutData(&cursor, end, 0, nullptr), -649);
  int32_t v = 5;
  EXPECT_EQ(GetInt32(&cursor, end, &v), -641);
  EXPECT_EQ(GetData(&cursor, end, nullptr, nullptr), -641);
  unicode* s = nullptr;
  EXPECT_EQ(GetUnicodeString(&cursor, end, &s), -641);
  EXPECT_EQ(cursor, buf + 8);
  EXPECT_EQ(v, 5);
  for (char c : buf) EXPECT_EQ(static_cast<unsigned char>(c), 0x55);
}

}  // namespace
