// Fuzz target of the message codec: arbitrary fields read, re-encoded and compared; writer bounds.
//
// Input: a 4-byte plan (two bits per field: Int32, Data, UnicodeString, or a
// bounded write), then the message. Fields are read from the message one after
// the other until one fails or the plan ends. Every field read is written back
// with its writer into a buffer of exactly its size and must give the bytes it
// was read from; every failure must leave the cursor where the codec's rules say.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "host/host.h"
#include "zarvns.h"

namespace {

// Writes one field with its writer into a heap block of exactly want bytes and
// compares it with the bytes read.
template <typename Put>
void ExpectReencodes(const char* from, size_t want, Put put) {
  std::vector<char> out(want);
  char* cursor = out.data();
  FUZZ_CHECK(put(&cursor, out.data() + want) == 0);
  FUZZ_CHECK(cursor == out.data() + want);
  FUZZ_CHECK(std::memcmp(out.data(), from, want) == 0);
}

void ReadInt32(char*& cursor, char* end, bool& stop) {
  char* at = cursor;
  int32_t value = 0x5A5A5A5A;
  int status = GetInt32(&cursor, end, &value);
  if (status != 0) {
    FUZZ_CHECK(status == ERR_INVALID_REQUEST && cursor == at && end - at < 4);
    FUZZ_CHECK(value == 0x5A5A5A5A);
    stop = true;
    return;
  }
  FUZZ_CHECK(cursor == at + 4);
  ExpectReencodes(at, 4, [&](char** c, char* e) { return PutInt32(c, e, value); });
}

void ReadData(char*& cursor, char* end, bool& stop) {
  char* at = cursor;
  uint64_t length = 77;
  void* data = nullptr;
  int status = GetData(&cursor, end, &length, &data);
  if (status != 0) {
    FUZZ_CHECK(status == ERR_INVALID_REQUEST && length == 77 && data == nullptr);
    if (end - at < 4) {
      FUZZ_CHECK(cursor == at);
    } else {
      uint32_t n;
      std::memcpy(&n, at, 4);
      FUZZ_CHECK(cursor == at + 4 && n > static_cast<uint64_t>(end - at - 4));
    }
    stop = true;
    return;
  }
  FUZZ_CHECK(data == at + 4 && cursor == at + 4 + length);
  ExpectReencodes(at, 4 + length, [&](char** c, char* e) { return PutData(c, e, length, data); });
}

void ReadUnicodeString(char*& cursor, char* end, bool& stop) {
  char* at = cursor;
  unicode* string = nullptr;
  int status = GetUnicodeString(&cursor, end, &string);
  if (status != 0) {
    FUZZ_CHECK(status == ERR_INVALID_REQUEST && cursor == at);
    stop = true;
    return;
  }
  uint32_t n;
  std::memcpy(&n, at, 4);
  FUZZ_CHECK(reinterpret_cast<char*>(string) == at + 4 && cursor == at + 4 + n);
  FUZZ_CHECK(n >= 2 && n % 2 == 0);
  unicode last;
  std::memcpy(&last, at + 4 + n - 2, 2);
  FUZZ_CHECK(last == 0);
  // The writer sizes the string up to its first zero unit, which may come before the last.
  size_t units = 0;
  for (unicode u; std::memcpy(&u, at + 4 + 2 * units, 2), u != 0;) ++units;
  uint32_t size = static_cast<uint32_t>(2 * (units + 1));
  std::vector<char> expected(4 + size);
  std::memcpy(expected.data(), &size, 4);
  std::memcpy(expected.data() + 4, at + 4, size);
  // The host's string functions take aligned strings; copy an unaligned one.
  std::vector<unicode> aligned(units + 1);
  std::memcpy(aligned.data(), at + 4, size);
  ExpectReencodes(expected.data(), expected.size(),
                  [&](char** c, char* e) { return PutUnicodeString(c, e, aligned.data()); });
}

// A write of an Int32 and of a Data field into a buffer with room bytes left:
// each fits or fails with nothing written past its rules.
void BoundedWrites(const uint8_t* in, size_t inSize, size_t& used) {
  if (inSize - used < 2) {
    used = inSize;
    return;
  }
  size_t room = in[used] % 12, length = in[used + 1] % 12;
  used += 2;
  std::vector<char> buf(room + 1, '\x55');  // one canary byte past the end
  char* end = buf.data() + room;

  char* cursor = buf.data();
  int status = PutInt32(&cursor, end, 0x01020304);
  FUZZ_CHECK(status == (room >= 4 ? 0 : ERR_BUFFER_TOO_SMALL));
  FUZZ_CHECK(cursor == buf.data() + (room >= 4 ? 4 : 0));

  std::fill(buf.begin(), buf.end(), '\x55');
  cursor = buf.data();
  const char payload[12] = {'p', 'a', 'y', 'l', 'o', 'a', 'd', '-', 'b', 'y', 't', 'e'};
  status = PutData(&cursor, end, length, payload);
  if (room < 4) {
    FUZZ_CHECK(status == ERR_BUFFER_TOO_SMALL && cursor == buf.data());
    FUZZ_CHECK(buf[0] == '\x55');
  } else if (room - 4 < length) {
    FUZZ_CHECK(status == ERR_BUFFER_TOO_SMALL && cursor == buf.data() + 4);
    FUZZ_CHECK(buf[4] == '\x55');
  } else {
    FUZZ_CHECK(status == 0 && cursor == buf.data() + 4 + length);
    FUZZ_CHECK(std::memcmp(buf.data() + 4, payload, length) == 0);
  }
  FUZZ_CHECK(buf[room] == '\x55');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t plan;
  std::memcpy(&plan, data, 4);
  // The message in a block of its own size, so that any read past it is caught.
  size_t used = 4;
  // (never empty: a null end would switch the bound tests off).
  std::vector<char> message(size > 4 ? size - 4 : 1);
  std::memcpy(message.data(), data + 4, size - 4);
  char* cursor = message.data();
  char* end = message.data() + (size - 4);
  bool stop = false;
  for (int field = 0; field < 16 && !stop; ++field) {
    switch ((plan >> (2 * field)) & 3) {
      case 0:
        ReadInt32(cursor, end, stop);
        break;
      case 1:
        ReadData(cursor, end, stop);
        break;
      case 2:
        ReadUnicodeString(cursor, end, stop);
        break;
      case 3:
        BoundedWrites(data, size, used);
        break;
    }
  }
  return 0;
}
