// Verbs 2 and 3: a subject's management level over an object, and a user's
// security-equivalence vector.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/host.h"
#include "idbroker/codec.h"
#include "idbroker/dispatcher.h"
#include "idbroker/verbs.h"

namespace {

constexpr uint64_t kGuidBytes = 16;
constexpr int kManageRights = 8;
constexpr int kManageFlags = 4;

// A host ID list, released with free on every path.
struct FreeList {
  void operator()(uint32_t* list) const { std::free(list); }
};
using IDList = std::unique_ptr<uint32_t, FreeList>;

// A host ID list that AddIDToList grows in place: owned from before the first
// append, so that a host call throwing between two appends cannot lose it.
class GrowingIDList {
 public:
  GrowingIDList() = default;
  GrowingIDList(const GrowingIDList&) = delete;
  GrowingIDList& operator=(const GrowingIDList&) = delete;
  ~GrowingIDList() { std::free(ids_); }
  void Add(uint32_t id) { AddIDToList(id, &ids_); }
  uint32_t* get() const { return ids_; }

 private:
  uint32_t* ids_ = nullptr;
};

// 0 with granted set when the check succeeds; the host's status otherwise.
int Manages(uint32_t target, uint32_t trustee, int* granted) {
  *granted = 0;
  return _GlobalCheckManagement(0, target, kManageRights, trustee, granted, nullptr, kManageFlags);
}

}  // namespace

int ManagementLevel(uint32_t subject, uint32_t object, unsigned long count, uint32_t* ids) {
  int granted = 0;
  if (Manages(CTServerID(), subject, &granted) != 0) return 0;
  if (granted != 0) return 3;
  if (Manages(object, subject, &granted) != 0) return 0;
  if (granted != 0) return 3;
  const int32_t n = static_cast<int32_t>(count);
  for (int32_t i = 0; i < n; ++i)
    if (ids[i] == object) return 2;
  return 1;
}

int ZarvMapGUIDToMgtLevel(int length, char* payload, int* replyLength, char** reply) {
  if (length <= 0 || payload == nullptr) return ERR_INVALID_REQUEST;
  if (length < 4) return ERR_INVALID_REQUEST;
  uint32_t n;
  std::memcpy(&n, payload, sizeof n);
  // In 64 bits no count can wrap the size the payload must hold.
  const uint64_t need = 4 + kGuidBytes * n + kGuidBytes;
  if (static_cast<uint64_t>(length) < need) return ERR_INVALID_REQUEST;

  const char* const guids = payload + 4;
  const char* const objectGuid = guids + kGuidBytes * n;
  uint32_t subject = 0, object = 0;
  int status = MapGUIDToObjectID(guids, &subject);
  if (status == 0) status = MapGUIDToObjectID(objectGuid, &object);
  if (status != 0) return status;

  GrowingIDList list;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t id = 0;
    if (MapGUIDToObjectID(guids + kGuidBytes * i, &id) == 0) list.Add(id);
  }
  const int level = ManagementLevel(subject, object, IDListLength(list.get()), list.get());

  auto* buffer = static_cast<char*>(std::malloc(sizeof level));
  if (buffer == nullptr) return ERR_OUT_OF_MEMORY;
  std::memcpy(buffer, &level, sizeof level);
  *reply = buffer;
  *replyLength = sizeof level;
  return 0;
}

int ZarvMapDNToSEV(int length, char* payload, int* replyLength, char** reply) {
  constexpr char kWho[] = "ZarvMapDNToSEV";
  if (length == 0 || payload == nullptr) return ERR_INVALID_REQUEST;
  char* cursor = payload;
  unicode* name = nullptr;
  int status = GetUnicodeString(&cursor, payload + length, &name);
  if (status != 0) return status;

  unicode standardName[kDNUnits];
  zarv::NameBuffer buffer;
  status = zarv::StandardizeIntoBuffer(name, standardName, buffer);
  if (status != 0) return status;
  buffer.Rewind();
  uint32_t entryID = 0;
  status = WGetDN(1, &buffer.cursor, buffer.limit, &entryID, nullptr);
  if (status != 0) return status;
  if (zarv::IdbrokerLogging()) zarv::LogLocalName("inDN: %s, %s", name, kWho);

  buffer.Rewind();
  unicode treeName[kDNUnits];
  status = WGetDNString(&buffer.cursor, buffer.limit, AgentTree(), treeName);
  if (status != 0) return status;

  uint32_t* raw = nullptr;
  int count = 0;
  status = GlobalGetTemporarySEV(treeName, &raw, &count);
  const IDList list(raw);
  if (status != 0) return status;
  int managesServer = 0;
  status = Manages(CTServerID(), entryID, &managesServer);
  if (status != 0) return status;

  const int n = IDListLength(list.get());
  // A reply whose length an int cannot state is treated as one that cannot be
  // allocated.
  if (n < 0 || static_cast<uint64_t>(n) > (INT_MAX - 8) / kGuidBytes) return ERR_OUT_OF_MEMORY;
  auto* out = static_cast<char*>(std::malloc(8 + kGuidBytes * static_cast<uint64_t>(n)));
  if (out == nullptr) return ERR_OUT_OF_MEMORY;
  *reply = out;
  std::memcpy(out, &managesServer, 4);
  uint32_t m = 0;
  for (int i = 0; i < n; ++i) {
    unsigned char guid[kGuidBytes];
    if (GetLocalGUID(list.get()[i], guid) != 0) continue;
    std::memcpy(out + 8 + kGuidBytes * m, guid, kGuidBytes);
    ++m;
  }
  std::memcpy(out + 4, &m, 4);
  *replyLength = static_cast<int>(8 + kGuidBytes * m);
  return 0;
}
