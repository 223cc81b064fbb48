// Loads libzarvns.so with dlopen(RTLD_NOW) into a process that provides only the
// simulated host, as the directory host loads its plug-ins.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "simhost/control.h"

namespace {

using Handler = int (*)(int, char*, int*, char**);

class PluginLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    simhost::Reset();
    // RTLD_NOW resolves every undefined function while loading, so one that the simulated host
    // lacks fails here and not at its first call. RTLD_LOCAL keeps the plug-in's symbols reachable
    // only through this handle.
    lib_ = dlopen(ZARV_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
  }
  void TearDown() override {
    // This also runs after a failed load, when there is no handle to close.
    if (lib_ != nullptr) dlclose(lib_);
  }
  void* Sym(const char* name) { return dlsym(lib_, name); }
  void* lib_ = nullptr;
};

TEST_F(PluginLoad, ResolvesTheSpineByExportedName) {
  for (const char* name : {"PutInt32", "PutData", "PutUnicodeString", "GetInt32", "GetData",
                           "GetUnicodeString", "zarv_idbroker_handler", "BroxRPCs",
                           "idbroker_errs", "log_idbroker_flag"})
    EXPECT_NE(Sym(name), nullptr) << name;
}

TEST_F(PluginLoad, MalformedRequestThroughTheLoadedPlugin) {
  auto handler = reinterpret_cast<Handler>(Sym("zarv_idbroker_handler"));
  auto* errs = static_cast<int32_t*>(Sym("idbroker_errs"));
  ASSERT_NE(handler, nullptr);
  ASSERT_NE(errs, nullptr);
  char message[16] = {};
  int32_t verb = 9;
  // The verb fills the first four bytes and the rest stays zero.
  std::memcpy(message, &verb, 4);
  int length = 77;
  // Any non-null pointer will do: the null expected below then proves the handler cleared it.
  char* reply = reinterpret_cast<char*>(&length);
  EXPECT_EQ(handler(sizeof message, message, &length, &reply), -641);
  EXPECT_EQ(reply, nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(*errs, 1);
}

}  // namespace
