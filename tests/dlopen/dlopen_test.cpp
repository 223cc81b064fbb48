// Loads libzarvns.so with dlopen(RTLD_NOW) into a process that provides only the
// simulated host, as the directory host loads its plug-ins.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "host/handles.h"
#include "host/host.h"
#include "simhost/control.h"

namespace {

using Handler = int (*)(int, char*, int*, char**);

class PluginLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    simhost::Reset();
    lib_ = dlopen(ZARV_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (lib_ != nullptr) dlclose(lib_);
  }
  void* Sym(const char* name) { return dlsym(lib_, name); }
  void* lib_ = nullptr;
};

TEST_F(PluginLoad, ResolvesTheSpineByExportedName) {
  for (const char* name :
       {"PutInt32", "PutData", "PutUnicodeString", "GetInt32", "GetData", "GetUnicodeString",
        "zarv_idbroker_handler", "BroxRPCs", "idbroker_errs", "log_idbroker_flag"})
    EXPECT_NE(Sym(name), nullptr) << name;
}

TEST_F(PluginLoad, MalformedRequestThroughTheLoadedPlugin) {
  auto handler = reinterpret_cast<Handler>(Sym("zarv_idbroker_handler"));
  auto* errs = static_cast<int32_t*>(Sym("idbroker_errs"));
  ASSERT_NE(handler, nullptr);
  ASSERT_NE(errs, nullptr);
  char message[16] = {};
  int32_t verb = 9;
  std::memcpy(message, &verb, 4);
  int length = 77;
  char* reply = reinterpret_cast<char*>(&length);
  EXPECT_EQ(handler(sizeof message, message, &length, &reply), -641);
  EXPECT_EQ(reply, nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(*errs, 1);
}

// The plug-in defines the entry handle's table and carried members itself, while the
// name-base handles' tables are the host's: not found in the plug-in's own scope.
TEST_F(PluginLoad, CarriesTheEntryHandleTableButNotTheHostsTables) {
  EXPECT_NE(Sym("_ZTV13SMEntryHandle"), nullptr);
  EXPECT_NE(Sym("_ZTI17SMPartitionHandle"), nullptr);
  EXPECT_NE(Sym("_ZTV18SMValueHandle_Base"), nullptr);
  EXPECT_EQ(Sym("_ZTV8NBValueH"), nullptr);
  EXPECT_EQ(Sym("_ZTV8NBEntryH"), nullptr);
  EXPECT_EQ(Sym("_ZTV7SchemaH"), nullptr);
}

// The plug-in's copy of a carried member works on a handle the host bound.
TEST_F(PluginLoad, PluginMemberReadsAHostBoundHandle) {
  using IdFn = unsigned int (*)(SMEntryHandle*);
  using DataFn = void* (*)(NBValueH*, unsigned long);
  auto id = reinterpret_cast<IdFn>(Sym("_ZN13SMEntryHandle2idEv"));
  auto data = reinterpret_cast<DataFn>(Sym("_ZN8NBValueH4dataEm"));
  ASSERT_NE(id, nullptr);
  ASSERT_NE(data, nullptr);
  uint32_t server = simhost::ServerEntry();
  {
    NBEntryH entry;
    EXPECT_EQ(id(&entry), 0xFFFFFFFFu);
    ASSERT_EQ(entry.use(server), 0);
    EXPECT_EQ(id(&entry), server);
    NBValueH value;
    ASSERT_EQ(value.findPresentAttr(server, NNID(194)), 0);
    auto* guid = static_cast<const uint8_t*>(data(&value, 0xFFFFFFFF));
    ASSERT_NE(guid, nullptr);
    EXPECT_EQ(guid[0], 0xB0);
  }
  EXPECT_EQ(simhost::GetBalance().liveHandles, 0);
}

}  // namespace
