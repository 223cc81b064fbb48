// The file server's directory look-ups: names to entry IDs and back, GUIDs, schema names, UID
// numbers, supervisor and management checks, security-equivalence vectors.
#include <algorithm>
#include <cstring>

#include "host/agent_context.h"
#include "host/guid_value.h"
#include "host/handles.h"
#include "host/host.h"
#include "host/management.h"
#include "host/name_buffer.h"
#include "host/scope.h"
#include "host/unicode_text.h"
#include "zarvns.h"

namespace {

using zarv::HostScope;

// Scope modes: 1 for resolving and reading, 5 for building names and reading the store.
constexpr int kResolveMode = 1;
constexpr int kStoreMode = 5;

constexpr zarv::UniText kUidNumber(u"uidNumber");
// The attributes GetEntryUID reads: "uidNumber" alone, in a null-padded list of 32 bytes.
constexpr const unicode* kUidNames[4] = {kUidNumber.units, nullptr, nullptr, nullptr};
constexpr ReadSelection uidReadSelection = {0, kUidNames, {0, 0}};

constexpr uint32_t kUidReadBytes = 256;
constexpr int kReadValues = 3;         // DCReadToBuffer: attribute values
constexpr int kResolveLocal = 2;       // GlobalResolveEntry: a local entry
constexpr int kTypedFullDotName = 48;  // DSAGetLocalEntryName: typed, full, dot-delimited
constexpr int kBuildFullName = 4;      // BuildDN: the full name for MapIDToDNAndGUID
constexpr int kBuildUnicodeName = 2;   // BuildDN: the name for MapIDToUnicodeDN

// Converts a local-code-page name into a DN buffer.
int FromLocalName(const char* name, unicode (&dn)[kDNUnits]) {
  return UniFromLocal(0, 0, 0, 0, name, static_cast<int64_t>(sizeof dn), dn);
}

// Reads the entry's "uidNumber" values batch by batch until the host reports no more records.
// Every match overwrites *uid; the status that ended the read is returned.
int ReadUidNumber(int context, uint32_t* uid) {
  alignas(AttributeChange) unsigned char buffer[kUidReadBytes];
  for (;;) {
    uint32_t count = 0;
    int status = DCReadToBuffer(context, &uidReadSelection, kReadValues, kUidReadBytes,
                                kUidReadBytes, buffer, &count);
    if (status != 0 || count == 0) return status;
    // Never walk past the buffer, whatever count the host reports.
    const uint32_t fits = kUidReadBytes / sizeof(AttributeChange);
    if (count > fits) count = fits;
    const auto* records = reinterpret_cast<const AttributeChange*>(buffer);
    for (uint32_t i = 0; i < count; ++i) {
      const AttributeChange& r = records[i];
      if (r.attrName == nullptr || r.value == nullptr ||
          DSuniicmp(r.attrName, kUidNumber.units) != 0)
        continue;
      std::memcpy(uid, r.value, sizeof *uid);
    }
  }
}

}  // namespace

extern "C" {

int MapDNToID(int flag, const char* name, uint32_t* entryID) {
  unicode dn[kDNUnits];
  int status = FromLocalName(name, dn);
  if (status != 0) return status;
  return MapUnicodeDNToID(flag, dn, entryID);
}

int MapUnicodeDNToID(int flag, const unicode* name, uint32_t* entryID) {
  HostScope scope(kResolveMode);
  if (!scope.Started()) return scope.StartStatus();
  return scope.End(zarv::ResolveThroughBuffer(flag, name, entryID));
}

int MapDNToIDAndGUID(int flag, const char* name, uint32_t* entryID, void* guid) {
  HostScope scope(kResolveMode);
  if (!scope.Started()) return scope.StartStatus();
  unicode dn[kDNUnits];
  int status = FromLocalName(name, dn);
  if (status == 0) status = zarv::ResolveThroughBuffer(flag, dn, entryID);
  if (status == 0 && guid != nullptr) status = MapObjectIDToGUID(*entryID, guid);
  return scope.End(status);
}

int MapIDToDN(uint32_t entryID, int size, char* output) {
  unicode dn[kDNUnits];
  int status = MapIDToDNAndGUID(entryID, static_cast<int>(sizeof dn), dn, nullptr);
  if (status != 0) return status;
  // Exactly one leading dot goes.
  const unicode* name = dn[0] == '.' ? dn + 1 : dn;
  return UniToLocal(0, 0, 0, 0, name, size, output);
}

int MapIDToDNAndGUID(uint32_t entryID, int, unicode* output, void* guid) {
  NBValueH value;
  HostScope scope(kStoreMode);
  if (!scope.Started()) return scope.StartStatus();
  int status = BuildDN(kBuildFullName, entryID, kDNBytes, output, nullptr);
  if (status == 0 && guid != nullptr) {
    const void* data = nullptr;
    status = zarv::FindGuidValue(value, entryID, false);
    if (status == 0) status = zarv::WholeValueData(value, &data);
    // The caller's buffer holds a GUID and no more, whatever the stored value's length.
    if (status == 0) std::memcpy(guid, data, std::min<size_t>(value.size(), kGuidBytes));
  }
  return scope.End(status);
}

int MapIDToUnicodeDN(uint32_t entryID, int size, unicode* output) {
  HostScope scope(kStoreMode);
  if (!scope.Started()) return scope.StartStatus();
  return scope.End(BuildDN(kBuildUnicodeName, entryID, size, output, nullptr));
}

int IDToTypedFullDotDN(uint32_t entryID, uint64_t, char* output) {
  unicode dn[kDNUnits];
  int status = DSAGetLocalEntryName(entryID, kTypedFullDotName, dn);
  if (status == 0) ConvertUnicodeToUTF8String(dn, output);
  return status;
}

int IDToTypedFullDotDNUnicode(uint32_t entryID, unicode* output) {
  return DSAGetLocalEntryName(entryID, kTypedFullDotName, output);
}

int MapSchemaIDToName(uint32_t schemaID, unicode* output) {
  SchemaH schema;
  HostScope scope(kStoreMode);
  if (!scope.Started()) return scope.StartStatus();
  int status = schema.use(schemaID);
  if (status == 0) schema.getName(output);
  return scope.End(status);
}

int GetEntryUID(uint32_t entryID, uint32_t* uid) {
  HostScope scope(kResolveMode);
  if (!scope.Started()) return scope.StartStatus();
  int status;
  {
    // Freed whatever happened, also when its creation failed (the handle then holds what the
    // host left in it).
    zarv::AgentContext context(zarv::AgentContext::FreeRule::kAlways);
    status = context.Create();
    if (status == 0) status = GlobalResolveEntry(context.Handle(), kResolveLocal, entryID);
    if (status == 0) {
      *uid = 0;
      status = ReadUidNumber(context.Handle(), uid);
    }
  }
  return scope.End(status);
}

int GetManagementLevel(uint32_t first, uint32_t second) {
  return BMgtLevel(first, second);
}

int IsObjectSupervisor(uint32_t entryID, int* answer) {
  *answer = 0;
  HostScope scope(kResolveMode);
  if (!scope.Started()) return scope.StartStatus();
  // The asked-about entry is the trustee, the server's own entry the target.
  int granted = 0;
  int status = zarv::CheckManagement(CTServerID(), entryID, &granted);
  if (status == 0 && granted != 0) *answer = 1;
  return scope.End(status);
}

int NameServGetObjectSEV(int first, uint32_t entryID, int* count, uint32_t** list) {
  *count = 0;
  int status = DSABuildSEV(first, entryID, list);
  if (status != 0) return status;
  *count = IDListLength(*list);
  return *count == 0 ? ERR_ENTRY_NOT_FOUND : 0;
}

}  // extern "C"
