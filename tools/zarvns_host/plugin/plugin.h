// The loaded plug-in: dlopen as the directory host does it, and every entry point the tool calls
// resolved once, at load, into a typed table.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "zarvns.h"

namespace zhost {

// The plain exports the tool calls (functions and data), by the names the library gives them.
// clang-format off
#define ZHOST_C_EXPORTS(X)                                                                        \
  /* the message codec */                                                                         \
  X(PutInt32) X(PutData) X(PutUnicodeString) X(GetInt32) X(GetData) X(GetUnicodeString)           \
  /* the identity broker */                                                                       \
  X(zarv_idbroker_handler) X(BroxRPCs) X(idbroker_errs) X(log_idbroker_flag)                      \
  /* the user-management service's UID reports */                                                 \
  X(mirk_rpc_handler) X(MirkRPCs) X(MirkQueue) X(MirkQueueMutex) X(InitializeMirkQueue)           \
  X(CleanupMirkQueue)                                                                             \
  /* the file server's look-ups */                                                                \
  X(MapDNToID) X(MapUnicodeDNToID) X(MapDNToIDAndGUID) X(MapIDToDN) X(MapIDToDNAndGUID)           \
  X(MapIDToUnicodeDN) X(IDToTypedFullDotDN) X(IDToTypedFullDotDNUnicode) X(MapSchemaIDToName)     \
  X(GetEntryUID) X(GetManagementLevel) X(IsObjectSupervisor) X(NameServGetObjectSEV)              \
  /* the pass-throughs to the host */                                                             \
  X(KeshHasUnloaded) X(SetKeshUnloadedFlag) X(NameServDSAClientStart) X(NameServDSAClientEnd)     \
  X(NameServSAPTree) X(NameServCTGetConnSEV) X(NameServCTIsConsoleOperator)                       \
  X(NameServCTIsZarvConnection) X(NameServCTLogoutConnection) X(NameServCTGetLocalReferral)       \
  X(NameServCTGetConnLoginTime) X(NameServCTGetConnAuthLevel) X(NameServCTGetConnIdentity)        \
  X(NameServCTIsSupervisor) X(NameServCTGetConnName) X(NameServCTServerID) X(NameServCTDSConnID)  \
  X(NameServCTDSTaskID) X(NameServCTGetConnAddress) X(NameServAdvertiseThruSLP)                   \
  /* the open stream registry and the timestamps */                                               \
  X(OpenStreamFiles) X(OpenStreamsMutex) X(NameServFIOValidate) X(NameServFIOWrite)               \
  X(NameServFIORead) X(NameServFIOGetSize) X(NameServFIOClose) X(NameServCheckForOpenStreamFiles) \
  X(UpdateTimestampOnStream) X(UpdateLocalIDReferenceTimestamp)                                   \
  /* volumes */                                                                                   \
  X(BuildMountPointValue) X(CreateVolumeObject) X(DeleteVolumeObject)                             \
  X(ScheduleVerifyVolumeObject) X(readZarvVolumeConfValues) X(deleteZarvVolumeConfValues)         \
  X(updateZarvVolumeConfValues)
// clang-format on

// The C++ exports the tool calls: the function, the signature people read, its mangled symbol.
#define ZHOST_CXX_EXPORTS(X)                                                        \
  X(ZarvMapGUIDToDN_TWS, "ZarvMapGUIDToDN_TWS(int, char*, int*, char**)",           \
    "_Z19ZarvMapGUIDToDN_TWSiPcPiPS_")                                              \
  X(ZarvMapGUIDToID_TWS, "ZarvMapGUIDToID_TWS(int, unsigned char*, unsigned int*)", \
    "_Z19ZarvMapGUIDToID_TWSiPhPj")                                                 \
  X(LocalVolumeToUniVolume, "LocalVolumeToUniVolume(char*, unsigned short**)",      \
    "_Z22LocalVolumeToUniVolumePcPPt")                                              \
  X(VolumeNameToDN, "VolumeNameToDN(char*, unsigned short*, unsigned short*)",      \
    "_Z14VolumeNameToDNPcPtS0_")                                                    \
  X(VerifyMountPointAttribute, "VerifyMountPointAttribute(void*)",                  \
    "_Z25VerifyMountPointAttributePv")                                              \
  X(StandardizeDN, "StandardizeDN(unsigned short const*, unsigned short*)",         \
    "_Z13StandardizeDNPKtPt")

// One export's place in the table: its address in the loaded library (null when the library
// does not export it) and the name people read.
template <typename T>
struct Resolved {
  T address = nullptr;
  const char* shown = "";
};

// Every export the tool calls, typed as the library declares it (zarvns.h): a function as a
// pointer to it, an object as a pointer to the object.
struct Exports {
#define ZHOST_C_FIELD(name) Resolved<decltype(&::name)> name;
#define ZHOST_CXX_FIELD(name, shown, symbol) Resolved<decltype(&::name)> name;
  ZHOST_C_EXPORTS(ZHOST_C_FIELD)
  ZHOST_CXX_EXPORTS(ZHOST_CXX_FIELD)
#undef ZHOST_C_FIELD
#undef ZHOST_CXX_FIELD
};

// An export: the name people read and the symbol in the dynamic table.
struct Export {
  const char* shown;
  const char* symbol;
};

// Every C++ export the tool resolves, for the check of the mangled names.
inline constexpr Export kCxxExports[] = {
#define ZHOST_CXX_ENTRY(name, shown, symbol) {shown, symbol},
    ZHOST_CXX_EXPORTS(ZHOST_CXX_ENTRY)
#undef ZHOST_CXX_ENTRY
};

// The number of symbols the table holds, each resolved once when the library is loaded.
#define ZHOST_COUNT_C(name) +1
#define ZHOST_COUNT_CXX(name, shown, symbol) +1
inline constexpr size_t kResolvedExports =
    0 ZHOST_C_EXPORTS(ZHOST_COUNT_C) ZHOST_CXX_EXPORTS(ZHOST_COUNT_CXX);
#undef ZHOST_COUNT_C
#undef ZHOST_COUNT_CXX

// The plug-in's export `name` from the loaded plugin's table, typed as the library declares it;
// throws MissingExport when the library does not export it:
// ZHOST_EXPORT(session.plugin, NameServFIOClose)(handle).
#define ZHOST_EXPORT(plugin, name) (plugin).Need((plugin).exports().name)

// The library could not be loaded.
struct LoadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A command needs an export that the loaded library does not have.
struct MissingExport : std::runtime_error {
  explicit MissingExport(const std::string& shown)
      : std::runtime_error("the loaded library does not export " + shown) {}
};

// One loaded copy of the library, never unloaded. Every export of the table is looked up once, in
// the constructor; a library that lacks some still loads, and a command that needs one of those
// fails with MissingExport. Not thread-safe to construct; after that the table is read-only and
// look-ups may run on any thread.
class Plugin {
 public:
  explicit Plugin(const std::string& path);  // throws LoadError with dlopen's reason
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const std::string& path() const { return path_; }
  const Exports& exports() const { return exports_; }
  // The address the table holds for an export; throws MissingExport naming it when it is null.
  template <typename T>
  T Need(const Resolved<T>& e) const {
    if (e.address == nullptr) throw MissingExport(e.shown);
    return e.address;
  }
  // The address of any symbol, or null when it is not exported: a look-up in the dynamic table
  // on every call, for what the table does not hold (the tests' checks of the library).
  void* Find(const char* symbol) const;
  // The symbols looked up in the library so far: the table's at load, then one per Find.
  size_t lookups() const { return lookups_.load(std::memory_order_relaxed); }

 private:
  std::string path_;
  void* handle_ = nullptr;
  Exports exports_;
  mutable std::atomic<size_t> lookups_{0};
};

}  // namespace zhost
