// Message field codec: bound tests and in-place reads and writes of message fields.
#include <cstring>

#include "host/host.h"
#include "zarvns.h"

namespace {

// True when a null end or the room left before it admits want bytes. A cursor
// at or beyond the end has no room.
inline bool HasRoom(const char* cursor, const char* end, uint64_t want) {
  if (end == nullptr) return true;
  uint64_t room = cursor < end ? static_cast<uint64_t>(end - cursor) : 0;
  return room >= want;
}

// The bodies of PutInt32, GetInt32 and PutData. The other functions use them
// rather than the exported functions: a call from inside the library to one of
// its own exported functions goes through its procedure linkage table, which
// costs as much as the field itself.
inline int WriteInt32(char** cursor, const char* end, int32_t value) {
  if (!HasRoom(*cursor, end, 4)) return ERR_BUFFER_TOO_SMALL;
  std::memcpy(*cursor, &value, 4);
  *cursor += 4;
  return 0;
}

inline int ReadInt32(char** cursor, const char* end, int32_t* value) {
  if (!HasRoom(*cursor, end, 4)) return ERR_INVALID_REQUEST;
  std::memcpy(value, *cursor, 4);
  *cursor += 4;
  return 0;
}

inline int WriteData(char** cursor, const char* end, uint64_t length, const void* data) {
  int status = WriteInt32(cursor, end, static_cast<int32_t>(static_cast<uint32_t>(length)));
  if (status != 0) return status;
  if (!HasRoom(*cursor, end, length)) return ERR_BUFFER_TOO_SMALL;
  if (length != 0) std::memcpy(*cursor, data, length);
  *cursor += length;
  return 0;
}

}  // namespace

extern "C" {

int PutInt32(char** cursor, char* end, int32_t value) {
  return WriteInt32(cursor, end, value);
}

int PutData(char** cursor, char* end, uint64_t length, const void* data) {
  return WriteData(cursor, end, length, data);
}

int PutUnicodeString(char** cursor, char* end, const unicode* string) {
  return WriteData(cursor, end, DSunisize(string), string);
}

int GetInt32(char** cursor, char* end, int32_t* value) {
  return ReadInt32(cursor, end, value);
}

int GetData(char** cursor, char* end, uint64_t* length, void** data) {
  int32_t raw;
  int status = ReadInt32(cursor, end, &raw);
  if (status != 0) return status;
  uint64_t n = static_cast<uint32_t>(raw);
  if (!HasRoom(*cursor, end, n)) return ERR_INVALID_REQUEST;
  if (length != nullptr) *length = n;
  if (data != nullptr) *data = *cursor;
  *cursor += n;
  return 0;
}

int GetUnicodeString(char** cursor, char* end, unicode** string) {
  char* copy = *cursor;
  int32_t raw;
  int status = ReadInt32(&copy, end, &raw);
  if (status != 0) return status;
  uint64_t n = static_cast<uint32_t>(raw);
  if (!HasRoom(copy, end, n)) return ERR_INVALID_REQUEST;
  if (n < 2 || (n & 1) != 0) return ERR_INVALID_REQUEST;
  unicode last;
  std::memcpy(&last, copy + n - 2, 2);
  if (last != 0) return ERR_INVALID_REQUEST;
  *string = reinterpret_cast<unicode*>(copy);
  *cursor = copy + n;
  return 0;
}

}  // extern "C"
