// The platform seam of the volume functions: a stand-in when the process gives one, else POSIX.
#include "volumes/platform.h"

namespace zarv::volumes {

namespace {

// The process's stand-ins, or null.
const ZarvPlatformCalls* StandIns() {
  return zarv_platform_calls != nullptr ? zarv_platform_calls() : nullptr;
}

}  // namespace

int Statfs(const char* path, struct statfs* info) {
  const ZarvPlatformCalls* p = StandIns();
  // Table and member are tested separately, so a table that sets only pthread_create still leaves
  // this call real.
  return p != nullptr && p->statfs != nullptr ? p->statfs(path, info) : ::statfs(path, info);
}

int ThreadAttrInit(pthread_attr_t* attr) {
  const ZarvPlatformCalls* p = StandIns();
  return p != nullptr && p->pthread_attr_init != nullptr ? p->pthread_attr_init(attr)
                                                         : ::pthread_attr_init(attr);
}

int ThreadAttrSetDetachState(pthread_attr_t* attr, int state) {
  const ZarvPlatformCalls* p = StandIns();
  return p != nullptr && p->pthread_attr_setdetachstate != nullptr
             ? p->pthread_attr_setdetachstate(attr, state)
             : ::pthread_attr_setdetachstate(attr, state);
}

int ThreadAttrSetStackSize(pthread_attr_t* attr, size_t size) {
  const ZarvPlatformCalls* p = StandIns();
  return p != nullptr && p->pthread_attr_setstacksize != nullptr
             ? p->pthread_attr_setstacksize(attr, size)
             : ::pthread_attr_setstacksize(attr, size);
}

// The new thread may run start, and even free arg, before this returns. After a result of 0 the
// caller must therefore not read arg.
int ThreadCreate(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  const ZarvPlatformCalls* p = StandIns();
  return p != nullptr && p->pthread_create != nullptr ? p->pthread_create(thread, attr, start, arg)
                                                      : ::pthread_create(thread, attr, start, arg);
}

// Destroying the attributes does not affect a thread already created with them, so the caller may
// do it straight after ThreadCreate, whether that succeeded or not.
int ThreadAttrDestroy(pthread_attr_t* attr) {
  const ZarvPlatformCalls* p = StandIns();
  return p != nullptr && p->pthread_attr_destroy != nullptr ? p->pthread_attr_destroy(attr)
                                                            : ::pthread_attr_destroy(attr);
}

}  // namespace zarv::volumes
