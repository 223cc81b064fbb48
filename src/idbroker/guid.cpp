// An entry's GUID read from the store: as a counted verb reply, or into a
// caller's 16 bytes.
#include "idbroker/guid.h"

#include <cstdlib>
#include <cstring>

#include "host/guid_value.h"
#include "host/handles.h"
#include "host/host.h"
#include "host/namebase.h"

namespace {

constexpr uint64_t kGuidReplyBytes = 4 + kGuidBytes;

}  // namespace

int PutGUID(uint32_t entryID, int* replyLength, char** reply) {
  NBValueH value;
  char* buffer = nullptr;
  char* cursor = nullptr;
  int status;
  {
    const zarv::NameBaseReadLock lock;
    status = zarv::FindGuidValue(value, entryID, true);
    if (status == 0) {
      buffer = static_cast<char*>(std::malloc(kGuidReplyBytes));
      *reply = buffer;
      const void* data = nullptr;
      if (buffer == nullptr) {
        status = ERR_OUT_OF_MEMORY;
      } else if ((status = zarv::WholeValueData(value, &data)) == 0) {
        cursor = buffer;
        status = WPutData(&cursor, buffer + kGuidReplyBytes, value.size(), data);
      }
    }
  }
  if (status == 0) {
    *replyLength = static_cast<int>(cursor - buffer);
  } else {
    std::free(buffer);
    *reply = nullptr;
  }
  return status;
}

int GetLocalGUID(uint32_t entryID, unsigned char* guid) {
  NBValueH value;
  const zarv::NameBaseReadLock lock;
  int status = zarv::FindGuidValue(value, entryID, true);
  if (status != 0) return status;
  const void* data = nullptr;
  status = zarv::WholeValueData(value, &data);
  if (status != 0) return status;
  // Only a whole GUID is handed on: a value of another size is not one.
  const uint64_t size = value.size();
  if (size > kGuidBytes) return ERR_BUFFER_TOO_SMALL;
  if (size < kGuidBytes) return ERR_VALUE_DATA_MISSING;
  std::memcpy(guid, data, kGuidBytes);
  return 0;
}
