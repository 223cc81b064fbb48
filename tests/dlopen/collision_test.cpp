// Loads the plug-in into a process that defines a GetInt32 of its own: the plug-in's readers
// keep using the plug-in's definition.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "simhost/control.h"

namespace {
int gCalls = 0;
}  // namespace

// The process's own GetInt32, exported to what it loads; it refuses everything.
extern "C" int GetInt32(char** cursor, char* end, int32_t* value) {
  (void)cursor;
  (void)end;
  (void)value;
  ++gCalls;
  return -9;
}

namespace {

using Handler = int (*)(int, char*, int*, char**);

TEST(NameCollision, ThePluginsReadersUseItsOwnGetInt32) {
  simhost::Reset();
  void* lib = dlopen(ZARV_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto handler = reinterpret_cast<Handler>(dlsym(lib, "mirk_rpc_handler"));
  ASSERT_NE(handler, nullptr);
  // A UID report: the header, the UID, a counted DN.
  const char dn[] = "cn=u1,o=org";
  char message[64] = {};
  const int32_t header[3] = {0, 1, static_cast<int32_t>(4 + 4 + sizeof dn)};
  const int32_t uid = 600;
  const int32_t count = sizeof dn;
  std::memcpy(message, header, 12);
  std::memcpy(message + 12, &uid, 4);
  std::memcpy(message + 16, &count, 4);
  std::memcpy(message + 20, dn, sizeof dn);
  int length = 0;
  char* reply = nullptr;
  EXPECT_EQ(handler(static_cast<int>(20 + sizeof dn), message, &length, &reply), 0);
  simhost::WaitForTasks();
  EXPECT_EQ(gCalls, 0) << "the plug-in called the process's GetInt32";
  dlclose(lib);
}

}  // namespace
