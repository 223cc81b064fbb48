// Loads libzarvns.so into the simulated host with dlopen, as the directory host
// does, and sends it one identity-broker request: the local tree's name (verb 6).
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "simhost/control.h"

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : ZARV_PLUGIN_PATH;
  simhost::Reset();
  simhost::SetLogEcho(true);
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return 2;
  }
  using Handler = int (*)(int, char*, int*, char**);
  auto handler = reinterpret_cast<Handler>(dlsym(lib, "zarv_idbroker_handler"));
  auto* flag = static_cast<int32_t*>(dlsym(lib, "log_idbroker_flag"));
  if (handler == nullptr || flag == nullptr) {
    std::fprintf(stderr, "%s does not export the identity-broker entry\n", path);
    return 2;
  }
  *flag = 1;
  // verb 6, version 1, a 4-byte payload that the verb ignores
  int32_t message[4] = {6, 1, 4, 0};
  int replyLength = 0;
  char* reply = nullptr;
  int status = handler(sizeof message, reinterpret_cast<char*>(message), &replyLength, &reply);
  std::printf("status %d, reply of %d bytes", status, replyLength);
  if (status == 0 && reply != nullptr)
    std::printf(": tree \"%s\"", simhost::Utf8(reinterpret_cast<unicode*>(reply)).c_str());
  std::printf("\n");
  std::free(reply);
  dlclose(lib);
  return status == 0 ? 0 : 1;
}
