// Each identity-broker verb through zarv_idbroker_handler, beside a baseline that makes the same
// host calls directly (scope, look-ups, locks, handles) with no plug-in in between, and that
// allocates, fills and frees the same reply. The pair check holds each baseline to the verb's host
// calls, in order.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/handles.h"
#include "host/host.h"
#include "host/scope.h"
#include "idbroker/dispatcher.h"
#include "pairs.h"
#include "simhost/control.h"
#include "tools/zarvns_host/plugin/request.h"

namespace {

constexpr int kUsers = 64;
constexpr uint32_t kFirstUid = 1000;
constexpr int kUser = 7;  // the user the requests name

// The directory every verb runs against: kUsers users under the organisation, each with a GUID
// and a UID, the requested user equivalent to itself and the next two.
std::vector<uint32_t> gUserIDs;

simhost::Guid UserGuid(int i) {
  return simhost::MakeGuid(static_cast<uint8_t>(3 * i));
}

void Seed() {
  simhost::Reset();
  gUserIDs.clear();
  for (int i = 0; i < kUsers; ++i)
    gUserIDs.push_back(simhost::AddEntry({.parent = simhost::OrganisationEntry(),
                                          .rdn = "CN=u" + std::to_string(i),
                                          .objectClass = "inetOrgPerson",
                                          .guid = UserGuid(i),
                                          .uid = kFirstUid + i}));
  simhost::SetSecurityEquivalence(gUserIDs[kUser],
                                  {gUserIDs[kUser], gUserIDs[kUser + 1], gUserIDs[kUser + 2]});
}

// A request message and the name a baseline reads without decoding it.
struct Request {
  zhost::Request message;
  std::u16string name;  // the requested name of verbs 1 and 3
  char* payload() { return message.payload(); }
  const unicode* unicodeName() const { return reinterpret_cast<const unicode*>(name.c_str()); }
};

int ThroughLibrary(Request& r) {
  int length = 0;
  char* reply = nullptr;
  int status = zarv_idbroker_handler(r.message.size(), r.message.data(), &length, &reply);
  std::free(reply);
  return status;
}

// The dispatcher's scope around a baseline's calls.
template <typename F>
int InScope(F&& f) {
  zarv::HostScope scope(1);
  if (!scope.Started()) return scope.StartStatus();
  return scope.End(f());
}

// A reply: allocated, filled and freed as the caller of the dispatcher frees it.
int Reply(const void* bytes, size_t n) {
  auto* reply = static_cast<char*>(std::malloc(n));
  if (reply == nullptr) return ERR_OUT_OF_MEMORY;
  std::memcpy(reply, bytes, n);
  benchmark::DoNotOptimize(reply);
  std::free(reply);
  return 0;
}

// The GUID reply of an entry, read through a value handle under the name-base read lock.
int GuidReply(uint32_t entryID) {
  NBValueH value;
  BeginNameBaseLock(2, nullptr, nullptr, 2);
  int status = value.findPresentAttr(entryID, NNID(194));
  if (status == 0) {
    auto* reply = static_cast<char*>(std::malloc(20));
    const void* data = value.data(0xFFFFFFFFu);
    char* cursor = reply;
    status = data == nullptr ? ERR_VALUE_DATA_MISSING
                             : WPutData(&cursor, reply + 20, value.size(), data);
    benchmark::DoNotOptimize(reply);
    std::free(reply);
  }
  EndNameBaseLock();
  return status;
}

// An entry's GUID copied out through a value handle under the name-base read lock.
int LocalGuid(uint32_t entryID, unsigned char* guid) {
  NBValueH value;
  BeginNameBaseLock(2, nullptr, nullptr, 2);
  int status = value.findPresentAttr(entryID, NNID(194));
  if (status == 0) {
    const void* data = value.data(0xFFFFFFFFu);
    if (data == nullptr || value.size() != 16)
      status = ERR_VALUE_DATA_MISSING;
    else
      std::memcpy(guid, data, 16);
  }
  EndNameBaseLock();
  return status;
}

// The host calls of a name standardised and resolved: the partial dotted form of a name of two
// components, written into a name conversion buffer and resolved from it.
int Resolve(const unicode* name, int flag, char* buffer, char* limit, uint32_t* entryID) {
  ParsedDN parsed;
  if (int status = ParseDN(name, nullptr, &parsed)) return status;
  unicode dotted[kDNUnits];
  if (int status = DNToPartialDot(name, DotDelims, dotted, 0)) return status;
  char* cursor = buffer;
  if (int status = WPutString(&cursor, limit, dotted + 1)) return status;
  cursor = buffer;
  return WGetDN(flag, &cursor, limit, entryID, nullptr);
}

int GuidToDN(Request& r) {
  return InScope([&] {
    uint32_t id = 0;
    if (int status = MapGUIDToObjectID(r.payload(), &id)) return status;
    unicode dn[kDNUnits];
    BeginNameBaseLock(2, nullptr, nullptr, 2);
    int status = BuildDistName(id, static_cast<int>(kDNBytes), dn);
    EndNameBaseLock();
    return status != 0 ? status : Reply(dn, DSunisize(dn));
  });
}

int DNToGuid(Request& r) {
  return InScope([&] {
    char buffer[kNameBufferBytes];
    uint32_t id = 0;
    if (int status = Resolve(r.unicodeName(), 0, buffer, buffer + sizeof buffer, &id))
      return status;
    return GuidReply(id);
  });
}

int GuidToMgtLevel(Request& r) {
  return InScope([&] {
    uint32_t n;
    std::memcpy(&n, r.payload(), 4);
    const char* guids = r.payload() + 4;
    uint32_t subject = 0, object = 0;
    int status = MapGUIDToObjectID(guids, &subject);
    if (status == 0) status = MapGUIDToObjectID(guids + 16 * n, &object);
    if (status != 0) return status;
    uint32_t* list = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t id = 0;
      if (MapGUIDToObjectID(guids + 16 * i, &id) == 0) AddIDToList(id, &list);
    }
    int count = IDListLength(list);
    int granted = 0, level = 1;
    if (_GlobalCheckManagement(0, CTServerID(), 8, subject, &granted, nullptr, 4) != 0)
      level = 0;
    else if (granted == 0 && _GlobalCheckManagement(0, object, 8, subject, &granted, nullptr, 4))
      level = 0;
    if (level != 0 && granted != 0) level = 3;
    for (int i = 0; level == 1 && i < count; ++i)
      if (list[i] == object) level = 2;
    std::free(list);
    return Reply(&level, sizeof level);
  });
}

int DNToSEV(Request& r) {
  return InScope([&] {
    char buffer[kNameBufferBytes];
    char* limit = buffer + sizeof buffer;
    uint32_t id = 0;
    if (int status = Resolve(r.unicodeName(), 1, buffer, limit, &id)) return status;
    char* cursor = buffer;
    unicode treeName[kDNUnits];
    if (int status = WGetDNString(&cursor, limit, AgentTree(), treeName)) return status;
    uint32_t* list = nullptr;
    int count = 0;
    int status = GlobalGetTemporarySEV(treeName, &list, &count);
    if (status == 0) {
      int managesServer = 0;
      status = _GlobalCheckManagement(0, CTServerID(), 8, id, &managesServer, nullptr, 4);
      if (status == 0) {
        int n = IDListLength(list);
        auto* reply = static_cast<char*>(std::malloc(8 + 16 * static_cast<size_t>(n)));
        std::memcpy(reply, &managesServer, 4);
        uint32_t m = 0;
        for (int i = 0; i < n; ++i)
          if (LocalGuid(list[i], reinterpret_cast<unsigned char*>(reply + 8 + 16 * m)) == 0) ++m;
        std::memcpy(reply + 4, &m, 4);
        benchmark::DoNotOptimize(reply);
        std::free(reply);
      }
    }
    std::free(list);
    return status;
  });
}

int UidToGuid(Request& r) {
  return InScope([&] {
    uint32_t uid;
    std::memcpy(&uid, r.payload(), 4);
    uint32_t id = 0;
    if (int status = MapUIDToLocalID(uid, &id)) return status;
    if (id == CTServerID()) return static_cast<int>(ERR_ENTRY_NOT_FOUND);
    return GuidReply(id);
  });
}

int GuidToUid(Request& r) {
  return InScope([&] {
    uint32_t id = 0, uid = 0;
    if (int status = MapGUIDToObjectID(r.payload(), &id)) return status;
    if (int status = MapLocalIDToUID(id, &uid)) return status;
    return uid == 0 ? static_cast<int>(ERR_ENTRY_NOT_FOUND) : Reply(&uid, sizeof uid);
  });
}

int LocalTree(Request&) {
  return InScope([&] {
    const unicode* tree = AgentTree();
    return Reply(tree, DSunisize(tree));
  });
}

void Add(int verb, const char* what, Request request, int (*direct)(Request&)) {
  if (BroxRPCs[verb] == nullptr) return;  // not in the table: nothing to measure
  auto r = std::make_shared<Request>(std::move(request));
  zarvbench::AddPair({.key = "verb" + std::to_string(verb) + "_" + what,
                      .setup = Seed,
                      .library = [r] { return ThroughLibrary(*r); },
                      .direct = [r, direct] { return direct(*r); }});
}

const bool kRegistered = [] {
  using M = zhost::Request;
  const simhost::Guid u = UserGuid(kUser), v = UserGuid(kUser + 1), w = UserGuid(kUser + 2);
  const std::u16string name = simhost::U("cn=u7,o=org");
  Add(kBroxGuidToDN, "guid_to_dn", {M(kBroxGuidToDN).Raw(u.data(), 16)}, GuidToDN);
  Add(kBroxDNToGuid, "dn_to_guid", {M(kBroxDNToGuid).Int(0).Unicode(name), name}, DNToGuid);
  Add(kBroxGuidToMgtLevel, "guid_to_mgt_level",
      {M(kBroxGuidToMgtLevel).Int(2).Raw(u.data(), 16).Raw(v.data(), 16).Raw(w.data(), 16)},
      GuidToMgtLevel);
  Add(kBroxDNToSEV, "dn_to_sev_3", {M(kBroxDNToSEV).Unicode(name), name}, DNToSEV);
  Add(kBroxUIDToGuid, "uid_to_guid",
      {M(kBroxUIDToGuid).Int(static_cast<int32_t>(kFirstUid + kUser))}, UidToGuid);
  Add(kBroxGuidToUID, "guid_to_uid", {M(kBroxGuidToUID).Raw(u.data(), 16)}, GuidToUid);
  Add(kBroxLocalTree, "local_tree", {M(kBroxLocalTree).Int(0)}, LocalTree);
  return true;
}();

}  // namespace
