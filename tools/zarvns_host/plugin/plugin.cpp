// Loading the plug-in and resolving its exports.
#include "plugin/plugin.h"

#include <dlfcn.h>

namespace zhost {

Plugin::Plugin(const std::string& path) : path_(path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    throw LoadError("cannot load the library " + path + ": " + (why ? why : "unknown reason"));
  }
}

// The library stays loaded until the process ends, as in the directory host:
// a detached verification thread may still be finishing its last steps.
Plugin::~Plugin() = default;

void* Plugin::Find(const char* symbol) const {
  return dlsym(handle_, symbol);
}

void* Plugin::NeedAddress(const char* symbol, const char* shown) const {
  void* p = Find(symbol);
  if (p == nullptr) throw MissingExport(shown);
  return p;
}

}  // namespace zhost
