// Loading the plug-in and resolving its exports into the table.
#include "plugin/plugin.h"

#include <dlfcn.h>

namespace zhost {

Plugin::Plugin(const std::string& path) : path_(path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    throw LoadError("cannot load the library " + path + ": " + (why ? why : "unknown reason"));
  }
#define ZHOST_RESOLVE_C(name) \
  exports_.name = {reinterpret_cast<decltype(exports_.name.address)>(Find(#name)), #name};
#define ZHOST_RESOLVE_CXX(name, shown, symbol) \
  exports_.name = {reinterpret_cast<decltype(exports_.name.address)>(Find(symbol)), shown};
  ZHOST_C_EXPORTS(ZHOST_RESOLVE_C)
  ZHOST_CXX_EXPORTS(ZHOST_RESOLVE_CXX)
#undef ZHOST_RESOLVE_C
#undef ZHOST_RESOLVE_CXX
}

// The library stays loaded until the process ends, as in the directory host:
// a detached verification thread may still be finishing its last steps.
Plugin::~Plugin() = default;

void* Plugin::Find(const char* symbol) const {
  lookups_.fetch_add(1, std::memory_order_relaxed);
  return dlsym(handle_, symbol);
}

}  // namespace zhost
