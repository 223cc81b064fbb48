// The loaded plug-in: dlopen as the directory host does it, and every entry
// point resolved by its exported name (plain, or C++ with its argument types).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/types.h"
#include "idbroker/tree_search.h"
#include "rpc/codec.h"
#include "rpc/request.h"
#include "rpc/verbs.h"

namespace zhost {

// Signatures of the exports the command-line host calls, as the library declares them. The tool
// links none of them: each is resolved in the loaded library by its name.
using VerbFn = RpcVerbHandler;
using PutInt32Fn = decltype(&PutInt32);
using PutDataFn = decltype(&PutData);
using PutUnicodeStringFn = decltype(&PutUnicodeString);
using GetInt32Fn = decltype(&GetInt32);
using GetDataFn = decltype(&GetData);
using GetUnicodeStringFn = decltype(&GetUnicodeString);
using StatusFn = int (*)();
using VoidFn = void (*)();
using GuidToIdTwsFn = decltype(&ZarvMapGUIDToID_TWS);

// An export: the name people read and the symbol in the dynamic table.
struct Export {
  const char* shown;
  const char* symbol;
};

// The C++ exports, by their mangled symbols.
namespace cxx {
inline constexpr Export kGuidToDnTws{"ZarvMapGUIDToDN_TWS(int, char*, int*, char**)",
                                     "_Z19ZarvMapGUIDToDN_TWSiPcPiPS_"};
inline constexpr Export kGuidToIdTws{"ZarvMapGUIDToID_TWS(int, unsigned char*, unsigned int*)",
                                     "_Z19ZarvMapGUIDToID_TWSiPhPj"};
inline constexpr Export kLocalVolumeToUniVolume{"LocalVolumeToUniVolume(char*, unsigned short**)",
                                                "_Z22LocalVolumeToUniVolumePcPPt"};
inline constexpr Export kVolumeNameToDN{"VolumeNameToDN(char*, unsigned short*, unsigned short*)",
                                        "_Z14VolumeNameToDNPcPtS0_"};
inline constexpr Export kStandardizeDN{"StandardizeDN(unsigned short const*, unsigned short*)",
                                       "_Z13StandardizeDNPKtPt"};
inline constexpr Export kVerifyMountPointAttribute{"VerifyMountPointAttribute(void*)",
                                                   "_Z25VerifyMountPointAttributePv"};
}  // namespace cxx

// Every C++ export the tool resolves, for the check of the mangled names.
inline constexpr Export kCxxExports[] = {cxx::kGuidToDnTws,
                                         cxx::kGuidToIdTws,
                                         cxx::kLocalVolumeToUniVolume,
                                         cxx::kVolumeNameToDN,
                                         cxx::kVerifyMountPointAttribute,
                                         cxx::kStandardizeDN};

// The plug-in's C export `name`, resolved in the loaded plugin by its name and typed as the
// library declares it: ZHOST_EXPORT(session.plugin, NameServFIOClose)(handle).
#define ZHOST_EXPORT(plugin, name) (plugin).Need<decltype(&::name)>(#name)

// The library could not be loaded.
struct LoadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A command needs an export that the loaded library does not have.
struct MissingExport : std::runtime_error {
  explicit MissingExport(const std::string& shown)
      : std::runtime_error("the loaded library does not export " + shown) {}
};

// One loaded copy of the library, never unloaded. Not thread-safe to
// construct; lookups may run on any thread.
class Plugin {
 public:
  explicit Plugin(const std::string& path);  // throws LoadError with dlopen's reason
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const std::string& path() const { return path_; }
  // The address of a symbol, or null when it is not exported.
  void* Find(const char* symbol) const;
  // A plain export (function or data) by name; throws MissingExport.
  template <typename T>
  T Need(const char* name) const {
    return reinterpret_cast<T>(NeedAddress(name, name));
  }
  // A C++ export by its mangled symbol; throws MissingExport naming its signature.
  template <typename T>
  T Need(const Export& e) const {
    return reinterpret_cast<T>(NeedAddress(e.symbol, e.shown));
  }

 private:
  void* NeedAddress(const char* symbol, const char* shown) const;
  std::string path_;
  void* handle_ = nullptr;
};

}  // namespace zhost
