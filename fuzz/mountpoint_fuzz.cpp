// Fuzz target of BuildMountPointValue with arbitrary mount paths.
//
// The input is the path (up to its first zero byte). The value must be the
// file-system label followed by the path, in a block the caller frees; null on
// failure.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "host/host.h"
#include "volumes/volumes.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  simhost::Reset();
  zarvfuzz::QuietHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  std::string path(reinterpret_cast<const char*>(data), size);
  path = path.c_str();
  unicode* value = reinterpret_cast<unicode*>(&path);
  int status = BuildMountPointValue(path.c_str(), &value);
  if (status != 0) {
    FUZZ_CHECK(value == nullptr);
    return 0;
  }
  FUZZ_CHECK(value != nullptr);
  size_t units = DSunilen(value);
  FUZZ_CHECK(units >= path.size());
  // The path's bytes in the local code page (ISO 8859-1 here) end the value, one unit each.
  const unicode* tail = value + (units - path.size());
  for (size_t i = 0; i < path.size(); ++i)
    FUZZ_CHECK(tail[i] == static_cast<unsigned char>(path[i]));
  std::free(value);
  zarvfuzz::CheckBalanced();
  return 0;
}
