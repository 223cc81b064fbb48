// The POSIX calls of the volume functions, made through one seam: the process that loads the
// plug-in may stand in for them; otherwise each is the real call.
#pragma once

#include <pthread.h>
#include <sys/statfs.h>

#include <cstddef>

extern "C" {

// Stand-ins for the platform calls; a null member means the real call.
struct ZarvPlatformCalls {
  int (*statfs)(const char* path, struct statfs* info);
  int (*pthread_attr_init)(pthread_attr_t* attr);
  int (*pthread_attr_setdetachstate)(pthread_attr_t* attr, int state);
  int (*pthread_attr_setstacksize)(pthread_attr_t* attr, size_t size);
  int (*pthread_create)(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                        void* arg);
  int (*pthread_attr_destroy)(pthread_attr_t* attr);
};

// Defined by a process that stands in for the platform (the library's tests do); a weak,
// undefined reference of the plug-in, null in every other process (the directory host). Read at
// each call, from any thread; what it returns must stay valid while the plug-in is loaded.
__attribute__((weak)) const ZarvPlatformCalls* zarv_platform_calls(void);
}

namespace zarv::volumes {

// Each is the stand-in when the process gives one, else the POSIX call of the same name, with
// its arguments and its result unchanged.
int Statfs(const char* path, struct statfs* info);
int ThreadAttrInit(pthread_attr_t* attr);
int ThreadAttrSetDetachState(pthread_attr_t* attr, int state);
int ThreadAttrSetStackSize(pthread_attr_t* attr, size_t size);
int ThreadCreate(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg);
int ThreadAttrDestroy(pthread_attr_t* attr);

}  // namespace zarv::volumes
