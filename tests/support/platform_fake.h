// Stand-ins for the plug-in's platform calls in the unit tests: a file system type for statfs,
// a failing thread call. Without one set, the plug-in makes the real call.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zarvtest {

struct FakePlatform {
  // statfs reports this type for every path (and succeeds) while set.
  static inline std::optional<long> fileSystemType;
  // statfs fails (-1, this errno) while set.
  static inline std::optional<int> statfsError;
  // The thread call of this name ("pthread_attr_init", "pthread_attr_setdetachstate",
  // "pthread_attr_setstacksize", "pthread_create") fails with this error number; the others
  // are made for real.
  static inline std::string failingCall;
  static inline int failingError = 0;
  // The thread calls made through the stand-ins since Reset, by name.
  static inline std::vector<std::string> threadCalls;

  // No stand-in: every call is the real one, and the plug-in is told none.
  static void Reset() {
    fileSystemType.reset();
    statfsError.reset();
    failingCall.clear();
    failingError = 0;
    threadCalls.clear();
  }
};

}  // namespace zarvtest
