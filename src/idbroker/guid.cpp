// An entry's GUID read from the store: as a counted verb reply, or into a
// caller's 16 bytes.
#include "idbroker/guid.h"

#include <cstring>

#include "host/guid_value.h"
#include "host/handles.h"
#include "host/heap_block.h"
#include "host/host.h"
#include "host/namebase.h"

namespace {

constexpr uint64_t kGuidReplyBytes = 4 + kGuidBytes;

// Only a whole GUID is handed on: a stored value of another size is not one.
int GuidSizeStatus(uint64_t size) {
  if (size > kGuidBytes) return ERR_BUFFER_TOO_SMALL;
  if (size < kGuidBytes) return ERR_VALUE_DATA_MISSING;
  return 0;
}

}  // namespace

int PutGUID(uint32_t entryID, int* replyLength, char** reply) {
  NBValueH value;
  zarv::HeapBlock<char> buffer;
  char* cursor = nullptr;
  int status;
  {
    const zarv::NameBaseReadLock lock;
    status = zarv::FindGuidValue(value, entryID, true);
    if (status == 0) {
      buffer = zarv::AllocateBlock<char>(kGuidReplyBytes);
      const void* data = nullptr;
      if (!buffer) {
        status = ERR_OUT_OF_MEMORY;
      } else if ((status = zarv::WholeValueData(value, &data)) == 0) {
        const uint64_t size = value.size();
        status = GuidSizeStatus(size);
        cursor = buffer.get();
        if (status == 0) status = WPutData(&cursor, buffer.get() + kGuidReplyBytes, size, data);
      }
    }
  }
  // The reply is the caller's only once it is whole.
  if (status != 0) {
    *reply = nullptr;
    return status;
  }
  *replyLength = static_cast<int>(cursor - buffer.get());
  *reply = buffer.release();
  return 0;
}

int GetLocalGUID(uint32_t entryID, unsigned char* guid) {
  NBValueH value;
  const zarv::NameBaseReadLock lock;
  int status = zarv::FindGuidValue(value, entryID, true);
  if (status != 0) return status;
  const void* data = nullptr;
  status = zarv::WholeValueData(value, &data);
  if (status != 0) return status;
  status = GuidSizeStatus(value.size());
  if (status != 0) return status;
  std::memcpy(guid, data, kGuidBytes);
  return 0;
}
