// Tree-wide GUID resolution: GUIDs the local replica does not know, searched for from the tree's
// root.
#include <cstring>

#include "host/agent_context.h"
#include "host/host.h"
#include "host/scope.h"
#include "host/unicode_text.h"
#include "idbroker/dispatcher.h"
#include "idbroker/guid.h"
#include "idbroker/names.h"
#include "idbroker/reply.h"
#include "zarvns.h"

namespace {

constexpr zarv::UniText kGuidAttr(u"GUID");
constexpr int kGuidSyntax = 9;
constexpr int kResolveMode = 6;
constexpr int kSearchMaxEntries = 0xFFFF;

}  // namespace

int entryInfoCB(int context, EntryInfo* info, void* userData) {
  if (info == nullptr) return STATUS_STOP_SEARCH;
  auto* dn = static_cast<unicode*>(userData);
  // A name that does not fit the DN buffer is not recorded (a cut name would
  // name another entry), and a name recorded before it stays.
  unicode name[kDNUnits];
  if (dn != nullptr && info->name != nullptr && zarv::CopyUnicode(name, kDNUnits, info->name))
    zarv::CopyUnicode(dn, kDNUnits, name);
  DCSetContextEntryID(context, info->entryID);
  uint32_t localID = 0;
  MapRemoteIDToLocal(context, 1, &localID);
  return STATUS_STOP_SEARCH;
}

int MapGUIDToRemoteDN(unsigned char* guid, unicode* dnBuffer) {
  constexpr char kWho[] = "MapGUIDToRemoteDN";
  // Freed on every path once it was created; a failed creation frees nothing.
  zarv::AgentContext context(zarv::AgentContext::FreeRule::kIfCreated);
  int status = context.Create();
  if (status != 0) {
    ZarvServLog::error("%s: CreateAgent Context failed rc= %d", kWho, status);
    return status;
  }

  status = DCSetContextBaseDN(context.Handle(), nullptr, DotDelims);
  if (status != 0) {
    ZarvServLog::error("%s: Could not set context BaseDN rc= %d", kWho, status);
    return status;
  }
  status = GlobalResolveEntry(context.Handle(), kResolveMode, RootID());
  if (status != 0) {
    ZarvServLog::error("%s: resolving to RootID failed  rc= %d", kWho, status);
    return status;
  }

  AttributeChange item{};
  item.operation = SEARCH_EQUALS;
  item.syntax = kGuidSyntax;
  item.valueLength = kGuidBytes;
  item.attrName = kGuidAttr.units;
  item.value = guid;
  SearchFilter filter{};
  filter.item = &item;
  const unicode* const noAttributes[] = {nullptr};
  ReadSelection selection{};
  selection.names = noAttributes;
  SearchRequest request{};
  request.scope = 2;
  request.infoType = 4;
  request.aliases = 1;
  request.flags = 0x2002;
  request.filterKind = 1;
  request.selection = &selection;
  request.filter = &filter;

  std::memset(dnBuffer, 0, kDNBytes);
  status = DCSearchToCB(context.Handle(), &request, kSearchMaxEntries, entryInfoCB, 0, 0, dnBuffer);
  // The callback's STATUS_STOP_SEARCH may come back as the search's status: a recorded name is what
  // counts.
  if (DSunilen(dnBuffer) != 0) return 0;

  char text[64] = {};
  UUID_to_string(guid, text);
  ZarvServLog::error("%s: The GUID = %s  has not been found in the remote replica rc = %d", kWho,
                     text, status);
  // The callback's own -1 with no name recorded: the entry was found, but its
  // name does not fit a DN buffer. Callers get a directory status for that.
  if (status == STATUS_STOP_SEARCH) return ERR_BUFFER_TOO_SMALL;
  return status != 0 ? status : ERR_ENTRY_NOT_FOUND;
}

int ZarvMapGUIDToDN_TWS(int length, char* payload, int* replyLength, char** reply) {
  zarv::ClearReply(replyLength, reply);
  if (!zarv::IsGuidPayload(length)) return ERR_INVALID_REQUEST;
  auto* guid = reinterpret_cast<unsigned char*>(payload);
  unicode dn[kDNUnits];
  uint32_t entryID = 0;
  int status = MapGUIDToObjectID(guid, &entryID);
  if (status == 0)
    status = zarv::LockedDistName(entryID, dn);
  else
    status = MapGUIDToRemoteDN(guid, dn);
  if (status != 0) return status;
  return zarv::ReplyWithString(dn, replyLength, reply);
}

int ZarvMapGUIDToID_TWS(int length, unsigned char* guid, uint32_t* entryID) {
  if (!zarv::IsGuidPayload(length)) return ERR_INVALID_REQUEST;
  zarv::HostScope scope(1);
  if (!scope.Started()) {
    if (zarv::IdbrokerLogging())
      ZarvServLog::error("%s: DSAClientStart() failed rc = %d", "ZarvMapGUIDToID_TWS",
                         scope.StartStatus());
    return scope.StartStatus();
  }
  int status = MapGUIDToObjectID(guid, entryID);
  if (status != 0) {
    unicode dn[kDNUnits];
    status = MapGUIDToRemoteDN(guid, dn);
    // The search gave the entry a local ID, which the local map now knows.
    if (status == 0) status = MapGUIDToObjectID(guid, entryID);
  }
  return scope.End(status);
}
