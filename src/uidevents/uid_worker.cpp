// The UID event worker: drains the report queue and re-establishes each named entry's UID mapping.
#include <cstring>

#include "host/host.h"
#include "host/name_buffer.h"
#include "host/scope.h"
#include "zarvns.h"

extern "C" {
const unicode UniComma[2] = {',', 0};
}

namespace {

// The working text: a comma, the DN, a comma and the terminator.
constexpr size_t kWorkingTextBytes = 257;
constexpr size_t kWorkingTextMaxDN = kWorkingTextBytes - 3;
// The Unicode name holds at most this many units before its terminator.
constexpr size_t kNameMaxUnits = kDNUnits - 1;

}  // namespace

void MirkQueueProc() {
  constexpr char kWho[] = "MirkQueueProc";
  ZarvServLog::debug("%s: started", kWho);

  zarv::HostScope scope(1);
  if (!scope.Started()) {
    ZarvServLog::error("%s: DSAClientStart failed rc=%d", kWho, scope.StartStatus());
    return;
  }
  int status;

  unsigned int uid = 0;
  char dn[kQueueDNBytes];
  while ((status = RemoveDNFromQueue(&uid, dn)) == 0) {
    ZarvServLog::debug("%s: ProcessUIDEvent(0x%08x, \"%s\")", kWho, uid, dn);
    const int result = ProcessUIDEvent(uid, dn);
    if (result != 0)
      ZarvServLog::error("%s: ProcessUIDEvent(0x%08x, \"%s\") failed rc=%d", kWho, uid, dn, result);
  }

  // The scope ends with the last take's status: STATUS_QUEUE_EMPTY once the queue ran empty.
  scope.End(status);
  ZarvServLog::debug("%s: finished err=%d", kWho, status == STATUS_QUEUE_EMPTY ? 0 : status);
}

int ProcessUIDEvent(unsigned int uid, char* dn) {
  constexpr char kWho[] = "ProcessUIDEvent";

  const size_t dnLength = strnlen(dn, kWorkingTextMaxDN + 1);
  if (dnLength > kWorkingTextMaxDN) {
    ZarvServLog::error("%s: dn does not fit the working text rc=%d", kWho, ERR_BUFFER_TOO_SMALL);
    return ERR_BUFFER_TOO_SMALL;
  }
  char workingText[kWorkingTextBytes];
  workingText[0] = ',';
  std::memcpy(workingText + 1, dn, dnLength);
  workingText[dnLength + 1] = ',';
  workingText[dnLength + 2] = 0;
  ZarvServLog::debug("%s: uid=0x%08x  dn=\"%s\" tempdn=\"%s\"", kWho, uid, dn, workingText);

  // The conversion writes at most one unit per byte of the working text, so it
  // fits; the buffer starts zeroed so that it is terminated whatever the host left.
  unicode unicodeName[kDNUnits] = {};
  // A name that does not convert must not be looked up as whatever the host
  // left behind (an empty name would stand for the tree's root).
  if (int status = ConvertUTF8ToUnicodeString(workingText, unicodeName); status != 0) {
    ZarvServLog::error("%s: ConvertUTF8ToUnicodeString failed rc=%d", kWho, status);
    return status;
  }
  const unicode* const tree = AgentTree();
  if (DSunilen(unicodeName) + DSunilen(tree) + DSunilen(UniComma) > kNameMaxUnits) {
    ZarvServLog::error("%s: dn does not fit the Unicode name rc=%d", kWho, ERR_BUFFER_TOO_SMALL);
    return ERR_BUFFER_TOO_SMALL;
  }
  DSunicat(unicodeName, tree);
  DSunicat(unicodeName, UniComma);

  ParsedDN parsed;
  int status = ParseDN(unicodeName, LDAPDelims, &parsed);
  if (status != 0) {
    ZarvServLog::error("%s: ParseDN() failed rc = %d", kWho, status);
    return status;
  }
  unicode translatedName[kDNUnits];
  status = TranslateParsedDN(1, &parsed, translatedName, DotDelims);
  if (status != 0) {
    ZarvServLog::error("%s: TranslateParsedDN() failed rc = %d", kWho, status);
    return status;
  }

  zarv::NameBuffer nameBuffer;
  status = nameBuffer.Put(translatedName);
  if (status != 0) {
    ZarvServLog::error("%s: WPutString failed rc=%d", kWho, status);
    return status;
  }
  uint32_t entryID = 0;
  status = nameBuffer.Resolve(1, &entryID);
  if (status != 0) {
    ZarvServLog::error("%s: WGetDN failed rc=%d", kWho, status);
    return status;
  }

  uint32_t mappedUID = 0;
  status = MapLocalIDToUID(entryID, &mappedUID);
  if (status != 0) {
    ZarvServLog::error("%s: MapLocalIDToUID failed rc=%d", kWho, status);
    return status;
  }
  if (mappedUID == 0 && uid != 0) {
    ZarvServLog::debug("%s: tempUID is 0 but uid is (%d)", kWho, static_cast<int>(uid));
    // When the removal fails, its status is the result and mappedUID stays 0.
    status = RemoveLocalUIDMapping(entryID);
    if (status == 0) {
      status = MapLocalIDToUID(entryID, &mappedUID);
      if (status != 0) {
        ZarvServLog::error("%s: MapLocalIDToUID failed on the second attempt rc=%d", kWho, status);
        return status;
      }
    }
  }
  if (uid != mappedUID)
    ZarvServLog::debug("%s: error uid (%d) does not match tempUID (%d)", kWho,
                       static_cast<int>(uid), static_cast<int>(mappedUID));
  ZarvServLog::debug("%s: finished ok  uid=0x%08x dn=\"%s\"", kWho, uid, dn);
  return status;
}
