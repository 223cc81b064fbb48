// An entry's GUID read from the store: as a counted verb reply, or into a
// caller's 16 bytes.
#include <cstdlib>
#include <cstring>

#include "host/handles.h"
#include "host/host.h"
#include "idbroker/verbs.h"

namespace {

constexpr uint64_t kGuidBytes = 16;
constexpr uint64_t kGuidReplyBytes = 4 + kGuidBytes;
constexpr int kGuidAttribute = 194;  // the host's well-known number of the GUID attribute
constexpr unsigned long kWholeValue = 0xFFFFFFFFu;

}  // namespace

int PutGUID(uint32_t entryID, int* replyLength, char** reply) {
  NBValueH value;
  char* buffer = nullptr;
  char* cursor = nullptr;
  int status;
  {
    const zarv::NameBaseReadLock lock;
    status = value.findPresentAttr(entryID, NNID(kGuidAttribute));
    if (status == 0) {
      buffer = static_cast<char*>(std::malloc(kGuidReplyBytes));
      *reply = buffer;
      if (buffer == nullptr) {
        status = ERR_OUT_OF_MEMORY;
      } else if (const auto* data = value.data(kWholeValue); data == nullptr) {
        status = ERR_VALUE_DATA_MISSING;
      } else {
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
  int status = value.findPresentAttr(entryID, NNID(kGuidAttribute));
  if (status != 0) return status;
  const auto* data = value.data(kWholeValue);
  if (data == nullptr) return ERR_VALUE_DATA_MISSING;
  // Only a whole GUID is handed on: a value of another size is not one.
  const uint64_t size = value.size();
  if (size > kGuidBytes) return ERR_BUFFER_TOO_SMALL;
  if (size < kGuidBytes) return ERR_VALUE_DATA_MISSING;
  std::memcpy(guid, data, kGuidBytes);
  return 0;
}
