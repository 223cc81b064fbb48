// The unit tests' definition of the plug-in's platform seam: stand-ins as FakePlatform says.
#include "support/platform_fake.h"

#include <cerrno>
#include <cstring>

#include "volumes/platform.h"

namespace {

using zarvtest::FakePlatform;

int FakeStatfs(const char* path, struct statfs* info) {
  if (FakePlatform::statfsError) {
    errno = *FakePlatform::statfsError;
    return -1;
  }
  if (!FakePlatform::fileSystemType) return ::statfs(path, info);
  std::memset(info, 0, sizeof *info);
  info->f_type = *FakePlatform::fileSystemType;
  return 0;
}

// The error number when the named call is to fail, else 0 (the call is then made for real).
int Failing(const char* call) {
  FakePlatform::threadCalls.emplace_back(call);
  return FakePlatform::failingCall == call ? FakePlatform::failingError : 0;
}

int FakeAttrInit(pthread_attr_t* attr) {
  const int error = Failing("pthread_attr_init");
  return error != 0 ? error : ::pthread_attr_init(attr);
}
int FakeSetDetachState(pthread_attr_t* attr, int state) {
  const int error = Failing("pthread_attr_setdetachstate");
  return error != 0 ? error : ::pthread_attr_setdetachstate(attr, state);
}
int FakeSetStackSize(pthread_attr_t* attr, size_t size) {
  const int error = Failing("pthread_attr_setstacksize");
  return error != 0 ? error : ::pthread_attr_setstacksize(attr, size);
}
int FakeCreate(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  const int error = Failing("pthread_create");
  return error != 0 ? error : ::pthread_create(thread, attr, start, arg);
}
int FakeAttrDestroy(pthread_attr_t* attr) {
  Failing("pthread_attr_destroy");
  return ::pthread_attr_destroy(attr);
}

constexpr ZarvPlatformCalls kStandIns = {FakeStatfs,       FakeAttrInit, FakeSetDetachState,
                                         FakeSetStackSize, FakeCreate,   FakeAttrDestroy};
// No member set: the plug-in makes every call itself.
constexpr ZarvPlatformCalls kNone = {};

bool Active() {
  return FakePlatform::fileSystemType || FakePlatform::statfsError ||
         !FakePlatform::failingCall.empty();
}

}  // namespace

extern "C" const ZarvPlatformCalls* zarv_platform_calls(void) {
  return Active() ? &kStandIns : &kNone;
}
